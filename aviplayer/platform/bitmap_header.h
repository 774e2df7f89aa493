// The bitmap information header that starts a clip's video format and every decoded frame, laid out as the
// platform's video library writes it (40 bytes, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

struct BitmapInfoHeader {
    uint32_t size;           // of this header in bytes; the colour table follows it
    int32_t width;
    int32_t height;          // negative: rows stored top row first
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;    // 0 (BI_RGB): uncompressed
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;        // colour table entries; 0 at 8 bits or fewer means 2^bitCount
    uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the platform's header is 40 bytes");
static_assert(offsetof(BitmapInfoHeader, bitCount) == 14 && offsetof(BitmapInfoHeader, clrUsed) == 32,
              "fields sit where the platform puts them");

constexpr uint32_t kBitmapRgb = 0;  // BI_RGB
