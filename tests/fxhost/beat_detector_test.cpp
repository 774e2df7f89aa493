// Beats: onsets found in a synthetic click track, and the steady-tempo beat grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tools/fxhost/audio_analysis.h"
#include "tools/fxhost/beat_detector.h"

namespace {

constexpr int kRate = 44100;

// Faint noise with a 5 ms click (a decaying 2 kHz burst) at each of `clickSeconds`.
std::vector<float> clickTrack(double seconds, const std::vector<double>& clickSeconds, float noise = 0.01f) {
    std::vector<float> samples(static_cast<size_t>(seconds * kRate));
    // The fixed seed gives the same noise on each call, so the counts the tests expect do not vary
    // from run to run.
    std::srand(7);
    for (float& s : samples) s = noise * (2.0f * std::rand() / RAND_MAX - 1.0f);
    for (double at : clickSeconds) {
        const size_t start = static_cast<size_t>(at * kRate);
        // 220 samples are 4.99 ms at 44.1 kHz. The second condition cuts off a click that starts
        // near the end of the track instead of writing past it.
        for (size_t i = 0; i < 220 && start + i < samples.size(); ++i) {
            samples[start + i] += 0.8f * std::exp(-static_cast<float>(i) / 60) * std::sin(2 * 3.14159265f * 2000 * i / kRate);
        }
    }
    return samples;
}

// Feeds whole hops in order, because the detector carries its state from one to the next. The time
// kept is the start of the hop that reported the onset, so it can lie up to a hop before the
// click; a tail shorter than a hop is left out.
std::vector<double> onsetSeconds(const std::vector<float>& samples) {
    BeatDetector detector(kRate);
    std::vector<double> onsets;
    for (size_t at = 0; at + BeatDetector::kHopSamples <= samples.size(); at += BeatDetector::kHopSamples) {
        if (detector.feed(samples.data() + at)) onsets.push_back(static_cast<double>(at) / kRate);
    }
    return onsets;
}

TEST(BeatDetector, FindsEveryClickOfA120BpmTrackAndNothingElse) {
    std::vector<double> clicks;
    for (int i = 0; i < 16; ++i) clicks.push_back(0.25 + 0.5 * i);
    const std::vector<double> onsets = onsetSeconds(clickTrack(8.5, clicks));
    ASSERT_EQ(onsets.size(), clicks.size());
    for (size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_NEAR(onsets[i], clicks[i], 1.5 * BeatDetector::kHopSamples / kRate) << "click " << i;
    }
}

TEST(BeatDetector, FollowsLoudnessAndKeepsTheRefractoryTime) {
    // Clicks 60 ms apart count once (refractory 150 ms); a click 30 dB quieter than the rest still counts
    // because the flux is a ratio of energies and the threshold follows the recent flux, not a fixed level.
    std::vector<double> clicks = {0.5, 0.56, 1.5, 1.56, 2.5};
    std::vector<float> track = clickTrack(4.0, clicks, 0.0005f);
    const size_t quiet = static_cast<size_t>(3.7 * kRate);
    // No bound is needed here: 3.7 s is about sample 163170 of 176400. The peak of 0.025 against
    // 0.8 is a ratio of 1 to 32, which is the 30 dB.
    for (size_t i = 0; i < 220; ++i) {
        track[quiet + i] += 0.025f * std::exp(-static_cast<float>(i) / 60) * std::sin(2 * 3.14159265f * 2000 * i / kRate);
    }
    const std::vector<double> onsets = onsetSeconds(track);
    // Five clicks, less the two that follow another by 60 ms, plus the quiet one.
    ASSERT_EQ(onsets.size(), 4u);
    EXPECT_NEAR(onsets[0], 0.5, 0.02);
    EXPECT_NEAR(onsets[1], 1.5, 0.02);
    EXPECT_NEAR(onsets[2], 2.5, 0.02);
    EXPECT_NEAR(onsets[3], 3.7, 0.02);
}

TEST(BeatDetector, SteadySoundAndSilenceGiveNoBeatsAfterTheStart) {
    std::vector<float> tone(4 * kRate);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2 * 3.14159265f * 440 * i / kRate);
    const std::vector<double> onsets = onsetSeconds(tone);
    EXPECT_LE(onsets.size(), 1u);  // the tone's start may count
    EXPECT_TRUE(onsetSeconds(std::vector<float>(2 * kRate, 0.0f)).empty());
}

TEST(BeatDetector, BeatsLandInTheVideoFrameOfTheirOnset) {
    PcmAudio audio;
    audio.left = clickTrack(3.0, {1.0, 2.0});
    audio.right = audio.left;
    AudioBeats beats(kRate, 30);
    std::vector<int> beatFrames;
    for (int n = 0; n < 90; ++n) if (beats.inFrame(n, audio)) beatFrames.push_back(n);
    ASSERT_EQ(beatFrames.size(), 2u);
    EXPECT_NEAR(beatFrames[0], 30, 1);
    EXPECT_NEAR(beatFrames[1], 60, 1);
}

