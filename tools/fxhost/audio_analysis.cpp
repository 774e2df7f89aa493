/*
 * Turns a moment of stereo audio into two spectra and two waveforms of 8-bit values. The
 * constructor works out the Hann window, the bit reversal and the twiddle factors once; fill()
 * then runs the transform for each channel and puts the scaled samples behind the spectra. bins_
 * is scratch space overwritten by each transform, so one object cannot serve two threads at a
 * time.
 */
#include "tools/fxhost/audio_analysis.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

AudioAnalysis::AudioAnalysis()
    : window_(kTransformSize), twiddles_(kTransformSize / 2), bins_(kTransformSize), bitReversed_(kTransformSize) {
    int bits = 0;
    while ((1 << bits) < kTransformSize) ++bits;
    for (unsigned i = 0; i < kTransformSize; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / (kTransformSize - 1)));
        unsigned reversed = 0;
        for (int b = 0; b < bits; ++b) reversed |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReversed_[i] = reversed;
    }
    for (int k = 0; k < kTransformSize / 2; ++k) {
        twiddles_[k] = std::polar(1.0f, static_cast<float>(-2 * kPi * k / kTransformSize));
    }
}

void AudioAnalysis::spectrum(const PcmAudio& audio, int channel, size_t start, char* out) {
    for (unsigned i = 0; i < kTransformSize; ++i) {
        // Bit-reversed order, index 1 going to 512, lets the butterflies work in place and leave
        // the bins in natural order.
        bins_[bitReversed_[i]] = audio.at(channel, start + i) * window_[i];
    }
    for (int size = 2; size <= kTransformSize; size *= 2) {
        const int half = size / 2, stride = kTransformSize / size;
        for (int block = 0; block < kTransformSize; block += size) {
            for (int k = 0; k < half; ++k) {
                const std::complex<float> odd = bins_[block + k + half] * twiddles_[k * stride];
                // The difference is written first, as it needs the old value of the bin that the
                // next line changes.
                bins_[block + k + half] = bins_[block + k] - odd;
                bins_[block + k] += odd;
            }
        }
    }
    // A full-scale sine gives a magnitude of about a quarter of the transform size under the Hann window.
    const float fullScale = kTransformSize / 4.0f;
    for (int k = 0; k < kValues; ++k) {
        // The small term keeps silence from taking the logarithm of zero; -60 dB maps to 0, -30 dB
        // to 127 and 0 dB to 255.
        const float decibels = 20.0f * std::log10(std::abs(bins_[k]) / fullScale + 1e-9f);
        out[k] = static_cast<char>(static_cast<unsigned char>(std::clamp((decibels + 60.0f) * 255.0f / 60.0f, 0.0f, 255.0f)));
    }
}

void AudioAnalysis::fill(const PcmAudio& audio, double seconds, char* audioData) {
    const size_t start = static_cast<size_t>(std::max(0.0, seconds) * audio.sampleRate);
    for (int c = 0; c < 2; ++c) {
        spectrum(audio, c, start, audioData + c * kValues);
        char* out = audioData + (2 + c) * kValues;
        for (int i = 0; i < kValues; ++i) {
            const float sample = audio.at(c, start + i);
            out[i] = static_cast<char>(static_cast<signed char>(std::clamp(sample * 127.0f, -128.0f, 127.0f)));
        }
    }
}
