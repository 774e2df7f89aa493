#include "aviplayer/ffmpeg/frame_bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "aviplayer/kernels/bgr24_kernels.h"
#include "aviplayer/kernels/yuv_to_rgb_kernels.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kPaletteEntries = 256;
constexpr size_t kHeaderBytes = sizeof(BitmapInfoHeader);
constexpr size_t kPaletteBytes = kPaletteEntries * 4;

AVPixelFormat pixelFormatFor(int bitCount) {
    switch (bitCount) {
    case 8: return AV_PIX_FMT_PAL8;
    case 16: return AV_PIX_FMT_RGB555LE;  // 16-bit uncompressed bitmaps are 5-5-5, the top bit unused
    case 32: return AV_PIX_FMT_BGR0;      // blue, green, red, unused
    default: return AV_PIX_FMT_BGR24;
    }
}

// FFmpeg keeps palette entries as native 32-bit 0xAARRGGBB; the colour table wants blue, green, red, 0.
void writeColourTable(const uint8_t* palette, uint8_t* table) {
    for (int i = 0; i < kPaletteEntries; ++i) {
        uint32_t argb = 0;
        if (palette) std::memcpy(&argb, palette + 4 * i, 4);
        table[4 * i + 0] = static_cast<uint8_t>(argb);
        table[4 * i + 1] = static_cast<uint8_t>(argb >> 8);
        table[4 * i + 2] = static_cast<uint8_t>(argb >> 16);
        table[4 * i + 3] = 0;
    }
}

// Nearest pixels for a frame of another size; exact rounding, the same on every processor, for the colours.
constexpr int kScalerFlags = SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT;

// Rows converted straight into the player's pixels at a time: small enough to stay in the cache until their
// unused bytes are cleared.
constexpr int kBandRows = 32;

// The converter fills the unused fourth byte of each pixel; the player's pixels keep it 0.
void clearUnusedBytes(uint32_t* pixels, size_t count) {
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        uint64_t pair;
        std::memcpy(&pair, pixels + i, sizeof pair);
        pair &= 0x00FFFFFF00FFFFFFull;
        std::memcpy(pixels + i, &pair, sizeof pair);
    }
    if (i < count) pixels[i] &= 0x00FFFFFF;
}

// Whether the picture has 8-bit Y, U and V planes with a U and V sample to each pair of pixels of each row (4:2:2)
// or of each pair of rows (4:2:0), and a size whose pixels pair up: then our row kernel gives the converter's
// exact pixels. Full range for the JPEG formats, as the converter takes them. Other pictures go to the converter.
bool yuvRowKernelFits(const AVFrame& frame, bool& fullRange, int& chromaRowShift) {
    if (frame.width % 2 != 0) return false;
    fullRange = frame.format == AV_PIX_FMT_YUVJ420P || frame.format == AV_PIX_FMT_YUVJ422P;
    switch (frame.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: chromaRowShift = 1; return frame.height % 2 == 0;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: chromaRowShift = 0; return true;
    default: return false;
    }
}

}  // namespace

FrameBitmap::~FrameBitmap() { release(); }

void FrameBitmap::release() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    scalerKey_ = {};
    block_.reset();
    capacity_ = 0;
    width_ = height_ = wantedBitCount_ = 0;
}

bool FrameBitmap::prepare(int width, int height, int bitCount) {
    // The default format delivers either 24-bit rows or 8-bit rows with a palette: room for the larger.
    const int64_t rowBytes = rowStride(width, bitCount ? bitCount : 24);
    const size_t size = kHeaderBytes + kPaletteBytes + static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    // The block only grows, and is left as it is: a clip that fits the last one's block costs no allocation
    // and no page faults, and every frame writes all of the block it delivers.
    if (size > capacity_) {
        release();
        block_.reset(new (std::nothrow) uint8_t[size]);
        if (!block_) return false;
        capacity_ = size;
    }
    width_ = width;
    height_ = height;
    wantedBitCount_ = bitCount;
    return true;
}

const uint8_t* FrameBitmap::convert(const AVFrame& frame) {
    if (!block_ || !frame.data[0] || frame.width <= 0 || frame.height <= 0) return nullptr;
    const int bitCount = wantedBitCount_ ? wantedBitCount_ : frame.format == AV_PIX_FMT_PAL8 ? 8 : 24;
    const AVPixelFormat format = pixelFormatFor(bitCount);
    const int colours = bitCount == 8 ? kPaletteEntries : 0;
    const int64_t stride = rowStride(width_, bitCount);
    uint8_t* pixels = block_.get() + kHeaderBytes + 4 * colours;

    const bool converted = frame.format == format ? copyRows(frame, bitCount / 8, pixels, stride)
                                                  : scaleRows(frame, format, pixels, stride);
    if (!converted) return nullptr;
    if (colours) writeColourTable(frame.data[1], block_.get() + kHeaderBytes);

    BitmapInfoHeader header{};
    header.size = kHeaderBytes;
    header.width = width_;
    header.height = height_;
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(bitCount);
    header.compression = kBitmapRgb;
    header.sizeImage = static_cast<uint32_t>(stride * height_);
    header.clrUsed = static_cast<uint32_t>(colours);
    std::memcpy(block_.get(), &header, kHeaderBytes);
    return block_.get();
}

