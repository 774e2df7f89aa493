// The player's own copy of the last good decoded frame, as 0x00RRGGBB pixels with the top row first,
// whatever depth and row order the decoder delivered. It outlives the decoder's buffer, so a frame that
// cannot be decoded leaves the last good one on screen.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "aviplayer/platform/bitmap_header.h"
#include "aviplayer/platform/video_library.h"

// Frame sizes the player accepts: both sides from 1 to 16384 pixels (the height may be negative, meaning
// rows stored top row first) and at most 64 Mi pixels in all.
bool frameSizeSupported(int32_t width, int32_t height);

// Opens the decoder of the clip whose stream format is `format`: a clip deeper than 8 bits asks for
// uncompressed frames at its own size and depth, and otherwise, or when that is refused, takes the library's
// default output. False: nothing decodes the clip.
bool openFrameDecoder(VideoLibrary& library, const BitmapInfoHeader& format);

class DecodedFrame {
public:
    DecodedFrame();
    // Makes room for frames of this size, the size of a clip's format; false when memory runs out. The room
    // only grows, and is not cleared: a clip that fits costs nothing.
    bool reserve(int32_t width, int32_t height);
    // Converts a packed bitmap (header, colour table, padded rows). False, keeping the last good frame, when
    // the header describes nothing it can draw (unsupported depth or compression, bad size) or memory runs
    // out. For depths of 8 bits or fewer the colour table's entries, at most 256, replace the first entries
    // of the palette; later entries keep their values.
    bool load(const uint8_t* block);
    // Decodes frame `index` of the clip open in `library`: straight into the store where the library offers it,
    // else through its packed bitmap (load). False, keeping the last good frame, when there is no frame to show.
    // With RowFilling::OnRequest the library may keep the picture and leave its rows to be converted when they
    // are read: a frame drawn once, as it is decoded, then never passes through the store. `library` must then
    // outlive the frame or its next decode, as the player keeps the two together.
    bool decode(VideoLibrary& library, int32_t index, RowFilling filling = RowFilling::AtOnce);
    // Converts whatever rows the last decode left to be converted on request.
    void fillAllRows() const {
        if (rowsPendingFrom_ < height_) fillRowsThrough(height_ - 1);
    }
    // Forgets the frame (a new clip draws nothing until its first frame is decoded).
    void clear() {
        valid_ = false;
        rowsPendingFrom_ = kNoRowsPending;
    }
    // Takes over the palette that `previous` was left with: this store follows it as the player's frame, and
    // its frames decode as they would have in `previous` (the picture it holds already is not converted again).
    void takePaletteFrom(const DecodedFrame& previous);

    bool valid() const { return valid_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Row `fromTop`, converted into the store first if the last decode left it for later. Reading rows is not
    // thread-safe.
    const uint32_t* row(int fromTop) const {
        if (fromTop >= rowsPendingFrom_) fillRowsThrough(fromTop);
        return pixels_.get() + static_cast<size_t>(fromTop) * width_;
    }
    // Row `fromTop` as row() gives it, but a row still left for later is converted into `scratch` (width()
    // pixels) and the store left as it is: `scratch` is returned then, else the store's row.
    const uint32_t* rowOrConverted(int fromTop, uint32_t* scratch) const;

private:
    static constexpr int kNoRowsPending = INT_MAX;

    bool makeRoom(size_t pixels);
    // Has the library convert the pending rows up to `fromTop`, and a few beyond in the same call.
    void fillRowsThrough(int fromTop) const;

    std::unique_ptr<uint32_t[]> pixels_;
    size_t capacity_ = 0;
    int width_ = 0;
    int height_ = 0;
    int formatWidth_ = 0;  // of the clip's format, which a library decoding straight into the store fills
    int formatHeight_ = 0;
    bool valid_ = false;
    // Rows from rowsPendingFrom_ on are still in rowSource_'s frame (a decode with RowFilling::OnRequest).
    mutable int rowsPendingFrom_ = kNoRowsPending;
    mutable VideoLibrary* rowSource_ = nullptr;
    uint8_t paletteRed_[256];
    uint8_t paletteGreen_[256];
    uint8_t paletteBlue_[256];
};
