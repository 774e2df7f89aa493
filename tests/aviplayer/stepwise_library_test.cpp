// Opening a clip step by step in the player's order: where each step fails and what its message is given, the
// decoder asked for, the facts of an opened clip, and decoding straight or through the packed bitmap.
#include <gtest/gtest.h>

#include <functional>

#include "tests/aviplayer/fake_player_platform.h"
#include "tests/aviplayer/scripted_steps.h"

namespace {

// The four characters of a codec lie with the first in the lowest byte, which gives 0x44495658.
constexpr uint32_t kXvid = 'X' | 'V' << 8 | 'I' << 16 | uint32_t{'D'} << 24;

// Runs the library against scripted answers. A test fills in script before it calls open(), and
// afterwards reads what was asked from log and the outcome from facts or failure.
class SteppedLibrary : public ::testing::Test {
protected:
    std::unique_ptr<VideoLibrary> library() { return videoLibraryOfSteps(std::make_unique<ScriptedSteps>(script, log)); }
    // The library is handed to the caller, who must keep it for as long as the clip is used:
    // decoding and closing go through the same object. Facts count only after true, failure only
    // after false.
    bool open(std::unique_ptr<VideoLibrary>& opened) {
        opened = library();
        return opened->open("/clips/a.avi", facts, failure);
    }

