#include "tools/fxhost/contact_sheet.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kGap = 4;
constexpr int kBackground = 0x202020;
constexpr int kSheetWidth = 1280;  // tiles are shrunk to fit this width, never enlarged

}  // namespace

ContactSheet::ContactSheet(int frameWidth, int frameHeight, int totalFrames, int tiles, int columns)
    : frameWidth_(frameWidth), frameHeight_(frameHeight) {
    const int count = std::max(1, std::min(tiles, totalFrames));
    for (int i = 0; i < count; ++i) {
        picks_.push_back(static_cast<int>((2LL * i + 1) * totalFrames / (2LL * count)));
    }
    columns_ = std::max(1, std::min(columns, count));
    const int rows = (count + columns_ - 1) / columns_;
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
    }
}
