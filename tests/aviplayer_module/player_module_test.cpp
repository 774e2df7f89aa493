// OrbAviPlayer.ape played end to end through the binary contract on Linux: its settings block, playback,
// blends and keys, frame skip and pause, the automatic change of clip, and the messages of failed opens. The
// clips are made with the ffmpeg command-line tool into a temporary folder; the clock is the real one, so every
// case plays with a speed that advances one frame per render call.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/aviplayer_module/player_module_fixture.h"

namespace {

uint32_t pixelOf(const ClipPicture& picture, int x, int y) {
    const uint8_t* p = &picture.bgr[(static_cast<size_t>(y) * picture.width + x) * 3];
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// The picture stretched over a kWidth × kHeight frame by nearest neighbour, rows sampled from the bottom up.
std::vector<uint32_t> stretched(const ClipPicture& picture) {
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    for (int r = 0; r < kHeight; ++r) {
        const int fromBottom = picture.height * (kHeight - 1 - r) / kHeight;
        for (int x = 0; x < kWidth; ++x) {
            pixels[static_cast<size_t>(r) * kWidth + x] =
                pixelOf(picture, picture.width * x / kWidth, picture.height - 1 - fromBottom);
        }
    }
    return pixels;
}

// The index of the source frame a Replace render shows, or -1 when it shows none of them.
class FrameFinder {
public:
    FrameFinder() {
        for (const ClipPicture& picture : sourceFrames()) expected_.push_back(stretched(picture));
    }
    size_t frames() const { return expected_.size(); }
    int shown(const std::vector<int>& frame) const {
        for (size_t i = 0; i < expected_.size(); ++i) {
            if (std::memcmp(frame.data(), expected_[i].data(), frame.size() * sizeof(int)) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

private:
    std::vector<std::vector<uint32_t>> expected_;
};

TEST(AviPlayerEndToEnd, SettingsBlockRoundTripsAndShortBlocksArePrefixes) {
    const std::string folder = folderWith("settings", {});
    AviPlayerSettings settings = playing(folder, "none.avi");
    settings.blendReplace = 0;
    settings.blendHalf = 1;
    settings.keyColor = 0x00123456;
    settings.changeEvery = 7;
    settings.orderPrevious = 1;
    settings.blendAdjustable = 1;
    Player player;
    player.load(settings);
    EXPECT_EQ(player.effect().saveSettings(), blockOf(settings));

    // 264 bytes reach the clip name and the enabled flag; the rest keeps what was loaded before.
    AviPlayerSettings prefix = settings;
    setTextField(prefix.clipName, "other.avi", 9);
    prefix.enabled = 0;
    std::vector<unsigned char> shortBlock = blockOf(prefix);
    player.effect().loadSettings(shortBlock.data(), 264);
    EXPECT_EQ(player.effect().saveSettings(), blockOf(prefix));
}

TEST(AviPlayerEndToEnd, PlaysARawClipFrameByFrameAndWraps) {
    const FrameFinder finder;
    ASSERT_EQ(finder.frames(), size_t{kClipFrames});
    Player player;
    player.load(playing(folderWith("raw", {{"clip.AVI", rawClip()}}), "clip.AVI"));
    for (int call = 0; call < kClipFrames + 2; ++call) {
        ASSERT_EQ(finder.shown(player.render(background())), call % kClipFrames) << "render call " << call;
    }
}

TEST(AviPlayerEndToEnd, FrameSkipPauseAndRewindPickTheFramesOfTheClock) {
    const FrameFinder finder;
    const std::string folder = folderWith("skip", {{"clip.avi", rawClip()}});
    AviPlayerSettings settings = playing(folder, "clip.avi");
    settings.frameSkip = 3;
    Player player;
    player.load(settings);
    // From the restart: 2, 5, ..., 74 (the first at or past 75 - 3), then the wrap to 0, 3, 6.
    std::vector<int> expected;
    for (int frame = 2; frame < kClipFrames; frame += 3) expected.push_back(frame);
    for (int frame : {0, 3, 6}) expected.push_back(frame);
    for (size_t call = 0; call < expected.size(); ++call) {
        ASSERT_EQ(finder.shown(player.render(background())), expected[call]) << "render call " << call;
    }

    // Loading the record reopens the clip: paused, the restart still shows frame frameSkip - 1, and stays.
    settings.paused = 1;
    player.load(settings);
    for (int call = 0; call < 4; ++call) EXPECT_EQ(finder.shown(player.render(background())), 2);
    // Unpaused, a reload rewinds to the start.
    settings.paused = 0;
    settings.frameSkip = 1;
    player.load(settings);
    EXPECT_EQ(finder.shown(player.render(background())), 0);
    EXPECT_EQ(finder.shown(player.render(background())), 1);
}

uint32_t addSaturated(uint32_t s, uint32_t d) {
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sum = (s >> shift & 255) + (d >> shift & 255);
        result |= (sum > 255 ? 255 : sum) << shift;
    }
    return result;
}

uint32_t halfMix(uint32_t s, uint32_t d) { return ((s >> 1) & 0x7F7F7F) + ((d >> 1) & 0x7F7F7F7F); }

uint32_t weighted(uint32_t d, uint32_t s, uint32_t c) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        result |= (((d >> shift & 255) * c + (s >> shift & 255) * (256 - c)) / 256) << shift;
    }
    return result;
}

int luma(uint32_t s) { return static_cast<int>(((s >> 16 & 255) + (s >> 8 & 255) + (s & 255)) / 3); }

struct BlendCase {
    const char* name;
    void (*configure)(AviPlayerSettings&);
    int beat;
    // The host pixel after the pass, from the clip's pixel and the host's.
    uint32_t (*expected)(uint32_t s, uint32_t d);
};

constexpr uint32_t kKeyColor = 0x00FF0000;  // the test picture holds pure red areas

const BlendCase kBlendCases[] = {
    {"replace", [](AviPlayerSettings&) {}, 0, [](uint32_t s, uint32_t) { return s; }},
    {"additive", [](AviPlayerSettings& s) { s.blendReplace = 0, s.blendAdditive = 1; }, 0, addSaturated},
    {"half", [](AviPlayerSettings& s) { s.blendReplace = 0, s.blendHalf = 1; }, 0, halfMix},
    {"beatAdditiveOnBeat", [](AviPlayerSettings& s) { s.blendReplace = 0, s.blendBeatAdditive = 1; }, 1,
     addSaturated},
    {"beatAdditiveWithoutBeat", [](AviPlayerSettings& s) { s.blendReplace = 0, s.blendBeatAdditive = 1; }, 0,
     halfMix},
    {"adjustableDefault", [](AviPlayerSettings& s) { s.blendReplace = 0, s.blendAdjustable = 1; }, 0,
     [](uint32_t s, uint32_t d) { return weighted(d, s, 125); }},
    {"adjustableNoFlagLevel40", [](AviPlayerSettings& s) { s.blendReplace = 0, s.adjustLevel = 40; }, 0,
     [](uint32_t s, uint32_t d) { return weighted(d, s, 190); }},
    {"lumaBlack", [](AviPlayerSettings& s) { s.lumaKeyBlack = 1, s.lumaBlackThreshold = 100; }, 0,
     [](uint32_t s, uint32_t d) { return luma(s) >= 100 ? s : d; }},
    {"lumaBlackInverted",
     [](AviPlayerSettings& s) { s.lumaKeyBlack = 1, s.lumaBlackThreshold = 100, s.lumaBlackInvert = 1; }, 0,
     [](uint32_t s, uint32_t d) { return luma(s) >= 100 ? d : s; }},
    {"lumaWhite", [](AviPlayerSettings& s) { s.lumaKeyWhite = 1, s.lumaWhiteThreshold = 90; }, 0,
     [](uint32_t s, uint32_t d) { return luma(s) <= 166 ? s : d; }},
    {"lumaBothInWhiteOrder",
     [](AviPlayerSettings& s) {
         s.lumaKeyBlack = 1, s.lumaBlackThreshold = 60, s.lumaKeyWhite = 1, s.lumaWhiteThreshold = 90,
         s.lumaWhiteInvert = 1;
     },
     0, [](uint32_t s, uint32_t d) { return luma(s) >= 60 && luma(s) > 166 ? s : d; }},
    {"chroma",
     [](AviPlayerSettings& s) { s.chromaKey = 1, s.keyColor = kKeyColor, s.chromaTolerance = 100; }, 0,
     [](uint32_t s, uint32_t d) {
         const int32_t r = s >> 16 & 255, g = s >> 8 & 255, b = s & 255;
         const int64_t dI = chromaI(r, g, b) - chromaI(255, 0, 0), dQ = chromaQ(r, g, b) - chromaQ(255, 0, 0);
         return (dI < 0 ? -dI : dI) + (dQ < 0 ? -dQ : dQ) > 100 * 256 ? s : d;
     }},
    {"chromaInverted",
     [](AviPlayerSettings& s) {
         s.chromaKey = 1, s.keyColor = kKeyColor, s.chromaTolerance = 100, s.chromaInvert = 1;
     },
     0,
     [](uint32_t s, uint32_t d) {
         const int32_t r = s >> 16 & 255, g = s >> 8 & 255, b = s & 255;
         const int64_t dI = chromaI(r, g, b) - chromaI(255, 0, 0), dQ = chromaQ(r, g, b) - chromaQ(255, 0, 0);
         return (dI < 0 ? -dI : dI) + (dQ < 0 ? -dQ : dQ) > 100 * 256 ? d : s;
     }},
};

void PrintTo(const BlendCase& c, std::ostream* out) { *out << c.name; }

class BlendsAndKeys : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendsAndKeys, ComposeTheFirstFrameOverTheHostsPixels) {
    const BlendCase& c = GetParam();
    const std::vector<ClipPicture> pictures = sourceFrames();
    ASSERT_FALSE(pictures.empty());
    AviPlayerSettings settings = playing(folderWith("blend", {{"clip.avi", rawClip()}}), "clip.avi");
    settings.paused = 1;  // the restart shows frame 0 and stays there
    c.configure(settings);
    Player player;
    player.load(settings);

