// OrbAviPlayer.ape at the edges of what it takes, through the binary contract: host frames of 4K and of one
// pixel, clips of one frame, a folder of more clips than the list holds, the longest folder and clip names,
// clip names with bytes above 127, and records holding numbers no settings window writes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/aviplayer_module/player_module_fixture.h"

namespace {

constexpr int kTinyWidth = 5;
constexpr int kTinyHeight = 3;

// A 5 × 3 raw clip of two frames whose pixels all differ.
std::string tinyClip() {
    return makeFile("tiny.avi",
                    "-f lavfi -i nullsrc=s=5x3:r=25,format=rgb24,geq=r='40*X+20':g='70*Y+10':b='37*X+11*Y+5' "
                    "-frames:v 2 -vf vflip -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1");
}

// The tiny clip's first frame as ffmpeg decodes it.
ClipPicture tinyPicture(const std::string& clip) {
    const std::string path = makeFile("tiny.bgr", "-i '" + clip + "' -frames:v 1 -f rawvideo -pix_fmt bgr24");
    ClipPicture picture{kTinyWidth, kTinyHeight, readFileBytes(path)};
    if (picture.bgr.size() != size_t{kTinyWidth} * kTinyHeight * 3) picture = ClipPicture{};
    return picture;
}

uint32_t pixelOf(const ClipPicture& picture, int x, int top) {
    const uint8_t* p = &picture.bgr[(static_cast<size_t>(top) * picture.width + x) * 3];
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Host pixel (x, r) of a picture stretched over width × height: nearest neighbour, rows sampled from the bottom.
uint32_t stretchedPixel(const ClipPicture& picture, int width, int height, int x, int r) {
    const int64_t fromBottom = int64_t{picture.height} * (height - 1 - r) / height;
    const int64_t column = int64_t{picture.width} * x / width;
    return pixelOf(picture, static_cast<int>(column), picture.height - 1 - static_cast<int>(fromBottom));
}

TEST(AviPlayerExtremes, TinyClipStretchedOverFramesFrom4kDownToOnePixel) {
    const std::string clip = tinyClip();
    ASSERT_FALSE(clip.empty());
    const ClipPicture first = tinyPicture(clip);
    ASSERT_EQ(first.width, kTinyWidth);
    AviPlayerSettings settings = playing(folderWith("tiny", {{"tiny.avi", clip}}), "tiny.avi");
    settings.paused = 1;  // the restart shows frame 0 and stays there
    Player player;
    player.load(settings);

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{3840, 2160}, Size{1, 1}, Size{3840, 1}, Size{1, 2160}, Size{2, 3}}) {
        const std::vector<int> frame = player.render(background(size.width, size.height), 0, size.width, size.height);
        // Whole rows and columns: the first and last, and those on either side of each step of the source.
        std::vector<int> rows = {0, size.height - 1}, columns = {0, size.width - 1};
        for (int offset : {-1, 0}) {
            for (int k = 1; k < kTinyHeight; ++k) rows.push_back(std::max(0, size.height * k / kTinyHeight + offset));
            for (int k = 1; k < kTinyWidth; ++k) columns.push_back(std::max(0, size.width * k / kTinyWidth + offset));
        }
        for (int r : rows) {
            for (int x = 0; x < size.width; ++x) {
                ASSERT_EQ(static_cast<uint32_t>(frame[static_cast<size_t>(r) * size.width + x]),
                          stretchedPixel(first, size.width, size.height, x, r))
                    << size.width << "x" << size.height << " at " << x << "," << r;
            }
        }
        for (int x : columns) {
            for (int r = 0; r < size.height; ++r) {
                ASSERT_EQ(static_cast<uint32_t>(frame[static_cast<size_t>(r) * size.width + x]),
                          stretchedPixel(first, size.width, size.height, x, r))
                    << size.width << "x" << size.height << " at " << x << "," << r;
            }
        }
    }
    // One host pixel shows the picture's bottom-left pixel.
    EXPECT_EQ(static_cast<uint32_t>(player.render({0}, 0, 1, 1)[0]), pixelOf(first, 0, first.height - 1));
}

