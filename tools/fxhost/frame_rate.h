// Frames per second as a fraction, as video formats keep it: 30000/1001 rather than 29.97.
#pragma once

#include <string>

struct FrameRate {
    int frames = 30, seconds = 1;  // `frames` frames every `seconds` seconds, in lowest terms

    double perSecond() const { return static_cast<double>(frames) / seconds; }
    // The time of frame n: n / rate, the output's own clock.
    double timeOf(int frame) const { return static_cast<double>(frame) * seconds / frames; }
};

// "30", "30000/1001", "12.5", and the broadcast rates written as decimals ("23.976", "29.97", "59.94") as their
// exact fractions. False for anything else or outside 1 to 240 frames a second.
bool parseFrameRate(const std::string& text, FrameRate* rate);
