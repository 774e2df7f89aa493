// Turns decoded FFmpeg frames into the packed bitmap the player reads: a 40-byte header, the colour table, then
// the rows bottom row first, each padded to 4 bytes. One block, reused per frame and by later clips that fit it.
#pragma once

#include <cstdint>
#include <memory>

#include "aviplayer/platform/bitmap_header.h"
#include "aviplayer/decode/picture.h"

struct AVFrame;
struct SwsContext;

class FrameBitmap {
public:
    FrameBitmap() = default;
    FrameBitmap(const FrameBitmap&) = delete;
    FrameBitmap& operator=(const FrameBitmap&) = delete;
    ~FrameBitmap();

    // Sizes the block for `width` × `height` frames delivered at `bitCount` bits (16, 24 or 32), or with
    // `bitCount` 0 in the default format: 8 bits with the palette for palettised frames, else 24. False when
    // the block cannot be had; the block it held is then released.
    bool prepare(int width, int height, int bitCount);
    // Converts `frame` straight into `target`, which has the prepared size, as 0x00RRGGBB pixels top row first
    // (scaled should the decoder's size differ). False when the frame cannot be converted.
    bool convertInto(const AVFrame& frame, const FramePixels& target);
    // Whether convertInto takes `frame` row by row, each row of `target` from the same row of the picture: then
    // convertRowsInto may convert any rows at a time, in any order.
    bool convertsRowByRow(const AVFrame& frame, const FramePixels& target) const;
    // Rows [first, first + count) of `frame` as convertInto would give them, row `first` at `out` and the next
    // ones a row's width further; only where convertsRowByRow.
    void convertRowsInto(const AVFrame& frame, int first, int count, uint32_t* out);
    // Converts `frame` into the block (scaled to the prepared size should the decoder's size differ) and
    // returns the block, or null when the frame cannot be converted.
    const uint8_t* convert(const AVFrame& frame);
    void release();

    static int64_t rowStride(int width, int bitCount) { return (int64_t{width} * bitCount + 31) / 32 * 4; }

private:
    // The converter from this frame's size and format to the prepared size in `format`, made on first use.
    SwsContext* scalerFor(const AVFrame& frame, int format);
    bool copyRows(const AVFrame& frame, int bytesPerPixel, uint8_t* pixels, int64_t stride);
    bool scaleRows(const AVFrame& frame, int format, uint8_t* pixels, int64_t stride);

    std::unique_ptr<uint8_t[]> block_;
    size_t capacity_ = 0;
    struct ScalerKey {
        int sourceWidth = 0, sourceHeight = 0, sourceFormat = -1, width = 0, height = 0, format = -1;
        bool operator==(const ScalerKey& other) const {
            return sourceWidth == other.sourceWidth && sourceHeight == other.sourceHeight &&
                   sourceFormat == other.sourceFormat && width == other.width && height == other.height &&
                   format == other.format;
        }
    };
    SwsContext* scaler_ = nullptr;
    ScalerKey scalerKey_;
    int width_ = 0;
    int height_ = 0;
    int wantedBitCount_ = 0;
};