    const std::vector<int> host = background();
    const std::vector<uint32_t> source = stretched(pictures[0]);
    std::vector<int> expected(host.size());
    size_t keptPixels = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        expected[i] = static_cast<int>(c.expected(source[i], static_cast<uint32_t>(host[i])));
        keptPixels += expected[i] == host[i];
    }
    EXPECT_EQ(player.render(host, c.beat), expected);
    EXPECT_EQ(player.render(host, c.beat), expected) << "second call, still paused";
    if (std::string(c.name).find("luma") != std::string::npos || std::string(c.name).find("chroma") == 0) {
        // A key that keeps or drops every pixel would prove little.
        EXPECT_GT(keptPixels, 0u);
        EXPECT_LT(keptPixels, host.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BlendsAndKeys, ::testing::ValuesIn(kBlendCases),
                         [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

TEST(AviPlayerEndToEnd, AutomaticChangeAfterEachLoopGoesThroughTheSortedClips) {
    // Sorted without regard to letter case: A.AVI (red), b.avi (green), c.Avi (blue).
    const std::string folder = folderWith("change", {{"b.avi", solidClip("green.avi", "0x00FF00")},
                                                     {"c.Avi", solidClip("blue.avi", "0x0000FF")},
                                                     {"A.AVI", solidClip("red.avi", "0xFF0000")}});
    struct Order {
        bool next;
        const char* colours;
    };
    for (const Order order : {Order{true, "rrrgggbbbrr"}, Order{false, "rrrbbbgggrr"}}) {
        AviPlayerSettings settings = playing(folder, "A.AVI");
        settings.autoChange = 1;
        settings.changeEvery = 1;
        settings.orderNext = order.next;
        settings.orderPrevious = !order.next;
        Player player;
        player.load(settings);
        // Each two-frame clip shows frames 0 and 1, wraps to 0 (one loop), and the next call changes clip.
        std::string shown;
        for (size_t call = 0; call < std::strlen(order.colours); ++call) shown += colourShown(player.render(background()));
        EXPECT_EQ(shown, order.colours) << (order.next ? "next" : "previous");
        std::vector<unsigned char> saved = player.effect().saveSettings();
        EXPECT_STREQ(reinterpret_cast<const char*>(saved.data()), "A.AVI");
    }
}

// A copy of the raw clip whose codec reads "XXXX", for which no decoder exists.
std::string unknownCodecClip() {
    std::vector<uint8_t> bytes = readFileBytes(rawClip());
    const std::string path = clipFolder() + "unknown-codec.avi";
    const auto find = [&](const char* tag) {
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], tag, 4) == 0) return i;
        }
        return bytes.size();
    };
    const size_t header = find("strh"), format = find("strf");
    if (header + 16 > bytes.size() || format + 28 > bytes.size()) return {};
    std::memcpy(&bytes[header + 12], "XXXX", 4);  // the stream header's handler
    std::memcpy(&bytes[format + 24], "XXXX", 4);  // the bitmap header's compression
    return writeFileBytes(path, bytes) ? path : std::string();
}

