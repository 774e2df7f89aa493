// A decoded frame the player owns: the rows a decoder delivered, kept apart from the decoder, so that a frame
// decoded on one thread can be shown on another and no drawing ever calls back into a decoder. Pictures come from
// a clip's stores and go back there when the last reference to them goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "aviplayer/platform/bitmap_header.h"

// Pixels a decoder may write straight: `width` × `height` of 0x00RRGGBB, top row first, rows `width` apart.
struct FramePixels {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
};

// Frame sizes the player accepts: both sides from 1 to 16384 pixels (the height may be negative, meaning
// rows stored top row first) and at most 64 Mi pixels in all.
bool frameSizeSupported(int32_t width, int32_t height);

class Picture {
public:
    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Makes room for `width` × `height` pixels (height as a format stores it); false when the size is not
    // supported or memory runs out. The room only grows and is not cleared.
    bool reserve(int32_t width, int32_t height);
    // The reserved room as a decoder's target; after the decoder filled it, takeDirect() makes it the picture.
    FramePixels target() { return FramePixels{pixels_.get(), reservedWidth_, reservedHeight_}; }
    void takeDirect();
    // Takes a packed bitmap (header, colour table, padded rows): rows deeper than 8 bits become 0x00RRGGBB
    // pixels; at 8 bits or fewer the indices are kept with the colour table, whose entries the showing applies.
    // False when the header describes nothing drawable (depth, compression, size) or memory runs out.
    bool load(const uint8_t* block);

    int width() const { return width_; }
    int height() const { return height_; }
    // Indexed pictures hold one palette index a pixel, each row width() bytes; the others 0x00RRGGBB pixels.
    bool indexed() const { return indexed_; }
    const uint32_t* row(int fromTop) const { return pixels_.get() + static_cast<size_t>(fromTop) * width_; }
    const uint8_t* indexRow(int fromTop) const {
        return reinterpret_cast<const uint8_t*>(pixels_.get()) + static_cast<size_t>(fromTop) * width_;
    }
    // The colour table an indexed picture came with: 0x00RRGGBB entries replacing the first of the palette.
    const uint32_t* table() const { return table_; }
    int tableEntries() const { return tableEntries_; }

private:
    friend class PictureRef;
    friend class PictureStores;

    bool makeRoom(size_t pixels);

    std::unique_ptr<uint32_t[]> pixels_;
    size_t capacity_ = 0;
    int reservedWidth_ = 0;
    int reservedHeight_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool indexed_ = false;
    int tableEntries_ = 0;
    uint32_t table_[256] = {};
    // References held outside the stores; a store is reused only at 0. Released with release ordering and read
    // with acquire ordering, so whatever a holder read is done before the store is written again.
    std::atomic<int> references_{0};
};

// A shared reference to a picture that nobody writes while it is held.
class PictureRef {
public:
    PictureRef() = default;
    explicit PictureRef(Picture* picture) : picture_(picture) { hold(); }
    PictureRef(const PictureRef& other) : picture_(other.picture_) { hold(); }
    PictureRef(PictureRef&& other) noexcept : picture_(std::exchange(other.picture_, nullptr)) {}
    PictureRef& operator=(PictureRef other) noexcept {
        std::swap(picture_, other.picture_);
        return *this;
    }
    ~PictureRef() { reset(); }

    void reset() {
        if (picture_) picture_->references_.fetch_sub(1, std::memory_order_release);
        picture_ = nullptr;
    }
    explicit operator bool() const { return picture_ != nullptr; }
    const Picture& operator*() const { return *picture_; }
    const Picture* operator->() const { return picture_; }
    bool operator==(const PictureRef& other) const { return picture_ == other.picture_; }

private:
    void hold() {
        if (picture_) picture_->references_.fetch_add(1, std::memory_order_relaxed);
    }

    Picture* picture_ = nullptr;
};

// One clip's picture stores: few (the one shown, the one ready ahead, the one being decoded), reused as their
// references go, each growing only. Used by one thread at a time; the stores must outlive every reference.
class PictureStores {
public:
    // A store no reference holds, made when all are held; null when memory runs out.
    Picture* free();
    // Whether no reference to any store is held.
    bool unheld() const;

private:
    std::vector<std::unique_ptr<Picture>> stores_;
};

// A packed bitmap (header, colour table, padded rows) as a picture of a free store; null when it describes nothing
// drawable or memory runs out.
PictureRef pictureOfBitmap(const uint8_t* block, PictureStores& stores);
