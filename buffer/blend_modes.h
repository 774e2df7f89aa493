// The buffer blend modes, one row each: the number stored in the settings record, the label the settings
// window lists, a short name, and whether the mode works on whole pairs of pixels.
// Everything that lists the modes reads this table: the settings window, the preset help, the kernel tables
// (blend_kernels.h, one kernel per row, in row order), the tests and the benchmarks. A new mode is a number
// and a row here, plus its kernels.
//
// Free of code, so that the reference host can read it without linking the effect.
#pragma once

#include <cstddef>
#include <cstdint>

enum BlendMode : std::int32_t {
    kBlendReplace = 0,
    kBlendAdditive = 1,
    kBlendMaximum = 2,
    kBlendAverage = 3,
    kBlendSubtractive1 = 4,
    kBlendSubtractive2 = 5,
    kBlendMultiply = 6,
    kBlendAdjustable = 7,
    kBlendXor = 8,
    kBlendMinimum = 9,
    kBlendAbsoluteDifference = 10,
};

// Pair modes work on two pixels (8 bytes) at a time: with an odd pixel count the last pixel of a stays as it
// was. Pixel modes work on every pixel.
enum class BlendSpan { pairs, pixels };

struct BlendModeInfo {
    BlendMode mode;
    const char* label;  // as the settings window lists it
    const char* name;   // of its kernels in tests and benchmarks, and in the preset help
    BlendSpan span;
};

inline constexpr BlendModeInfo kBlendModes[] = {
    {kBlendReplace, "a=b (Replace)", "replace", BlendSpan::pairs},
    {kBlendAdditive, "a=a+b (Additive)", "add", BlendSpan::pairs},
    {kBlendMaximum, "a=max(a,b) (Maximum)", "maximum", BlendSpan::pairs},
    {kBlendAverage, "a=(a+b)/2 (50/50)", "average", BlendSpan::pixels},
    {kBlendSubtractive1, "a=a-b (Subtractive 1)", "subtract", BlendSpan::pairs},
    {kBlendSubtractive2, "a=b-a (Subtractive 2)", "reverseSubtract", BlendSpan::pairs},
    {kBlendMultiply, "a=a*b/256 (Multiply)", "multiply", BlendSpan::pixels},
    {kBlendAdjustable, "a=a*x+b*(1-x) (Adjustable)", "mix", BlendSpan::pixels},
    {kBlendXor, "a=a xor b (XOR)", "exclusiveOr", BlendSpan::pairs},
    {kBlendMinimum, "a=min(a,b) (Minimum)", "minimum", BlendSpan::pairs},
    {kBlendAbsoluteDifference, "a=|a-b| (Absolute difference)", "absoluteDifference", BlendSpan::pairs},
};

constexpr std::size_t kBlendModeCount = std::size(kBlendModes);

// The row of a stored mode number; null for a number that names no mode.
constexpr const BlendModeInfo* blendModeInfo(std::int32_t mode) {
    return mode >= 0 && static_cast<std::size_t>(mode) < kBlendModeCount ? &kBlendModes[mode] : nullptr;
}

namespace blend_modes_detail {
constexpr bool rowsInModeOrder() {
    for (std::size_t i = 0; i < kBlendModeCount; ++i) {
        if (kBlendModes[i].mode != static_cast<std::int32_t>(i)) return false;
    }
    return true;
}
}  // namespace blend_modes_detail

static_assert(blend_modes_detail::rowsInModeOrder(), "row i of the table is mode i: a list position is the mode");