TEST(AviPlayerExtremes, OneFrameClipPlaysHoldsAndChangesAfterItsLoops) {
    const std::string folder = folderWith("one-frame", {{"a.avi", solidClip("one-red.avi", "0xFF0000", 1)},
                                                        {"b.avi", solidClip("one-green.avi", "0x00FF00", 1)}});
    AviPlayerSettings settings = playing(folder, "a.avi");
    {
        Player player;
        player.load(settings);
        std::string shown;
        for (int call = 0; call < 12; ++call) shown += colourShown(player.render(background()));
        EXPECT_EQ(shown, std::string(12, 'r')) << "the one frame is shown on every call";
    }
    // Every step past the restart wraps the one frame: a pass. Two passes, then the next call changes clip.
    settings.autoChange = 1;
    settings.changeEvery = 2;
    Player player;
    player.load(settings);
    std::string shown;
    for (int call = 0; call < 12; ++call) shown += colourShown(player.render(background()));
    EXPECT_EQ(shown, "rrrgggrrrggg");
}

TEST(AviPlayerExtremes, FolderOf2600ClipsListsTheFirst2500TheSystemLists) {
    const std::string folder = folderWith("many", {});
    for (int i = 0; i < 2600; ++i) std::ofstream(folder + "clip" + std::to_string(10000 + i) + ".avi");
    std::vector<std::string> listed;
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "clip", 4) == 0) listed.push_back(entry->d_name);
    }
    closedir(dir);
    ASSERT_EQ(listed.size(), 2600u);

    // A name loaded in another letter case takes the spelling of the entry it selects, so the saved name tells
    // whether the entry is in the list. The files are empty: a selected one fails to open with its message.
    Player player;
    AviPlayerSettings settings = playing(folder, "");
    for (size_t position = 0; position < listed.size(); position += position < 2400 ? 97 : 1) {
        std::string upper = listed[position];
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        setTextField(settings.clipName, upper.c_str(), upper.size());
        const std::string messages = stderrOf([&] { player.load(settings); });
        const std::string saved = reinterpret_cast<const char*>(player.effect().saveSettings().data());
        if (position < 2500) {
            EXPECT_EQ(saved, listed[position]) << "listed " << position;
            EXPECT_NE(messages.find("Error opening file " + folder + "/" + listed[position]), std::string::npos);
        } else {
            EXPECT_EQ(saved, upper) << "listed " << position << ", after the first 2500";
            EXPECT_EQ(messages, "");
        }
    }
}

