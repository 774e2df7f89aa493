// Onsets in audio: the rise of short-time energy from one hop to the next (the energy flux, in decibels),
// compared with a threshold that follows the flux of the last second (mean plus a multiple of its deviation,
// and never below a fixed rise), and no second beat within a refractory time of the last one.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/fxhost/pcm_audio.h"

class BeatDetector {
public:
    static constexpr int kHopSamples = 512;
    // Energy is measured over the last four hops (46 ms at 44.1 kHz): a hop alone is shorter than one period
    // of a bass note, whose energy would then wobble from hop to hop like a string of onsets.
    static constexpr int kWindowHops = 4;

    explicit BeatDetector(int sampleRate, double refractorySeconds = 0.15);

    // Takes the next kHopSamples mono samples; true when a beat starts in them.
    bool feed(const float* hop);

private:
    std::vector<float> history_;  // flux of the last second, a ring
    size_t historyAt_ = 0;
    size_t historyFilled_ = 0;
    float hopEnergies_[kWindowHops] = {};
    float windowEnergy_ = 0;
    int hopAt_ = 0;
    float previousLevel_ = 0;  // energy of the hop before, in dB
    bool firstHop_ = true;
    int refractoryHops_;
    int hopsSinceBeat_;
};

// The beat flag of each video frame at `fps`, frame after frame, from audio read as far as the frames have come:
// a frame has a beat when an onset of the audio is first heard in its time.
class AudioBeats {
public:
    AudioBeats(int sampleRate, double fps);
    // Frames are asked in order, each once; `audio` holds the samples to the end of `frame`'s time (or to the
    // audio's end) and still those after the last frame asked.
    bool inFrame(long long frame, const PcmAudio& audio);

private:
    long long frameHearing(size_t hopStart) const;

    BeatDetector detector_;
    std::vector<float> mono_;
    size_t nextHop_ = 0;
    int sampleRate_;
    double fps_;
};

// The beat flag of each frame for a steady tempo: 1 for a frame in whose time a beat falls, the first at 0.
std::vector<unsigned char> beatsOfTempo(double bpm, double fps, int frames);