bool FrameBitmap::convertInto(const AVFrame& frame, const FramePixels& target) {
    if (!frame.data[0] || frame.width <= 0 || frame.height <= 0 || target.width != width_ ||
        target.height != height_) {
        return false;
    }
    if (convertsRowByRow(frame, target)) {
        convertRowsInto(frame, 0, height_, target.pixels);
        return true;
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!layout || !scalerFor(frame, AV_PIX_FMT_BGR0)) return false;
    uint8_t* const destination[4] = {reinterpret_cast<uint8_t*>(target.pixels), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {4 * width_, 0, 0, 0};
    if (frame.width != width_ || frame.height != height_) {
        // Scaled (a damaged stream): whole frames, then the whole picture cleared.
        if (sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, destination, destinationStride) <= 0) {
            return false;
        }
        clearUnusedBytes(target.pixels, static_cast<size_t>(width_) * static_cast<size_t>(height_));
        return true;
    }
    // Same size: the converter takes the source band by band, in order, and writes the same rows.
    for (int top = 0; top < height_; top += kBandRows) {
        const int rows = std::min(kBandRows, height_ - top);
        const uint8_t* band[4] = {};
        for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
            const bool palette = plane == 1 && (layout->flags & AV_PIX_FMT_FLAG_PAL);
            const int planeTop = plane == 1 || plane == 2 ? top >> layout->log2_chroma_h : top;
            band[plane] = palette ? frame.data[plane] : frame.data[plane] + int64_t{planeTop} * frame.linesize[plane];
        }
        if (sws_scale(scaler_, band, frame.linesize, top, rows, destination, destinationStride) <= 0) return false;
        clearUnusedBytes(target.pixels + static_cast<size_t>(top) * width_, static_cast<size_t>(rows) * width_);
    }
    return true;
}

bool FrameBitmap::convertsRowByRow(const AVFrame& frame, const FramePixels& target) const {
    if (!frame.data[0] || frame.width != width_ || frame.height != height_ || target.width != width_ ||
        target.height != height_ || width_ <= 0 || height_ <= 0) {
        return false;
    }
    bool fullRange = false;
    int chromaRowShift = 0;
    return frame.format == AV_PIX_FMT_BGR24 || yuvRowKernelFits(frame, fullRange, chromaRowShift);
}

void FrameBitmap::convertRowsInto(const AVFrame& frame, int first, int count, uint32_t* out) {
    const int end = std::min(height_, first + count);
    if (frame.format == AV_PIX_FMT_BGR24) {
        static const Bgr24RowKernel expandRow = chosenBgr24RowKernel();
        for (int y = first; y < end; ++y) {
            expandRow(frame.data[0] + int64_t{y} * frame.linesize[0], out + int64_t{y - first} * width_, width_);
        }
        return;
    }
    static const YuvToRgbCoefficients studio = yuvToRgbCoefficients(false);
    static const YuvToRgbCoefficients full = yuvToRgbCoefficients(true);
    static const YuvToRgbRowKernel convertRow = chosenYuvToRgbRowKernel();
    bool fullRange = false;
    int chromaRowShift = 0;
    yuvRowKernelFits(frame, fullRange, chromaRowShift);
    const YuvToRgbCoefficients& coefficients = fullRange ? full : studio;
    for (int y = first; y < end; ++y) {
        const int64_t chromaRow = y >> chromaRowShift;
        convertRow(frame.data[0] + int64_t{y} * frame.linesize[0], frame.data[1] + chromaRow * frame.linesize[1],
                   frame.data[2] + chromaRow * frame.linesize[2], out + int64_t{y - first} * width_, width_,
                   coefficients);
    }
}

SwsContext* FrameBitmap::scalerFor(const AVFrame& frame, int format) {
    // FFmpeg's own cache compares against the settings the converter keeps, which it rewrites for some sources
    // (the JPEG formats, full chroma for unsubsampled ones): it would make a new converter for every frame.
    const ScalerKey key{frame.width, frame.height, frame.format, width_, height_, format};
    if (scaler_ && key == scalerKey_) return scaler_;
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width_, height_,
                             static_cast<AVPixelFormat>(format), kScalerFlags, nullptr, nullptr, nullptr);
    scalerKey_ = scaler_ ? key : ScalerKey{};
    return scaler_;
}

bool FrameBitmap::copyRows(const AVFrame& frame, int bytesPerPixel, uint8_t* pixels, int64_t stride) {
    // A frame of another size than the clip's (a damaged stream) keeps its top-left corner; the rest is black.
    const int rows = std::min(height_, frame.height);
    const int columns = std::min(width_, frame.width);
    if (rows != height_ || columns != width_) std::memset(pixels, 0, static_cast<size_t>(stride) * height_);
    for (int y = 0; y < rows; ++y) {
        std::memcpy(pixels + (height_ - 1 - y) * stride, frame.data[0] + int64_t{y} * frame.linesize[0],
                    static_cast<size_t>(columns) * bytesPerPixel);
    }
    return true;
}

bool FrameBitmap::scaleRows(const AVFrame& frame, int format, uint8_t* pixels, int64_t stride) {
    if (!scalerFor(frame, format)) return false;
    // Writing from the last row upwards with a negative stride turns the picture bottom row first.
    uint8_t* const destination[4] = {pixels + (height_ - 1) * stride, nullptr, nullptr, nullptr};
    const int destinationStride[4] = {-static_cast<int>(stride), 0, 0, 0};
    return sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, destination, destinationStride) > 0;
}
