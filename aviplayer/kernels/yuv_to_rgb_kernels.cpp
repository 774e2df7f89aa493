#include "aviplayer/kernels/yuv_to_rgb_kernels.h"

#include <algorithm>

namespace {

// BT.601 as FFmpeg's converter holds it, in 16.16: V to red, U to blue, and the U and V shares taken off green.
constexpr int64_t kVToRed = 104597;
constexpr int64_t kUToBlue = 132201;
constexpr int64_t kUToGreen = 25675;
constexpr int64_t kVToGreen = 53279;

// A chroma sample's step along the luma ramp. The shifts of negative numbers are arithmetic (floor), as the
// converter's are.
int32_t chromaShare(int sample, int32_t factor) { return ((sample * factor) >> 16) - (factor >> 9); }

uint32_t level(int32_t index, const YuvToRgbCoefficients& c) {
    const int64_t value = (int64_t{index} * c.lumaScale + c.lumaBias) >> 16;
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
}

}  // namespace

YuvToRgbCoefficients yuvToRgbCoefficients(bool fullRange) {
    int64_t vToRed = kVToRed;
    int64_t uToBlue = kUToBlue;
    int64_t uToGreen = -kUToGreen;
    int64_t vToGreen = -kVToGreen;
    int64_t lumaScale = 1 << 16;
    int64_t black = 0;
    // Full range narrows the chroma to the studio swing; studio range stretches 16-235 over 0-255.
    if (fullRange) {
        for (int64_t* factor : {&vToRed, &uToBlue, &uToGreen, &vToGreen}) *factor = *factor * 224 / 255;
    } else {
        lumaScale = lumaScale * 255 / 219;
        black = 16 << 16;
    }
    // The chroma factors count in luma steps, rounded the converter's way (division truncates towards zero).
    const auto inLumaSteps = [lumaScale](int64_t factor) {
        return static_cast<int32_t>((factor * (1 << 16) + 0x8000) / lumaScale);
    };
    // The converter's luma ramp starts 384 levels below black and puts Y = 0 at entry 384 (full range) or 326
    // (studio range); entries are rounded to the nearest level.
    const int64_t entryOfZero = fullRange ? 384 : 326;
    YuvToRgbCoefficients c;
    c.vToRed = inLumaSteps(vToRed);
    c.uToGreen = inLumaSteps(uToGreen);
    c.vToGreen = inLumaSteps(vToGreen);
    c.uToBlue = inLumaSteps(uToBlue);
    c.lumaScale = static_cast<int32_t>(lumaScale);
    c.lumaBias = static_cast<int32_t>(-(int64_t{384} << 16) - black + entryOfZero * lumaScale + 0x8000);
    return c;
}

void yuvToRgbRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                   const YuvToRgbCoefficients& c) {
    for (int x = 0; x < count; ++x) {
        const int luma = y[x];
        const int blueDifference = u[x / 2];
        const int redDifference = v[x / 2];
        const int32_t red = luma + chromaShare(redDifference, c.vToRed);
        const int32_t green = luma + chromaShare(blueDifference, c.uToGreen) + chromaShare(redDifference, c.vToGreen);
        const int32_t blue = luma + chromaShare(blueDifference, c.uToBlue);
        out[x] = level(red, c) << 16 | level(green, c) << 8 | level(blue, c);
    }
}

YuvToRgbRowKernel chosenYuvToRgbRowKernel() {
    static const YuvToRgbRowKernel chosen = fastestVersion(kYuvToRgbRowVersions);
    return chosen;
}
