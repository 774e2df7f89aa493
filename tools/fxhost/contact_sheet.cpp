/*
 * Builds one image out of scaled-down frames, packed as 0xRRGGBB. The constructor settles the
 * picks, the grid and a background-filled sheet; a caller can then ask wants() about a frame and
 * hand its pixels to add(), which averages them into the tile and has label() stamp the time on
 * top. Frames may come in any order, since a tile's place follows from its index in picks_, and a
 * frame that was not picked changes nothing.
 */
#include "tools/fxhost/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kGap = 4;
constexpr int kBackground = 0x202020;
constexpr int kSheetWidth = 1280;  // tiles are shrunk to fit this width, never enlarged
constexpr int kLabelInk = 0xF0F0F0, kLabelBacking = 0x000000;

// Glyphs 3 pixels wide and 5 high, a row in three bits (the leftmost the highest), top row first.
constexpr char kGlyphNames[] = "0123456789:.";
// The rows of this table follow the order of kGlyphNames, whose index picks the glyph.
constexpr uint8_t kGlyphs[][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0}, {0, 0, 0, 0, 2},
};

}  // namespace

ContactSheet::ContactSheet(int frameWidth, int frameHeight, int totalFrames, int tiles, int columns, FrameRate rate)
    : frameWidth_(frameWidth), frameHeight_(frameHeight), rate_(rate) {
    const int count = std::max(1, std::min(tiles, totalFrames));
    for (int i = 0; i < count; ++i) {
        // The middle of each equal share: 100 frames in 4 tiles give 12, 37, 62 and 87. The picks
        // rise, as wants() needs for its binary search.
        picks_.push_back(static_cast<int>((2LL * i + 1) * totalFrames / (2LL * count)));
    }
    columns_ = std::max(1, std::min(columns, count));
    const int rows = (count + columns_ - 1) / columns_;
    // Four columns leave (1280 - 5 * 4) / 4 = 315 pixels a tile, and a 1920x1080 frame then gets a
    // height of 177.
    tileWidth_ = std::max(1, std::min(frameWidth, (kSheetWidth - kGap * (columns_ + 1)) / columns_));
    tileHeight_ = std::max(1, static_cast<int>(static_cast<int64_t>(frameHeight) * tileWidth_ / frameWidth));
    sheetWidth_ = columns_ * tileWidth_ + (columns_ + 1) * kGap;
    sheetHeight_ = rows * tileHeight_ + (rows + 1) * kGap;
    sheet_.assign(static_cast<size_t>(sheetWidth_) * sheetHeight_, kBackground);
}

bool ContactSheet::wants(int frame) const { return std::binary_search(picks_.begin(), picks_.end(), frame); }

void ContactSheet::add(int frame, const int* pixels) {
    for (size_t tile = 0; tile < picks_.size(); ++tile) {
        if (picks_[tile] != frame) continue;
        const int left = kGap + static_cast<int>(tile % columns_) * (tileWidth_ + kGap);
        const int top = kGap + static_cast<int>(tile / columns_) * (tileHeight_ + kGap);
        for (int ty = 0; ty < tileHeight_; ++ty) {
            const int y0 = static_cast<int>(static_cast<int64_t>(ty) * frameHeight_ / tileHeight_);
            // At least one row is taken, so that n below cannot be zero; with 1080 rows shrunk to
            // 177, tile row 0 averages rows 0 to 5.
            const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(ty + 1) * frameHeight_ / tileHeight_));
            for (int tx = 0; tx < tileWidth_; ++tx) {
                const int x0 = static_cast<int>(static_cast<int64_t>(tx) * frameWidth_ / tileWidth_);
                const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(tx + 1) * frameWidth_ / tileWidth_));
                uint32_t r = 0, g = 0, b = 0;
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const uint32_t p = static_cast<uint32_t>(pixels[static_cast<size_t>(y) * frameWidth_ + x]);
                        r += (p >> 16) & 0xFF;
                        g += (p >> 8) & 0xFF;
                        b += p & 0xFF;
                    }
                }
                const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
                sheet_[static_cast<size_t>(top + ty) * sheetWidth_ + left + tx] =
                    static_cast<int>((r / n) << 16 | (g / n) << 8 | (b / n));
            }
        }
        label(frame, left, top);
    }
}

// The frame's time in the tile's lower left corner, light on a dark box, doubled in size on tiles tall enough.
void ContactSheet::label(int frame, int left, int top) {
    // Rounding before the split lets the carry reach the minutes: 59.996 s becomes 6000 hundredths
    // and reads 1:00.00.
    const long long hundredths = std::llround(rate_.timeOf(frame) * 100);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
    const int scale = tileHeight_ >= 96 ? 2 : 1;
    const int length = static_cast<int>(std::strlen(text));
    // Each glyph takes 3 columns and a gap, plus one column in front: 0:12.34 is 29 wide, 58 when
    // doubled.
    const int boxWidth = (4 * length + 1) * scale, boxHeight = 7 * scale;
    if (boxWidth > tileWidth_ || boxHeight > tileHeight_) return;
    const int boxTop = top + tileHeight_ - boxHeight;
    for (int y = 0; y < boxHeight; ++y) {
        std::fill_n(sheet_.begin() + static_cast<std::ptrdiff_t>(boxTop + y) * sheetWidth_ + left, boxWidth, kLabelBacking);
    }
    for (int i = 0; i < length; ++i) {
        // The text must hold only characters of kGlyphNames, which rules out a negative time and
        // its minus sign.
        const uint8_t* glyph = kGlyphs[std::strchr(kGlyphNames, text[i]) - kGlyphNames];
        for (int y = 0; y < 5 * scale; ++y) {
            for (int x = 0; x < 3 * scale; ++x) {
                if (glyph[y / scale] >> (2 - x / scale) & 1) {
                    sheet_[static_cast<size_t>(boxTop + scale + y) * sheetWidth_ + left + (4 * i + 1) * scale + x] = kLabelInk;
                }
            }
        }
    }
}