// A copy of the raw clip whose bitmap header claims frames of `width` × `height`.
std::string resizedClip(const std::string& name, int32_t width, int32_t height) {
    std::vector<uint8_t> bytes = readFileBytes(rawClip());
    const char tag[] = "strf";
    const auto format = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    if (bytes.end() - format < 20) return {};
    std::memcpy(&*format + 12, &width, 4);  // after the chunk's id, its size and the header's size
    std::memcpy(&*format + 16, &height, 4);
    const std::string path = clipFolder() + name;
    return writeFileBytes(path, bytes) ? path : std::string();
}

struct FailureCase {
    const char* name;
    std::string (*makeSource)();
    // The message for the clip at `path`, as the platform's message window writes it.
    std::string (*message)(const std::string& path);
};

const FailureCase kFailureCases[] = {
    {"garbage",
     [] { return writeFileBytes(clipFolder() + "garbage.avi", std::vector<uint8_t>(4096, 'x'))
                     ? clipFolder() + "garbage.avi" : std::string(); },
     [](const std::string& path) {
         return "ORB avi player: Error opening file " + path +
                "\nerror: Invalid data found when processing input\n";
     }},
    {"empty",
     [] { return writeFileBytes(clipFolder() + "empty.avi", {}) ? clipFolder() + "empty.avi" : std::string(); },
     [](const std::string& path) {
         return "ORB avi player: Error opening file " + path +
                "\nerror: Invalid data found when processing input\n";
     }},
    {"noFrames", [] { return makeFile("zero.avi", "-f lavfi -i testsrc=size=64x48 -frames:v 0 -c:v mjpeg"); },
     [](const std::string&) { return std::string("ORB avi player: Error: no frames in avi file\n"); }},
    {"audioOnly",
     [] { return makeFile("audio.avi", "-f lavfi -i sine=frequency=440:duration=0.2 -c:a pcm_s16le"); },
     [](const std::string&) { return std::string("ORB avi player: Error: no video stream found in avi file\n"); }},
    {"unknownCodec", unknownCodecClip,
     [](const std::string&) {
         return std::string("ORB avi player: Error : can't find a RGB decompressor for this format ( XXXX )\n");
     }},
    {"zeroWidth", [] { return resizedClip("zero-width.avi", 0, 48); },
     [](const std::string&) { return std::string("ORB avi player: Error: unsupported frame size (0 x 48)\n"); }},
    {"sideBeyond16384", [] { return resizedClip("wide.avi", 16385, 2); },
     [](const std::string&) { return std::string("ORB avi player: Error: unsupported frame size (16385 x 2)\n"); }},
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// A message as docs/bad-input.md quotes it: without the platform's prefix and line end, the path as PATH, a
// frame size as (W x H), and a line break as \n.
std::string catalogueForm(std::string message, const std::string& path) {
    const std::string prefix = "ORB avi player: ";
    if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
    if (!message.empty() && message.back() == '\n') message.pop_back();
    if (const size_t at = message.find(path); at != std::string::npos) message.replace(at, path.size(), "PATH");
    message = std::regex_replace(message, std::regex("\\(\\d+ x \\d+\\)"), "(W x H)");
    return std::regex_replace(message, std::regex("\n"), "\\n");
}

class FailedOpens : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedOpens, ReportTheirMessageAndLeaveNoClipOpen) {
    const FailureCase& c = GetParam();
    const std::string source = c.makeSource();
    ASSERT_FALSE(source.empty());
    const std::string folder =
        folderWith(std::string("failure-") + c.name, {{"good.avi", rawClip()}, {"bad.avi", source}});
    Player player;
    AviPlayerSettings settings = playing(folder, "good.avi");
    EXPECT_EQ(stderrOf([&] { player.load(settings); }), "");
    const std::vector<int> host = background();
    ASSERT_NE(player.render(host), host) << "the good clip plays";

