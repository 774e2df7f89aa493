// The player's own copy of the last good decoded frame, as 0x00RRGGBB pixels with the top row first,
// whatever depth and row order the decoder delivered. It outlives the decoder's buffer, so a frame that
// cannot be decoded leaves the last good one on screen.
#pragma once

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
    bool decode(VideoLibrary& library, int32_t index);
    // Forgets the frame (a new clip draws nothing until its first frame is decoded).
    void clear() { valid_ = false; }
    // Takes over the palette that `previous` was left with: this store follows it as the player's frame, and
    // its frames decode as they would have in `previous` (the picture it holds already is not converted again).
    void takePaletteFrom(const DecodedFrame& previous);

    bool valid() const { return valid_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const uint32_t* row(int fromTop) const { return pixels_.get() + static_cast<size_t>(fromTop) * width_; }

private:
    bool makeRoom(size_t pixels);

    std::unique_ptr<uint32_t[]> pixels_;
    size_t capacity_ = 0;
    int width_ = 0;
    int height_ = 0;
    int formatWidth_ = 0;  // of the clip's format, which a library decoding straight into the store fills
    int formatHeight_ = 0;
    bool valid_ = false;
    uint8_t paletteRed_[256];
    uint8_t paletteGreen_[256];
    uint8_t paletteBlue_[256];
};
