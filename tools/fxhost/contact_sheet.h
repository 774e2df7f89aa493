// A contact sheet: evenly spaced frames of a render, shrunk and laid out in a grid on one image.
#pragma once

#include <vector>

class ContactSheet {
public:
    // `tiles` frames (fewer when the render is shorter) out of `totalFrames`, in rows of `columns`.
    ContactSheet(int frameWidth, int frameHeight, int totalFrames, int tiles, int columns);

    // True for the frames the sheet shows: tile i shows frame floor((i + 1/2) * totalFrames / tiles).
    bool wants(int frame) const;
    // Shrinks the frame into its tile (each tile pixel the mean of the frame pixels it covers).
    void add(int frame, const int* pixels);

    const std::vector<int>& pixels() const { return sheet_; }
    int width() const { return sheetWidth_; }
    int height() const { return sheetHeight_; }

private:
    int frameWidth_, frameHeight_, tileWidth_, tileHeight_, columns_, sheetWidth_, sheetHeight_;
    std::vector<int> picks_;
    std::vector<int> sheet_;
};