    setTextField(settings.clipName, "bad.avi", 7);
    // The path is always the folder, a separator and the name, whether the folder ends in one or not.
    EXPECT_EQ(stderrOf([&] { player.load(settings); }), c.message(folder + "/bad.avi"));
    EXPECT_EQ(player.render(host), host) << "no clip is left open";
    EXPECT_EQ(player.render(host), host);

    // The catalogue of bad input quotes the message the code writes.
    std::ifstream catalogue(FX_TEST_CATALOGUE);
    const std::string text{std::istreambuf_iterator<char>(catalogue), {}};
    const std::string quoted = '"' + catalogueForm(c.message(folder + "/bad.avi"), folder + "/bad.avi") + '"';
    EXPECT_NE(text.find(quoted), std::string::npos) << quoted << " is not in " << FX_TEST_CATALOGUE;
}

INSTANTIATE_TEST_SUITE_P(Clips, FailedOpens, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(AviPlayerEndToEnd, EntriesThatAreNoRegularFileAreRefusedWithoutWaiting) {
    // A named pipe would hold the open until a writer came; a folder is no clip either. Both are listed.
    const std::string folder = folderWith("not-files", {{"good.avi", rawClip()}});
    ASSERT_EQ(mkfifo((folder + "pipe.avi").c_str(), 0600), 0);
    std::filesystem::create_directory(folder + "folder.avi");
    Player player;
    AviPlayerSettings settings = playing(folder, "good.avi");
    player.load(settings);
    const std::vector<int> host = background();
    ASSERT_NE(player.render(host), host);
    for (const std::string name : {"pipe.avi", "folder.avi"}) {
        setTextField(settings.clipName, name.c_str(), name.size());
        EXPECT_EQ(stderrOf([&] { player.load(settings); }),
                  "ORB avi player: Error opening file " + folder + "/" + name + "\nerror: Not a regular file\n");
        EXPECT_EQ(player.render(host), host) << "no clip is left open";
    }
}

TEST(AviPlayerEndToEnd, NamesThatAreNoClipOrMissingOpenNothingAndThePlayingClipPlaysOn) {
    const FrameFinder finder;
    const std::string folder = folderWith("names", {{"clip.avi", rawClip()}, {"clip.avix", rawClip()}});
    Player player;
    AviPlayerSettings settings = playing(folder, "clip.avi");
    player.load(settings);
    EXPECT_EQ(finder.shown(player.render(background())), 0);
    for (const char* name : {"clip.avix", "missing.avi", ""}) {
        setTextField(settings.clipName, name, std::strlen(name));
        EXPECT_EQ(stderrOf([&] { player.load(settings); }), "") << name;
    }
    EXPECT_EQ(finder.shown(player.render(background())), 1);
}

}  // namespace
