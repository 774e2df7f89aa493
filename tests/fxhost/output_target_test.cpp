// Output names: what --out means, the names of PNG frames, and the frames a contact sheet picks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/fxhost/contact_sheet.h"
#include "tools/fxhost/frame_rate.h"
#include "tools/fxhost/output_target.h"

namespace {

// Each row gives a path and what classifying it should yield: the kind and the final pattern when
// it is accepted, or a refusal. Extensions match in either case, as demo.MKV shows. A PNG name
// with one number pattern means frames, and one with no pattern is a single picture. A doubled
// percent sign is a literal one, so 100%%_%d.png still holds just one number.
TEST(OutputTarget, KindsAndPatternsFromTheName) {
    // In the refused rows the kind and the resolved path are fillers that are not compared. A
    // folder is known by the flag or by a trailing slash, and both forms gain the same
    // frame_%05d.png.
    struct Case { const char* path; bool isFolder; bool good; OutputKind kind; const char* resolved; } cases[] = {
        {"out/demo.mp4", false, true, OutputKind::Video, "out/demo.mp4"},
        {"demo.MKV", false, true, OutputKind::Video, "demo.MKV"},
        {"a.mov", false, true, OutputKind::Video, "a.mov"},
        {"loop.gif", false, true, OutputKind::Gif, "loop.gif"},
        {"shots/f_%05d.png", false, true, OutputKind::PngFrames, "shots/f_%05d.png"},
        {"100%%_%d.png", false, true, OutputKind::PngFrames, "100%%_%d.png"},
        {"shots", true, true, OutputKind::PngFrames, "shots/frame_%05d.png"},
        {"shots/", false, true, OutputKind::PngFrames, "shots/frame_%05d.png"},
        {"still.png", false, true, OutputKind::Picture, "still.png"},
        {"f_%s.png", false, false, OutputKind::PngFrames, ""},
        {"f_%d_%d.png", false, false, OutputKind::PngFrames, ""},
        {"f_%0123d.png", false, false, OutputKind::PngFrames, ""},
        {"movie.avi.txt", false, false, OutputKind::PngFrames, ""},
        {"", false, false, OutputKind::PngFrames, ""},
    };
    for (const Case& c : cases) {
        OutputTarget target;
        std::string error;
        // The flag and the path go in together because "shots" alone has no extension or slash to
        // tell a folder by. A mismatch ends the test here, before a target that may not have been
        // filled is looked at.
        ASSERT_EQ(classifyOutput(c.path, c.isFolder, &target, &error), c.good) << c.path;
        if (c.good) {
            EXPECT_EQ(target.kind, c.kind) << c.path;
            EXPECT_EQ(target.path, c.resolved);
        } else {
            // The message must quote the refused name. The empty name is found in any text, so its
            // row rests on the refusal alone.
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
        }
    }
}

TEST(OutputTarget, FrameNamesAndFolders) {
    // The 5 is a least width, not a limit: frame 123456 has six digits and comes out whole.
    FrameNames names("out/f_%05d.png");
    EXPECT_STREQ(names(0), "out/f_00000.png");
    EXPECT_STREQ(names(123456), "out/f_123456.png");
    // The widest number a pattern takes comes out whole; a name longer than file systems hold does not fit.
    FrameNames wide("out/f_%99d.png");
    // Without a leading zero in the pattern the padding is blanks: 98 of them and one digit make
    // the 99 characters asked for.
    EXPECT_EQ(std::string(wide(7)), "out/f_" + std::string(98, ' ') + "7.png");
    EXPECT_TRUE(wide.fits(100000000));
    // 200 letters, 60 padded digits and ".png" make a 264-character name, over the usual limit of
    // 255. The padding counts even for frame 0, so no frame number can make it fit.
    FrameNames tooLong("out/" + std::string(200, 'f') + "%60d.png");
    EXPECT_FALSE(tooLong.fits(0));
    // The folder keeps its closing slash, so a file name can be appended as it is; a bare name
    // gives an empty folder.
    EXPECT_EQ(folderOfPath("out/x/f.mp4"), "out/x/");
    EXPECT_EQ(folderOfPath("f.mp4"), "");
}

TEST(OutputTarget, ExistingFramesAreTheNamesThePatternGives) {
    const std::string folder = testing::TempDir() + "existing_frames/";
    // Frames left by an earlier run would be found too and spoil the expected lists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* name : {"f_000.png", "f_002.png", "f_7.png", "f_0012.png", "f_120.png", "f_x01.png", "g_001.png",
                             "f_001.png.partial", "100%_005.png"}) {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the folder is searched.
        std::ofstream(folder + name) << "x";
    }
    // The numbers are expected in rising order, whatever order the folder lists its files in.
    EXPECT_EQ(FrameNames(folder + "f_%03d.png").existingFrames(), (std::vector<int>{0, 2, 120}));
    EXPECT_EQ(FrameNames(folder + "f_%d.png").existingFrames(), (std::vector<int>{7, 120}));
    EXPECT_EQ(FrameNames(folder + "100%%_%03d.png").existingFrames(), (std::vector<int>{5}));
    // The folder "none" is not created, and a folder that does not exist counts as one without
    // frames.
    EXPECT_EQ(FrameNames(folder + "none/f_%d.png").existingFrames(), (std::vector<int>{}));
}