// A folder of exactly `length` characters inside the test's temporary folder, built of two components: a
// file name component holds at most 255 bytes.
std::string folderOfLength(size_t length) {
    const std::string base = clipFolder() + "long-";
    const size_t second = 100;
    const std::string folder = base + std::string(length - base.size() - second - 1, 'f') + "/" + std::string(second, 'g');
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(AviPlayerExtremes, LongestFolderAndClipNames) {
    ASSERT_LT(clipFolder().size(), 100u) << "the temporary folder leaves no room for a 259-character folder";
    const std::string folder = folderOfLength(259);
    ASSERT_EQ(folder.size(), 259u);
    // The record takes 259 characters, but the file system takes 255 bytes in one name: the longest clip name.
    const std::string name = std::string(251, 'n') + ".avi";
    std::filesystem::copy_file(rawClip(), folder + "/" + name);

    AviPlayerSettings settings = playing(folder, std::string(251, 'N') + ".AVI");
    Player player;
    EXPECT_EQ(stderrOf([&] { player.load(settings); }), "");
    // Listed and selected: the name takes the folder's spelling, and the clip plays.
    setTextField(settings.clipName, name.c_str(), name.size());
    EXPECT_EQ(player.effect().saveSettings(), blockOf(settings));
    const std::vector<int> first = player.render(background());
    EXPECT_NE(first, background());
    EXPECT_NE(player.render(background()), first);

    // A name of the record's 259 characters cannot name a file here: the path is missing, so nothing opens, no
    // message is shown, the clip plays on, and the name is kept as loaded.
    const std::string tooLong = std::string(255, 'm') + ".avi";
    setTextField(settings.clipName, tooLong.c_str(), tooLong.size());
    EXPECT_EQ(stderrOf([&] { player.load(settings); }), "");
    EXPECT_EQ(player.effect().saveSettings(), blockOf(settings));
    const std::vector<int> next = player.render(background());
    EXPECT_NE(next, background());
    EXPECT_NE(player.render(background()), next);
}

TEST(AviPlayerExtremes, NamesWithBytesAbove127SortAsUnsignedBytesAndOpen) {
    // After "ab.avi" in unsigned byte order: the UTF-8 é (C3 A9), the Latin-1 é (E9), then "b.avi". Were the
    // bytes compared signed, both é names would sort before "ab.avi".
    const std::string utf8 = "a\xC3\xA9.avi", latin1 = "a\xE9.avi";
    const std::string folder = folderWith("high-bytes", {{"b.avi", solidClip("blue.avi", "0x0000FF")},
                                                         {latin1, solidClip("green.avi", "0x00FF00")},
                                                         {"ab.avi", solidClip("red.avi", "0xFF0000")},
                                                         {utf8, solidClip("white.avi", "0xFFFFFF")}});
    AviPlayerSettings settings = playing(folder, "AB.avi");
    settings.autoChange = 1;
    settings.changeEvery = 1;
    Player player;
    EXPECT_EQ(stderrOf([&] { player.load(settings); }), "");
    std::string shown;
    // Each two-frame clip shows frames 0 and 1, wraps to 0 (one pass), and the next call changes clip.
    for (int call = 0; call < 13; ++call) shown += colourShown(player.render(background()));
    EXPECT_EQ(shown, "rrrwwwgggbbbr");

    // Letter case folds A to Z only: É (Latin-1 C9) does not select é (E9), so nothing opens and the last
    // clip plays on; the exact name selects and opens it.
    setTextField(settings.clipName, "A\xC9.avi", 6);
    settings.autoChange = 0;
    player.load(settings);
    EXPECT_STREQ(reinterpret_cast<const char*>(player.effect().saveSettings().data()), "A\xC9.avi");
    EXPECT_EQ(colourShown(player.render(background())), 'r');
    setTextField(settings.clipName, latin1.c_str(), latin1.size());
    player.load(settings);
    EXPECT_EQ(colourShown(player.render(background())), 'g');
    setTextField(settings.clipName, utf8.c_str(), utf8.size());
    player.load(settings);
    EXPECT_EQ(colourShown(player.render(background())), 'w');
}

// Every number of the record is used as it stands: values no settings window writes, at the ends of their
// range and at random, must play without a fault (the sanitizers watch for overflow and stray reads).
TEST(AviPlayerExtremes, RecordsOfAnyNumbersPlayWithoutFault) {
    const std::string folder = folderWith("any-numbers", {{"tiny.avi", tinyClip()}, {"raw.avi", rawClip()}});
    constexpr int kFrameWidth = 37, kFrameHeight = 23;
    Player player;
    int drawn = 0;
    const auto play = [&](const AviPlayerSettings& settings) {
        player.load(settings);
        const std::vector<int> host = background(kFrameWidth, kFrameHeight);
        for (int call = 0; call < 4; ++call) drawn += player.render(host, call % 2, kFrameWidth, kFrameHeight) != host;
    };
    const size_t numberOffsets[] = {260, 264, 268, 272, 276, 280, 284, 288, 292, 296, 300, 304, 308, 312, 316, 320,
                                    584, 588, 592, 596, 600, 604, 608, 612, 616, 620, 624, 628};
    for (const size_t offset : numberOffsets) {
        for (const int32_t value : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
            AviPlayerSettings settings = playing(folder, "tiny.avi");
            settings.autoChange = 1;
            settings.changeEvery = 2;
            std::memcpy(reinterpret_cast<unsigned char*>(&settings) + offset, &value, 4);
            play(settings);
        }
    }
    std::mt19937 random(632);
    for (int round = 0; round < 40; ++round) {
        AviPlayerSettings settings;
        auto* bytes = reinterpret_cast<unsigned char*>(&settings);
        for (size_t i = 0; i < sizeof settings; ++i) bytes[i] = static_cast<unsigned char>(random());
        const std::string name = round % 2 ? "tiny.avi" : "raw.avi";
        setTextField(settings.clipFolder, folder.c_str(), folder.size());
        setTextField(settings.clipName, name.c_str(), name.size());
        settings.enabled = 1;
        play(settings);
    }
    EXPECT_GT(drawn, 500) << "most of these records draw something";
}

}  // namespace
