/*
 * Turns the picture to show into screen pixels: direct colours are read from the picture itself,
 * while indexed ones are coloured once, when shown, through a palette that outlives each picture.
 */
#include "aviplayer/decode/decoded_frame.h"

#include <cstring>
#include <new>

DecodedFrame::DecodedFrame() { std::memset(palette_, 0, sizeof palette_); }

bool DecodedFrame::show(PictureRef picture) {
    if (picture->indexed()) {
        const size_t pixels = static_cast<size_t>(picture->width()) * picture->height();
        if (pixels > capacity_) {
            std::unique_ptr<uint32_t[]> grown(new (std::nothrow) uint32_t[pixels]);
            if (!grown) {
                // Nothing has changed yet, so the previous picture, its colours and the palette
                // all stay usable together.
                return false;
            }
            coloured_ = std::move(grown);
            capacity_ = pixels;
        }
        std::memcpy(palette_, picture->table(), sizeof(uint32_t) * static_cast<size_t>(picture->tableEntries()));
        const int width = picture->width();
        for (int top = 0; top < picture->height(); ++top) {
            const uint8_t* in = picture->indexRow(top);
            uint32_t* out = coloured_.get() + static_cast<size_t>(top) * width;
            for (int x = 0; x < width; ++x) {
                // A table of 16 entries replaces only palette entries 0 to 15.
                out[x] = palette_[in[x]];
            }
        }
    }
    picture_ = std::move(picture);
    return true;
}
