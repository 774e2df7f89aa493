#include "tools/fxhost/beat_detector.h"

#include <cmath>

namespace {

constexpr float kDeviations = 1.5f;
// A beat needs the hop's energy at least 3 dB (twice) above the hop before: the flux is taken in decibels, so
// that quiet and loud passages count alike and the small wobble of a steady sound never counts.
constexpr float kMinimumRiseDb = 3.0f;
// Energy this low (-70 dB of full scale) counts as silence, so that rising out of digital silence into faint
// noise is not a beat.
constexpr float kSilence = 1e-7f;

}  // namespace

BeatDetector::BeatDetector(int sampleRate, double refractorySeconds)
    : history_(static_cast<size_t>(sampleRate / kHopSamples) + 1, 0.0f),
      refractoryHops_(static_cast<int>(std::ceil(refractorySeconds * sampleRate / kHopSamples))),
      hopsSinceBeat_(refractoryHops_) {}

bool BeatDetector::feed(const float* hop) {
    float hopEnergy = 0;
    for (int i = 0; i < kHopSamples; ++i) {
        hopEnergy += hop[i] * hop[i];
    }
    windowEnergy_ += hopEnergy - hopEnergies_[hopAt_];
    hopEnergies_[hopAt_] = hopEnergy;
    hopAt_ = (hopAt_ + 1) % kWindowHops;
    const float meanSquare = std::max(0.0f, windowEnergy_) / (kWindowHops * kHopSamples);
    const float level = 10.0f * std::log10(meanSquare + kSilence);
    if (firstHop_) {
        previousLevel_ = level;  // the sound's start is no rise
        firstHop_ = false;
    }
    const float flux = std::max(0.0f, level - previousLevel_);
    previousLevel_ = level;

    float mean = 0, variance = 0;
    for (size_t i = 0; i < historyFilled_; ++i) {
        mean += history_[i];
    }
    mean = historyFilled_ ? mean / historyFilled_ : 0;
    for (size_t i = 0; i < historyFilled_; ++i) {
        variance += (history_[i] - mean) * (history_[i] - mean);
    }
    const float deviation = historyFilled_ ? std::sqrt(variance / historyFilled_) : 0;
    const float threshold = std::max(kMinimumRiseDb, mean + kDeviations * deviation);

    history_[historyAt_] = flux;
    historyAt_ = (historyAt_ + 1) % history_.size();
    historyFilled_ = std::min(historyFilled_ + 1, history_.size());

    ++hopsSinceBeat_;
    if (flux > threshold && hopsSinceBeat_ > refractoryHops_) {
        hopsSinceBeat_ = 0;
        return true;
    }
    return false;
}

AudioBeats::AudioBeats(int sampleRate, double fps)
    : detector_(sampleRate), mono_(BeatDetector::kHopSamples), sampleRate_(sampleRate), fps_(fps) {}

long long AudioBeats::frameHearing(size_t hopStart) const {
    // the beat is heard by the end of its hop: never flag a frame before its sound begins
    const double heard = static_cast<double>(hopStart + BeatDetector::kHopSamples) / sampleRate_;
    return static_cast<long long>(heard * fps_);
}

bool AudioBeats::inFrame(long long frame, const PcmAudio& audio) {
    bool beat = false;
    while (nextHop_ + BeatDetector::kHopSamples <= audio.end() && frameHearing(nextHop_) <= frame) {
        for (int i = 0; i < BeatDetector::kHopSamples; ++i) {
            mono_[i] = 0.5f * (audio.at(0, nextHop_ + i) + audio.at(1, nextHop_ + i));
        }
        beat = (detector_.feed(mono_.data()) && frameHearing(nextHop_) == frame) || beat;
        nextHop_ += BeatDetector::kHopSamples;
    }
    return beat;
}

std::vector<unsigned char> beatsOfTempo(double bpm, double fps, int frames) {
    std::vector<unsigned char> beats(static_cast<size_t>(std::max(frames, 0)), 0);
    if (bpm <= 0 || fps <= 0) {
        return beats;
    }
    const double beatsPerFrame = bpm / 60.0 / fps;
    for (int n = 0; n < frames; ++n) {
        // beat k falls in frame n when k lies in [n, n+1) frames' worth of beats, counted without drift
        beats[n] = std::ceil(n * beatsPerFrame) < (n + 1) * beatsPerFrame;
    }
    return beats;
}
