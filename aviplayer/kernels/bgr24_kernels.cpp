#include "aviplayer/kernels/bgr24_kernels.h"

#include <cstring>

void bgr24Row_C(const uint8_t* row, uint32_t* out, int count) {
    int x = 0;
    // Four bytes read at a time, the fourth (the next pixel's blue) masked off; the last pixel of the row is read
    // byte by byte, as nothing may be read past it.
    for (; x + 1 < count; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, row + 3 * x, sizeof pixel);
        out[x] = pixel & 0x00FFFFFF;
    }
    for (; x < count; ++x) {
        const uint8_t* bytes = row + 3 * x;
        out[x] = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
    }
}

Bgr24RowKernel chosenBgr24RowKernel() {
    static const Bgr24RowKernel chosen = fastestVersion(kBgr24RowVersions);
    return chosen;
}