    StepScript script;
    StepLog log;
    ClipFacts facts;
    OpenFailure failure;
};

// One fault put into the script and the failure it must give, compared field by field.
struct FailurePoint {
    const char* name;
    std::function<void(StepScript&)> breakClip;
    OpenFailure expected;
};

TEST_F(SteppedLibrary, EachStepFailsWithWhatItsMessageNamesAndLeavesNothingOpen) {
    // Each entry spoils one answer of an otherwise good script. The format of 39 bytes is one
    // short of the 40-byte BitmapInfoHeader, so it is refused before its fields are read. In the
    // last two entries two steps are spoiled at once to fix the order of the checks.
    const FailurePoint points[] = {
        {"file", [](StepScript& s) { s.openError = 5, s.errorText = "Permission denied"; },
         failureAt(OpenStep::File, 5, "Permission denied")},
        {"file without text", [](StepScript& s) { s.openError = -2147221164; }, failureAt(OpenStep::File, -2147221164)},
        {"no video stream", [](StepScript& s) { s.hasVideo = false; }, failureAt(OpenStep::VideoStream)},
        {"stream info", [](StepScript& s) { s.infoReadable = false; }, failureAt(OpenStep::StreamInfo)},
        {"no frames", [](StepScript& s) { s.length = 0; }, failureAt(OpenStep::NoFrames)},
        {"format size", [](StepScript& s) { s.formatSizeReadable = false; }, failureAt(OpenStep::StreamFormat)},
        {"format shorter than its header", [](StepScript& s) { s.formatSize = 39; }, failureAt(OpenStep::StreamFormat)},
        {"format", [](StepScript& s) { s.formatReadable = false; }, failureAt(OpenStep::StreamFormat)},
        {"zero width", [](StepScript& s) { s.format.width = 0; }, failureAt(OpenStep::FrameSize, 0, "", 0, 0, 2)},
        {"huge frame", [](StepScript& s) { s.format.width = 100000, s.format.height = -100000; },
         failureAt(OpenStep::FrameSize, 0, "", 0, 100000, -100000)},
        {"no decoder",
         [](StepScript& s) { s.acceptsWanted = s.acceptsDefault = false, s.codec = kXvid; },
         failureAt(OpenStep::Decoder, 0, "", kXvid)},
        // Checked in this order: the first step that fails is said.
        {"no video stream and no frames", [](StepScript& s) { s.hasVideo = false, s.length = 0; },
         failureAt(OpenStep::VideoStream)},
        {"no frames and unreadable format", [](StepScript& s) { s.length = -1, s.formatReadable = false; },
         failureAt(OpenStep::NoFrames)},
    };
    for (const FailurePoint& point : points) {
        SCOPED_TRACE(point.name);
        // The script starts from its defaults each time, or the faults would add up. The failure
        // object is deliberately shared: after the first entry it holds 5 and "Permission denied",
        // and the next open has to clear them.
        script = {};
        point.breakClip(script);
        std::unique_ptr<VideoLibrary> opened;
        ASSERT_FALSE(open(opened));
        EXPECT_EQ(failure.step, point.expected.step);
        EXPECT_EQ(failure.systemError, point.expected.systemError);
        EXPECT_EQ(failure.systemText, point.expected.systemText);
        EXPECT_EQ(failure.codec, point.expected.codec);
        EXPECT_EQ(failure.width, point.expected.width);
        EXPECT_EQ(failure.height, point.expected.height);
        // A failure at a late step must also close what the earlier steps had opened.
        EXPECT_FALSE(log.anythingOpen);
    }
}

TEST_F(SteppedLibrary, DeepClipAsksForUncompressedFramesOfItsOwnSizeThenTheDefault) {
    struct Case {
        const char* name;
        uint16_t bitCount;
        bool acceptsWanted;
        size_t asked;  // 1: only the first request; 2: the default after it
    };
    // A depth of 24 is accepted at the first request. The refused 32 leads to a second request
    // with no wanted format. The 8-bit clip goes to the default at once, so it needs one request
    // too.
    for (const Case& c : {Case{"deep", 24, true, 1}, Case{"deep, refused", 32, false, 2},
                          Case{"palette", 8, true, 1}}) {
        SCOPED_TRACE(c.name);
        script = {};
        script.format = {40, 320, -240, 1, c.bitCount, 0x34363248, 0, 0, 0, 0, 0};
        script.acceptsWanted = c.acceptsWanted;
        // The log is cleared as well, because the decoder requests of the earlier cases would
        // otherwise be counted again.
        log = {};
        std::unique_ptr<VideoLibrary> opened;
        ASSERT_TRUE(open(opened));
        ASSERT_EQ(log.decoderAsked.size(), c.asked);
        if (c.asked == 2) {
            EXPECT_FALSE(log.decoderAsked[1].has_value());
        }
        // Clips of up to 8 bits use a palette, so no format is requested for them and the decoder
        // chooses. There is no header to check after this.
        if (c.bitCount <= 8) {
            EXPECT_FALSE(log.decoderAsked[0].has_value());
            continue;
        }
        ASSERT_TRUE(log.decoderAsked[0].has_value());
        const BitmapInfoHeader& wanted = *log.decoderAsked[0];
        EXPECT_EQ(wanted.size, 40u);
        EXPECT_EQ(wanted.width, 320);
        // The height keeps its minus sign, so the rows come in the order in which the clip stores
        // them.
        EXPECT_EQ(wanted.height, -240);
        EXPECT_EQ(wanted.planes, 1);
        EXPECT_EQ(wanted.bitCount, c.bitCount);
        EXPECT_EQ(wanted.compression, kBitmapRgb);
        // The OR of the three fields is 0 only if each of them is 0.
        EXPECT_EQ(wanted.sizeImage | wanted.clrUsed | wanted.clrImportant, 0u);
    }
}

TEST_F(SteppedLibrary, OpenedClipGivesItsFactsWithTheFrameDurationTruncated) {
    script.length = 1000;
    // 33366 divided by 1000 is 33.366, and the fraction is dropped, so facts.frameDurationMs is
    // 33.
    script.durationMs = 33366;  // 29.97 frames per second
    script.format.width = 320;
    script.format.height = -240;
    script.codec = kXvid;
    std::unique_ptr<VideoLibrary> opened;
    ASSERT_TRUE(open(opened));
    EXPECT_EQ(facts.length, 1000);
    EXPECT_EQ(facts.frameDurationMs, 33);
    EXPECT_EQ(facts.width, 320);
    EXPECT_EQ(facts.height, -240);
    EXPECT_EQ(facts.codec, kXvid);
    // The clip stays open after a successful open() until close() is called.
    EXPECT_TRUE(log.anythingOpen);
    opened->close();
    EXPECT_FALSE(log.anythingOpen);
}

TEST_F(SteppedLibrary, FramesDecodeStraightWhereOfferedElseThroughTheBitmap) {
    // The bitmap is blue and the straight picture red, so the colour of a pixel tells which route
    // produced it.
    const std::vector<uint8_t> blue = packBitmap({4, 2, 24, false, {}, [](int, int) { return 0x0000FFu; }});
    struct Case {
        const char* name;
        DirectDecode direct;
        bool withBitmap;
        bool decoded;
        int bitmapsAsked;
    };
    // A straight decoder that offers its service but gives no frame is final: the second case has
    // a bitmap ready, and it is not asked for. Only NotOffered leads to the bitmap, once per
    // frame.
    for (const Case& c : {Case{"straight", DirectDecode::Decoded, true, true, 0},
                          Case{"no frame straight", DirectDecode::NoFrame, true, false, 0},
                          Case{"bitmap", DirectDecode::NotOffered, true, true, 1},
                          Case{"no bitmap", DirectDecode::NotOffered, false, false, 1}}) {
        SCOPED_TRACE(c.name);
        script = {};
        script.format.height = -2;  // top row first: the picture has its rows either way
        script.direct = c.direct;
        script.directPixel = 0xFF0000;
        script.bitmap = c.withBitmap ? blue : std::vector<uint8_t>();
        log = {};
        std::unique_ptr<VideoLibrary> opened;
        ASSERT_TRUE(open(opened));
        Picture picture;
        ASSERT_EQ(opened->decode(7, picture), c.decoded);
        EXPECT_EQ(log.bitmapsAsked, c.bitmapsAsked);
        // After a failed decode the picture holds nothing to check.
        if (!c.decoded) continue;
        ASSERT_EQ(picture.width(), 4);
        ASSERT_EQ(picture.height(), 2);
        // Row 1 and column 3 are the last pixel of the 4 x 2 picture, so the picture must be
        // filled to its end.
        EXPECT_EQ(picture.row(1)[3], c.direct == DirectDecode::Decoded ? 0xFF0000u : 0x0000FFu);
    }
}

}  // namespace
