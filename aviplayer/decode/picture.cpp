/*
 * Copies decoded frames into memory the player owns, in one of two ways. A decoder writes pixels
 * straight into the room reserve() made and takeDirect() turns them into the picture, or load()
 * unpacks a packed bitmap. Both use the same buffer, which holds either pixels or palette indices.
 * PictureStores hands out a picture whose reference count is 0, and pictureOfBitmap() takes the
 * first reference only once loading has succeeded.
 */
#include "aviplayer/decode/picture.h"

#include <cstring>
#include <new>

namespace {

constexpr int32_t kMaxFrameSide = 16384;
// Tighter than the side limit alone: 16384 × 4096 is just accepted, 16384 × 4097 is not.
constexpr int64_t kMaxFramePixels = int64_t{64} << 20;
constexpr uint32_t kMaxHeaderBytes = 4096;

uint32_t expandRgb555(uint32_t v) {
    const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    // The high bits of each 5-bit part are repeated in its low bits to cover the full range: 31
    // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

// Four stored bytes, the first the lowest (the stored order on every platform the player runs on).
inline uint32_t littleEndianWord(const uint8_t* in) {
    uint32_t word;
    // Copied rather than read through a cast pointer, because 24-bit pixels start at unaligned
    // addresses such as byte 3.
    std::memcpy(&word, in, sizeof word);
    return word;
}

// One stored row of more than 8 bits into 0x00RRGGBB pixels.
void convertRow(int bits, const uint8_t* in, uint32_t* out, int width) {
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
    default:  // 16
        for (int x = 0; x < width; ++x, in += 2) {
            out[x] = expandRgb555(uint32_t{in[0]} | uint32_t{in[1]} << 8);
        }
        break;
    }
}

// One stored row of 8 bits or fewer into one index a pixel: indices packed from the high bits of each byte.
void unpackIndices(int bits, const uint8_t* in, uint8_t* out, int width) {
    if (bits == 8) {
        std::memcpy(out, in, static_cast<size_t>(width));
        return;
    }
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int x = 0; x < width; ++x) {
        // At 4 bits, pixel 0 takes shift 4 and pixel 1 shift 0. At 1 bit, pixel 10 is in byte 1
        // with shift 8 - 3 = 5.
        const int shift = 8 - bits * (x % perByte + 1);
        out[x] = static_cast<uint8_t>((in[x / perByte] >> shift) & mask);
    }
}

bool depthSupported(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

bool frameSizeSupported(int32_t width, int32_t height) {
    // Widened before negating, since the lowest 32-bit height has no positive 32-bit counterpart.
    // It is refused here, so callers may negate an accepted height in 32 bits.
    const int64_t rows = height < 0 ? -int64_t{height} : height;
    return width >= 1 && width <= kMaxFrameSide && rows >= 1 && rows <= kMaxFrameSide &&
           width * rows <= kMaxFramePixels;
}

bool Picture::makeRoom(size_t pixels) {
    if (pixels <= capacity_) {
        return true;
    }
    std::unique_ptr<uint32_t[]> grown(new (std::nothrow) uint32_t[pixels]);
    if (!grown) {
        return false;
    }
    // The old contents are dropped, not copied, as the whole picture is about to be rewritten.
    pixels_ = std::move(grown);
    capacity_ = pixels;
    return true;
}

bool Picture::reserve(int32_t width, int32_t height) {
    if (!frameSizeSupported(width, height)) {
        return false;
    }
    const int32_t rows = height < 0 ? -height : height;
    if (!makeRoom(static_cast<size_t>(width) * static_cast<size_t>(rows))) {
        return false;
    }
    // Kept apart from width_ and height_, which describe the previous picture until takeDirect().
    reservedWidth_ = width;
    reservedHeight_ = rows;
    return true;
}

void Picture::takeDirect() {
    width_ = reservedWidth_;
    height_ = reservedHeight_;
    indexed_ = false;
}

bool Picture::load(const uint8_t* block) {
    BitmapInfoHeader header;
    std::memcpy(&header, block, sizeof header);
    const int bits = header.bitCount;
    uint32_t entries = header.clrUsed;
    // A count of zero means a full table: 16 entries at 4 bits.
    if (entries == 0 && bits <= 8) {
        entries = 1u << bits;
    }
    // Checked before anything past the header is read; the bound on entries also keeps the loop
    // below inside table_.
    if (header.size < sizeof header || header.size > kMaxHeaderBytes || header.compression != kBitmapRgb ||
        !depthSupported(bits) || entries > 256 || !frameSizeSupported(header.width, header.height)) {
        return false;
    }
    const int width = header.width;
    const int height = header.height < 0 ? -header.height : header.height;
    if (!makeRoom(static_cast<size_t>(width) * height)) {
        return false;
    }

    const uint8_t* table = block + header.size;
    indexed_ = bits <= 8;
    tableEntries_ = indexed_ ? static_cast<int>(entries) : 0;
    for (int i = 0; i < tableEntries_; ++i) {
        // Entries are stored blue, green, red; the fourth byte is ignored.
        table_[i] = uint32_t{table[4 * i + 2]} << 16 | uint32_t{table[4 * i + 1]} << 8 | table[4 * i];
    }

    // Rows are padded to a multiple of 4 bytes.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    // Uses entries, not tableEntries_, because a deeper bitmap may carry a table too, which has to
    // be skipped.
    const uint8_t* rows = table + 4 * size_t{entries};
    const bool topDown = header.height < 0;
    width_ = width;
    height_ = height;
    for (int top = 0; top < height; ++top) {
        // Bottom-up rows are flipped: at height 3, top row 0 is stored row 2. A 24-bit row 5
        // pixels wide holds 15 bytes and takes a stride of 16.
        const uint8_t* stored = rows + (topDown ? top : height - 1 - top) * stride;
        if (indexed_) {
            unpackIndices(bits, stored, const_cast<uint8_t*>(indexRow(top)), width);
        } else {
            convertRow(bits, stored, pixels_.get() + static_cast<size_t>(top) * width, width);
        }
    }
    return true;
}

Picture* PictureStores::free() {
    for (const std::unique_ptr<Picture>& store : stores_) {
        // The count stays 0 until a PictureRef is made, so asking again before that returns the
        // same picture.
        if (store->references_.load(std::memory_order_acquire) == 0) {
            return store.get();
        }
    }
    try {
        stores_.push_back(std::make_unique<Picture>());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return stores_.back().get();
}

bool PictureStores::unheld() const {
    for (const std::unique_ptr<Picture>& store : stores_) {
        if (store->references_.load(std::memory_order_acquire) != 0) {
            return false;
        }
    }
    return true;
}

PictureRef pictureOfBitmap(const uint8_t* block, PictureStores& stores) {
    Picture* store = stores.free();
    return store != nullptr && store->load(block) ? PictureRef(store) : PictureRef();
}
