// The frame the player shows, as 0x00RRGGBB pixels with the top row first: a picture of the open clip, held
// until the next one is shown, so a frame that cannot be decoded leaves the last good one on screen. Indexed
// pictures are drawn through the player's palette, which each shown picture's colour table updates (entries it
// lacks keep what earlier pictures, of this clip or the clips before, left there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "aviplayer/decode/picture.h"

class DecodedFrame {
public:
    DecodedFrame();
    // Shows `picture`. False, keeping the last good frame, when memory for its colours runs out.
    bool show(PictureRef picture);
    // Forgets the frame (a new clip draws nothing until its first frame is shown); the palette stays.
    void clear() { picture_.reset(); }

    bool valid() const { return static_cast<bool>(picture_); }
    int width() const { return picture_->width(); }
    int height() const { return picture_->height(); }
    const uint32_t* row(int fromTop) const {
        return picture_->indexed() ? coloured_.get() + static_cast<size_t>(fromTop) * picture_->width()
                                   : picture_->row(fromTop);
    }

private:
    PictureRef picture_;
    // An indexed picture's pixels through the palette.
    std::unique_ptr<uint32_t[]> coloured_;
    size_t capacity_ = 0;
    uint32_t palette_[256];
};
