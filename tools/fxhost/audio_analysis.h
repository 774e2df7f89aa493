// The host's audio data for one frame, from decoded audio at a point in time: 576 spectrum values per channel
// (magnitudes of a windowed 1024-point transform, 0 to 255 on a 60 dB scale), then 576 waveform samples per
// channel (signed 8-bit), left before right.
#pragma once

#include <complex>
#include <vector>

#include "tools/fxhost/pcm_audio.h"

class AudioAnalysis {
public:
    static constexpr int kValues = 576;
    static constexpr int kTransformSize = 1024;

    AudioAnalysis();
    // Writes 2 x 2 x 576 bytes for `seconds` into audioData; silence past the audio's end. `audio` holds the
    // transform's samples from `seconds` on.
    void fill(const PcmAudio& audio, double seconds, char* audioData);

private:
    void spectrum(const PcmAudio& audio, int channel, size_t start, char* out);

    std::vector<float> window_;
    std::vector<std::complex<float>> twiddles_, bins_;
    std::vector<unsigned> bitReversed_;
};
