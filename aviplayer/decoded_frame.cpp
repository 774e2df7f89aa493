#include "aviplayer/decoded_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "aviplayer/platform/bitmap_header.h"

namespace {

constexpr int32_t kMaxFrameSide = 16384;
constexpr int64_t kMaxFramePixels = int64_t{64} << 20;
constexpr uint32_t kMaxHeaderBytes = 4096;

uint32_t expandRgb555(uint32_t v) {
    const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

// Four stored bytes, the first the lowest (the stored order on every platform the player runs on).
inline uint32_t littleEndianWord(const uint8_t* in) {
    uint32_t word;
    std::memcpy(&word, in, sizeof word);
    return word;
}

// One stored row into 0x00RRGGBB pixels.
void convertRow(int bits, const uint8_t* in, const uint32_t* palette, uint32_t* out, int width) {
    switch (bits) {
    case 32:
        for (int x = 0; x < width; ++x) {
            out[x] = littleEndianWord(in + 4 * x) & 0x00FFFFFF;
        }
        break;
    case 24: {
        // Whole words, read one byte past each pixel but the last, which the row may end with.
        for (int x = 0; x + 1 < width; ++x) {
            out[x] = littleEndianWord(in + 3 * x) & 0x00FFFFFF;
        }
        const uint8_t* last = in + 3 * (width - 1);
        out[width - 1] = uint32_t{last[0]} | uint32_t{last[1]} << 8 | uint32_t{last[2]} << 16;
        break;
    }
    case 16:
        for (int x = 0; x < width; ++x, in += 2) {
            out[x] = expandRgb555(uint32_t{in[0]} | uint32_t{in[1]} << 8);
        }
        break;
    case 8:
        for (int x = 0; x < width; ++x) {
            out[x] = palette[in[x]];
        }
        break;
    default: {  // 4 or 1 bits: indices packed from the high bits of each byte
        const int perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < width; ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            out[x] = palette[(in[x / perByte] >> shift) & mask];
        }
        break;
    }
    }
}

bool depthSupported(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

bool frameSizeSupported(int32_t width, int32_t height) {
    const int64_t rows = height < 0 ? -int64_t{height} : height;
    return width >= 1 && width <= kMaxFrameSide && rows >= 1 && rows <= kMaxFrameSide &&
           width * rows <= kMaxFramePixels;
}

bool openFrameDecoder(VideoLibrary& library, const BitmapInfoHeader& format) {
    // Frames are drawn by the depth they arrive in, whichever decoder was found.
    if (format.bitCount > 8) {
        BitmapInfoHeader wanted = {};
        wanted.size = sizeof wanted;
        wanted.width = format.width;
        wanted.height = format.height;
        wanted.planes = 1;
        wanted.bitCount = format.bitCount;
        wanted.compression = kBitmapRgb;
        if (library.openDecoder(&wanted)) {
            return true;
        }
    }
    return library.openDecoder(nullptr);
}

DecodedFrame::DecodedFrame() {
    std::memset(paletteRed_, 0, sizeof paletteRed_);
    std::memset(paletteGreen_, 0, sizeof paletteGreen_);
    std::memset(paletteBlue_, 0, sizeof paletteBlue_);
}

bool DecodedFrame::makeRoom(size_t pixels) {
    if (pixels <= capacity_) {
        return true;
    }
    std::unique_ptr<uint32_t[]> grown(new (std::nothrow) uint32_t[pixels]);
    if (!grown) {
        return false;
    }
    pixels_ = std::move(grown);
    capacity_ = pixels;
    valid_ = false;  // the old pixels went with the old block
    return true;
}

bool DecodedFrame::reserve(int32_t width, int32_t height) {
    fillAllRows();
    if (!frameSizeSupported(width, height)) {
        return false;
    }
    const int32_t rows = height < 0 ? -height : height;
    if (!makeRoom(static_cast<size_t>(width) * static_cast<size_t>(rows))) {
        return false;
    }
    formatWidth_ = width;
    formatHeight_ = rows;
    return true;
}

bool DecodedFrame::decode(VideoLibrary& library, int32_t index, RowFilling filling) {
    if (formatWidth_ > 0) {
        // A frame decoded straight in replaces every row; one that fails leaves the last good frame, whose
        // pending rows its library still keeps.
        const DirectDecode decoded =
            library.decodeFrameInto(index, FramePixels{pixels_.get(), formatWidth_, formatHeight_}, filling);
        switch (decoded) {
        case DirectDecode::Decoded:
        case DirectDecode::RowsOnRequest:
            width_ = formatWidth_;
            height_ = formatHeight_;
            valid_ = true;
            rowSource_ = &library;
            rowsPendingFrom_ = decoded == DirectDecode::RowsOnRequest ? 0 : kNoRowsPending;
            return true;
        case DirectDecode::NoFrame: return false;
        case DirectDecode::NotOffered: break;
        }
    }
    fillAllRows();  // a packed bitmap that cannot be loaded leaves the last good frame
    const uint8_t* block = library.decodeFrame(index);
    return block != nullptr && load(block);
}

void DecodedFrame::fillRowsThrough(int fromTop) const {
    // A band of rows at a time: few calls, and still fresh in the cache when the drawing reads them.
    constexpr int kRowsPerFill = 16;
    const int end = std::min(height_, std::max(fromTop + 1, rowsPendingFrom_ + kRowsPerFill));
    rowSource_->fillRows(rowsPendingFrom_, end - rowsPendingFrom_,
                         pixels_.get() + static_cast<size_t>(rowsPendingFrom_) * width_);
    rowsPendingFrom_ = end < height_ ? end : kNoRowsPending;
}

const uint32_t* DecodedFrame::rowOrConverted(int fromTop, uint32_t* scratch) const {
    if (fromTop < rowsPendingFrom_) return pixels_.get() + static_cast<size_t>(fromTop) * width_;
    rowSource_->fillRows(fromTop, 1, scratch);
    return scratch;
}

bool DecodedFrame::load(const uint8_t* block) {
    fillAllRows();
    BitmapInfoHeader header;
    std::memcpy(&header, block, sizeof header);
    const int bits = header.bitCount;
    uint32_t entries = header.clrUsed;
    if (entries == 0 && bits <= 8) {
        entries = 1u << bits;
    }
    if (header.size < sizeof header || header.size > kMaxHeaderBytes || header.compression != kBitmapRgb ||
        !depthSupported(bits) || entries > 256 || !frameSizeSupported(header.width, header.height)) {
        return false;
    }
    const int width = header.width;
    const int height = header.height < 0 ? -header.height : header.height;
    if (!makeRoom(static_cast<size_t>(width) * height)) {
        return false;  // the last good frame stands
    }

    const uint8_t* table = block + header.size;
    uint32_t palette[256];
    if (bits <= 8) {
        for (uint32_t i = 0; i < entries; ++i) {
            paletteBlue_[i] = table[4 * i];
            paletteGreen_[i] = table[4 * i + 1];
            paletteRed_[i] = table[4 * i + 2];
        }
        for (int i = 0; i < 256; ++i) {
            palette[i] = uint32_t{paletteRed_[i]} << 16 | uint32_t{paletteGreen_[i]} << 8 | paletteBlue_[i];
        }
    }

    // Rows are padded to a multiple of 4 bytes.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const uint8_t* rows = table + 4 * size_t{entries};
    const bool topDown = header.height < 0;
    for (int top = 0; top < height; ++top) {
        const int stored = topDown ? top : height - 1 - top;
        convertRow(bits, rows + stored * stride, palette, pixels_.get() + static_cast<size_t>(top) * width,
                   width);
    }
    width_ = width;
    height_ = height;
    valid_ = true;
    return true;
}

void DecodedFrame::takePaletteFrom(const DecodedFrame& previous) {
    std::memcpy(paletteRed_, previous.paletteRed_, sizeof paletteRed_);
    std::memcpy(paletteGreen_, previous.paletteGreen_, sizeof paletteGreen_);
    std::memcpy(paletteBlue_, previous.paletteBlue_, sizeof paletteBlue_);
}
