// Decoded audio, whole, in memory: two channels of floats in -1..1 at one rate.
#pragma once

#include <cstddef>
#include <vector>

struct PcmAudio {
    int sampleRate = 44100;
    std::vector<float> left, right;

    size_t samples() const { return left.size(); }
    double seconds() const { return sampleRate > 0 ? static_cast<double>(left.size()) / sampleRate : 0.0; }
};
