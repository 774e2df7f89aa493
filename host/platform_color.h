// Colours as settings hold them (the frame's layout: red in bits 16-23, blue in bits 0-7) and as the platform's
// colour chooser and drawing calls take them (red in bits 0-7, blue in bits 16-23).
#pragma once

#include <array>
#include <cstdint>

// Converts either way: exchanges bits 0-7 with bits 16-23, keeps bits 8-15 and clears bits 24-31.
constexpr std::uint32_t swapRedAndBlue(std::uint32_t color) {
    return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

// The sixteen custom colours of a colour chooser (platform form), which it may change even when cancelled.
using CustomColors = std::array<std::uint32_t, 16>;
