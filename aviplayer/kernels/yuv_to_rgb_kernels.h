// Turns rows of decoded pictures (8-bit Y, U and V planes, one U and V sample to each pair of pixels) into the
// player's 0x00RRGGBB pixels. The arithmetic is the integer table arithmetic of FFmpeg's converter for its
// default colours (BT.601), step for step, so the pixels are those of its exact mode on every processor, at the
// speed of a vector pass. The plain kernel is the definition; its SIMD twins (host/kernel_versions.h) write the
// same pixels and hand the pixels that do not fill a vector to it.
#pragma once

#include <cstdint>

#include "host/kernel_versions.h"

// One colour channel's share of a chroma sample: the table step (sample × factor) >> 16, less the step of the
// table's centre. The factors are 16.16 fixed point.
struct YuvToRgbCoefficients {
    int32_t vToRed = 0;
    int32_t uToGreen = 0;
    int32_t vToGreen = 0;
    int32_t uToBlue = 0;
    // A channel's value is clip((index × lumaScale + lumaBias) >> 16) for index = Y + the chroma's share.
    int32_t lumaScale = 0;
    int32_t lumaBias = 0;
};

// Studio range (Y 16-235) or full range (Y 0-255, the JPEG pictures).
YuvToRgbCoefficients yuvToRgbCoefficients(bool fullRange);

// out[x] = the pixel of y[x] with u[x / 2] and v[x / 2].
using YuvToRgbRowKernel = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                                   const YuvToRgbCoefficients& coefficients);

void yuvToRgbRow_C(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                   const YuvToRgbCoefficients& coefficients);
// 16 pixels a step in 16-bit lanes.
void yuvToRgbRow_SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                      const YuvToRgbCoefficients& coefficients);
// 32 pixels a step.
void yuvToRgbRow_AVX2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                      const YuvToRgbCoefficients& coefficients);

// 64 pixels a step.
void yuvToRgbRow_AVX512(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t* out, int count,
                        const YuvToRgbCoefficients& coefficients);

inline constexpr KernelVersion<YuvToRgbRowKernel> kYuvToRgbRowVersions[] = {
    {"C", InstructionSet::plain, yuvToRgbRow_C},
    {"SSE2", InstructionSet::sse2, yuvToRgbRow_SSE2},
    {"AVX2", InstructionSet::avx2, yuvToRgbRow_AVX2},
    {"AVX512", InstructionSet::avx512bw, yuvToRgbRow_AVX512},
};

// The fastest twin this CPU runs, chosen on the first call and kept.
YuvToRgbRowKernel chosenYuvToRgbRowKernel();
