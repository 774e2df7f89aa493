// The frame store's rows left by a decode to be filled on request.
#include <gtest/gtest.h>

#include <vector>

#include "aviplayer/decoded_frame.h"

namespace {

constexpr int kWidth = 3;
constexpr int kHeight = 40;

// Decodes straight into the store, keeping the picture and leaving the rows for later, as a library does with
// RowFilling::OnRequest: each pixel tells the picture and the row. Like a real decoder it moves on to the frame
// asked for even when it then cannot deliver it (the odd frames here); the picture it keeps is the last one
// delivered.
class RowsOnRequestLibrary : public VideoLibrary {
public:
    int openFile(const char*) override { return 0; }
    std::string errorText(int) override { return ""; }
    int32_t fileLengthFrames() override { return 100; }
    bool openVideoStream() override { return true; }
    bool readStreamInfo(uint32_t*) override { return true; }
    int32_t sampleToTimeMs(int32_t sample) override { return sample; }
    int32_t streamStart() override { return 0; }
    bool readFormatSize(int32_t, int32_t*) override { return false; }
    bool readFormat(int32_t, void*, int32_t) override { return false; }
    bool openDecoder(const BitmapInfoHeader*) override { return true; }
    const uint8_t* decodeFrame(int32_t) override { return nullptr; }
    DirectDecode decodeFrameInto(int32_t index, const FramePixels& target, RowFilling filling) override {
        if (index % 2 != 0) return DirectDecode::NoFrame;
        if (filling == RowFilling::AtOnce) {
            kept_ = -1;
            fill(index, 0, target.height, target.pixels);
            return DirectDecode::Decoded;
        }
        kept_ = index;
        return DirectDecode::RowsOnRequest;
    }
    void fillRows(int32_t first, int32_t count, uint32_t* out) override {
        if (kept_ >= 0) fill(kept_, first, count, out);
        rowsFilled.push_back(count);
    }
    void close() override { kept_ = -1; }

    static uint32_t pixelOf(int picture, int row) { return static_cast<uint32_t>(picture * 1000 + row); }
    std::vector<int> rowsFilled;

private:
    static void fill(int picture, int first, int count, uint32_t* out) {
        for (int row = 0; row < count; ++row) {
            for (int x = 0; x < kWidth; ++x) out[row * kWidth + x] = pixelOf(picture, first + row);
        }
    }

    int kept_ = -1;
};

bool holdsPicture(const DecodedFrame& frame, int picture) {
    for (int row = 0; row < frame.height(); ++row) {
        for (int x = 0; x < frame.width(); ++x) {
            if (frame.row(row)[x] != RowsOnRequestLibrary::pixelOf(picture, row)) return false;
        }
    }
    return true;
}

TEST(DecodedFrame, RowsAreFilledInBandsAsTheyAreRead) {
    RowsOnRequestLibrary library;
    DecodedFrame frame;
    ASSERT_TRUE(frame.reserve(kWidth, kHeight));
    ASSERT_TRUE(frame.decode(library, 4, RowFilling::OnRequest));
    EXPECT_TRUE(library.rowsFilled.empty());
    EXPECT_EQ(frame.row(0)[0], RowsOnRequestLibrary::pixelOf(4, 0));
    EXPECT_EQ(frame.row(20)[2], RowsOnRequestLibrary::pixelOf(4, 20));
    EXPECT_EQ(frame.row(5)[1], RowsOnRequestLibrary::pixelOf(4, 5));
    frame.fillAllRows();
    EXPECT_EQ(library.rowsFilled, (std::vector<int>{16, 16, 8}));
    EXPECT_TRUE(holdsPicture(frame, 4));
}

TEST(DecodedFrame, RowsLeftForLaterAreConvertedIntoScratchWithoutTheStore) {
    RowsOnRequestLibrary library;
    DecodedFrame frame;
    ASSERT_TRUE(frame.reserve(kWidth, kHeight));
    ASSERT_TRUE(frame.decode(library, 2, RowFilling::AtOnce));
    ASSERT_TRUE(frame.decode(library, 4, RowFilling::OnRequest));
    uint32_t scratch[kWidth] = {};
    EXPECT_EQ(frame.rowOrConverted(30, scratch), scratch);
    EXPECT_EQ(scratch[1], RowsOnRequestLibrary::pixelOf(4, 30));
    // The store still holds the frame before; a row read through it is filled there and read from there.
    EXPECT_EQ(frame.row(3)[0], RowsOnRequestLibrary::pixelOf(4, 3));
    EXPECT_EQ(frame.rowOrConverted(3, scratch), frame.row(3));
    EXPECT_TRUE(holdsPicture(frame, 4));
}

TEST(DecodedFrame, FrameThatCannotBeDecodedLeavesTheLastOneWhole) {
    // Whether its rows were filled or not, and whatever the failed request asked for.
    for (const RowFilling next : {RowFilling::AtOnce, RowFilling::OnRequest}) {
        RowsOnRequestLibrary library;
        DecodedFrame frame;
        ASSERT_TRUE(frame.reserve(kWidth, kHeight));
        ASSERT_TRUE(frame.decode(library, 4, RowFilling::OnRequest));
        (void)frame.row(0);
        EXPECT_FALSE(frame.decode(library, 7, next));
        EXPECT_TRUE(frame.valid());
        EXPECT_TRUE(holdsPicture(frame, 4));
    }
}

}  // namespace
