// Decoded audio as a window onto the whole: two channels of floats in -1..1 at one rate, holding the samples from
// position `first` on. A long render moves the window forward as its frames go, so that memory follows the work,
// not the length of the audio.
#pragma once

#include <cstddef>
#include <vector>

struct PcmAudio {
    int sampleRate = 44100;
    size_t first = 0;  // the position in the audio of left[0] and right[0]
    std::vector<float> left, right;

    // One past the last sample held.
    size_t end() const { return first + left.size(); }
    // The sample at `position` of a channel (0 left, 1 right); silence outside what is held.
    float at(int channel, size_t position) const {
        const std::vector<float>& samples = channel == 0 ? left : right;
        return position >= first && position - first < samples.size() ? samples[position - first] : 0.0f;
    }
};