TEST(AudioBeats, AWindowMovingWithTheFramesGivesTheBeatsAndAnalysisOfTheWhole) {
    // A long render holds only the audio around the frame being drawn: from a second behind it to half a
    // second ahead.
    PcmAudio whole;
    whole.left = clickTrack(6.0, {0.7, 1.9, 2.0, 3.3, 4.95});
    whole.right = clickTrack(6.0, {1.2, 5.5}, 0.02f);
    constexpr double kFps = 25;
    AudioBeats beatsOfWhole(kRate, kFps), beatsOfWindow(kRate, kFps);
    AudioAnalysis analysisOfWhole, analysisOfWindow;
    // The spectrum comes first and the waveform after it, each with kValues bytes for the left
    // channel and then kValues for the right, so comparing the vectors compares all four parts.
    std::vector<char> fromWhole(2 * 2 * AudioAnalysis::kValues), fromWindow(fromWhole.size());
    int beats = 0;
    for (int n = 0; n < 160; ++n) {  // past the audio's end
        const size_t start = static_cast<size_t>(n / kFps * kRate);
        PcmAudio window;
        // The inner min keeps the unsigned subtraction from wrapping in the first second: frame 10
        // starts at sample 17640 and gives 0, frame 50 starts at 88200 and gives 44100. The field
        // places the window's samples within the whole.
        window.first = std::min(whole.left.size(), start - std::min<size_t>(start, kRate));
        const size_t end = std::min(whole.left.size(), start + AudioAnalysis::kTransformSize + kRate / 2);
        window.left.assign(whole.left.begin() + window.first, whole.left.begin() + end);
        window.right.assign(whole.right.begin() + window.first, whole.right.begin() + end);
        const bool beat = beatsOfWindow.inFrame(n, window);
        ASSERT_EQ(beat, beatsOfWhole.inFrame(n, whole)) << "frame " << n;
        beats += beat;
        analysisOfWhole.fill(whole, n / kFps, fromWhole.data());
        analysisOfWindow.fill(window, n / kFps, fromWindow.data());
        ASSERT_EQ(fromWindow, fromWhole) << "frame " << n;
    }
    // Guards against two detectors that agree by finding nothing. The channels hold seven clicks,
    // and those at 1.9 and 2.0 s lie within one refractory time.
    EXPECT_GE(beats, 5);
}

TEST(TempoBeats, OneBeatPerPeriodWithoutDrift) {
    // At 128 bpm and 30 fps the period is 14.0625 frames; rounding it to 14 would give 129 beats
    // in 1800 frames instead of 128. The 31 frames at 60 bpm hold frames 0 and 30, hence two
    // beats.
    struct Case { double bpm, fps; int frames, expectedBeats; } cases[] = {
        {120, 30, 300, 20}, {128, 30, 1800, 128}, {100, 24, 1440, 100}, {60, 30, 31, 2}, {300, 10, 10, 5}};
    for (const Case& c : cases) {
        const std::vector<unsigned char> beats = beatsOfTempo(c.bpm, c.fps, c.frames);
        int count = 0;
        for (unsigned char b : beats) count += b;
        EXPECT_EQ(count, c.expectedBeats) << c.bpm << " bpm at " << c.fps << " fps";
        EXPECT_EQ(beats[0], 1);
    }
    const std::vector<unsigned char> beats = beatsOfTempo(120, 30, 46);
    for (int n = 0; n < 46; ++n) EXPECT_EQ(beats[n], n % 15 == 0) << n;
}

TEST(AudioAnalysis, SpectrumPeaksAtTheToneAndWaveformFollowsTheSamples) {
    PcmAudio audio;
    for (int i = 0; i < kRate; ++i) {
        audio.left.push_back(std::sin(2 * 3.14159265f * 1000 * i / kRate));
        audio.right.push_back(0.5f);
    }
    std::vector<char> data(2 * 2 * AudioAnalysis::kValues);
    AudioAnalysis analysis;
    analysis.fill(audio, 0.5, data.data());
    const auto* spectrum = reinterpret_cast<const unsigned char*>(data.data());
    int peak = 0;
    for (int k = 1; k < AudioAnalysis::kValues; ++k) if (spectrum[k] > spectrum[peak]) peak = k;
    // A spectrum value covers kRate / kTransformSize Hz, so the tone's place is its frequency
    // divided by that width, give or take one value.
    EXPECT_NEAR(peak, 1000.0 * AudioAnalysis::kTransformSize / kRate, 1.0);
    EXPECT_GE(spectrum[peak], 245);
    EXPECT_LT(spectrum[300], 60);
    const auto* waveform = reinterpret_cast<const signed char*>(data.data() + 2 * AudioAnalysis::kValues);
    // The waveform starts at the time asked for: 0.5 s is sample 22050. The cast drops the
    // fraction, so 127 * 0.5 = 63.5 becomes the 63 expected on the right.
    EXPECT_EQ(waveform[0], static_cast<signed char>(127 * audio.left[kRate / 2]));
    EXPECT_EQ(waveform[AudioAnalysis::kValues + 10], 63);  // right channel, 0.5

    analysis.fill(audio, 5.0, data.data());  // past the end: silence
    for (char byte : data) ASSERT_EQ(byte, 0);
}

}  // namespace