// A rate is held as a whole number of frames in a whole number of seconds, in lowest terms: 60/2
// becomes 30 in 1 and 12.5 becomes 25 in 2. The broadcast decimals are taken as their exact
// fractions, so 29.97 is 30000/1001 and not 2997/100.
TEST(FrameRate, WholeFractionalAndBroadcastRates) {
    struct Case { const char* text; int frames, seconds; } good[] = {
        {"30", 30, 1},          {"240", 240, 1},        {"30000/1001", 30000, 1001}, {"60/2", 30, 1},
        {"29.97", 30000, 1001}, {"23.976", 24000, 1001}, {"59.94", 60000, 1001},     {"12.5", 25, 2},
        {"25.0", 25, 1},        {"1", 1, 1},
    };
    for (const Case& c : good) {
        FrameRate rate;
        ASSERT_TRUE(parseFrameRate(c.text, &rate)) << c.text;
        EXPECT_EQ(rate.frames, c.frames) << c.text;
        EXPECT_EQ(rate.seconds, c.seconds) << c.text;
    }
    // The limits are 1 and 240 frames a second, so 241, 0.5 and 1/2 are out of range. Signs,
    // exponents, units, a missing side of the slash and numbers too large for an int are refused
    // as well.
    for (const char* bad : {"", "0", "241", "0.5", "-30", "+30", "30/0", "1/2", "30/", "/1001", "29.", "29.9701", "x",
                            "30fps", "1e2", "99999999999/1"}) {
        FrameRate rate;
        EXPECT_FALSE(parseFrameRate(bad, &rate)) << bad;
    }
    const FrameRate ntsc{30000, 1001};
    // 30000 frames at 30000/1001 last 1001 seconds exactly; a rounded 29.97 would drift from that.
    EXPECT_DOUBLE_EQ(ntsc.timeOf(30000), 1001.0);
}

TEST(ContactSheet, PicksEvenlySpacedFramesAndShrinksThem) {
    // The arguments are the frame's width and height, the number of frames, the tiles wanted and
    // the tiles in a row.
    ContactSheet sheet(8, 4, 120, 12, 4);
    std::vector<int> picked;
    for (int n = 0; n < 120; ++n) if (sheet.wants(n)) picked.push_back(n);
    // 120 frames over 12 tiles give spans of 10, and the middle frame of each is taken, starting
    // with 5.
    EXPECT_EQ(picked, (std::vector<int>{5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 105, 115}));
    // Gaps of 4 pixels lie between the tiles and around the edge, so four columns have five gaps
    // and three rows have four.
    EXPECT_EQ(sheet.width(), 4 * 8 + 5 * 4);
    EXPECT_EQ(sheet.height(), 3 * 4 + 4 * 4);

    ContactSheet shortRender(8, 4, 2, 12, 4);  // fewer frames than tiles: each frame once
    EXPECT_TRUE(shortRender.wants(0));
    EXPECT_TRUE(shortRender.wants(1));
    EXPECT_EQ(shortRender.width(), 2 * 8 + 3 * 4);

    ContactSheet big(2544, 1000, 1, 1, 4);  // shrunk by half to fit; each tile pixel the mean of what it covers
    std::vector<int> frame(2544 * 1000);
    // The frame's width is even, so this alternates by column in the same way on every row, and a
    // 2 by 2 square holds two pixels of each colour.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = (i % 2) ? 0x00FF0000 : 0x000000FF;
    big.add(0, frame.data());
    EXPECT_EQ(big.width(), 1280);
    // Half of 2544 is 1272, and the two gaps make 1280. The index is the first tile pixel, past
    // the gap above and to the left. Its red and blue are each 2 * 255 / 4 = 127.5, cut to 0x7F.
    EXPECT_EQ(big.pixels()[static_cast<size_t>(4) * big.width() + 4], 0x007F007F);
}

TEST(ContactSheet, EachTileIsLabelledWithItsTimeInItsLowerLeftCorner) {
    // Two tiles of the same grey frame, frames 465 and 1395 of 1860 at 30 fps.
    const int width = 200, height = 120;
    ContactSheet sheet(width, height, 1860, 2, 2, FrameRate{30, 1});
    ASSERT_TRUE(sheet.wants(465) && sheet.wants(1395));
    const std::vector<int> grey(static_cast<size_t>(width) * height, 0x808080);
    sheet.add(465, grey.data());   // 0:15.50
    sheet.add(1395, grey.data());  // 0:46.50
    // The second tile starts after the left gap, the first tile and the gap between them, at 208
    // here.
    const int tileLeft[2] = {4, 4 + width + 4};
    int inkInCorner[2] = {0, 0}, differences = 0, differencesOutsideCorner = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool corner = y >= height - 14 && x < 7 * 4 * 2 + 2;  // seven characters, doubled
            int pixel[2];
            for (int t = 0; t < 2; ++t) {
                // The 4 added to y skips the gap above the tiles, so x and y count within the
                // tile.
                pixel[t] = sheet.pixels()[static_cast<size_t>(4 + y) * sheet.width() + tileLeft[t] + x];
                inkInCorner[t] += corner && pixel[t] == 0xF0F0F0;
                // Outside the corner the frame must come through untouched; inside it, both the
                // ink and its backing may differ from the grey.
                EXPECT_TRUE(corner || pixel[t] == 0x808080) << t << " " << x << "," << y;
            }
            differences += pixel[0] != pixel[1];
            differencesOutsideCorner += !corner && pixel[0] != pixel[1];
        }
    }
    EXPECT_GT(inkInCorner[0], 50);
    EXPECT_GT(differences, 0);  // "15.50" and "46.50" are drawn differently
    EXPECT_EQ(differencesOutsideCorner, 0);

    ContactSheet tiny(8, 4, 10, 1, 1);  // no room for a label: the tile is the frame alone
    const std::vector<int> black(32, 0);
    // One tile over ten frames is expected to take the middle one, frame 5.
    tiny.add(tiny.wants(5) ? 5 : 0, black.data());
    for (int p : tiny.pixels()) EXPECT_NE(p, 0xF0F0F0);
}

}  // namespace
