// A contact sheet: evenly spaced frames of a render, shrunk and laid out in a grid on one image.
#pragma once

#include <vector>

#include "tools/fxhost/frame_rate.h"

class ContactSheet {
public:
    // `tiles` frames (fewer when the render is shorter) out of `totalFrames`, in rows of `columns`; each tile is
    // labelled with its frame's time at `rate` (minutes:seconds.hundredths) where the tile is wide enough.
    ContactSheet(int frameWidth, int frameHeight, int totalFrames, int tiles, int columns, FrameRate rate = {});

    // True for the frames the sheet shows: tile i shows frame floor((i + 1/2) * totalFrames / tiles).
    bool wants(int frame) const;
    // Shrinks the frame into its tile (each tile pixel the mean of the frame pixels it covers) and labels it.
    void add(int frame, const int* pixels);

    const std::vector<int>& pixels() const { return sheet_; }
    int width() const { return sheetWidth_; }
    int height() const { return sheetHeight_; }

private:
    void label(int frame, int left, int top);

    int frameWidth_, frameHeight_, tileWidth_, tileHeight_, columns_, sheetWidth_, sheetHeight_;
    FrameRate rate_;
    std::vector<int> picks_;
    std::vector<int> sheet_;
};
