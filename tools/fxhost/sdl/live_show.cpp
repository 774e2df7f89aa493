/*
 * Runs the live loop: each pass takes new sound, looks for beats in it, fills the current scene's
 * audio data, renders, hands the frame to the sinks and then to the window, whose keys choose the
 * scene for the next pass. The loop paces itself by the display's refresh or by its own clock.
 * Sinks come in already opened and are not finished here, and `scenes` must hold at least one
 * chain.
 */
#include "tools/fxhost/sdl/live_show.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "tools/fxhost/audio_analysis.h"
#include "tools/fxhost/beat_detector.h"
#include "tools/fxhost/sdl/audio_capture.h"
#include "tools/refhost/effect_chain.h"

namespace {

// Without a rate from the display (or a driver that does not wait for it), frames come at this pace.
constexpr int kFallbackRate = 60;

}  // namespace

bool runLiveShow(const LiveShowSettings& settings, const std::vector<std::unique_ptr<EffectChain>>& scenes,
                 const std::vector<std::unique_ptr<FrameSink>>& sinks, bool (*stopRequested)(), int* shown, int* beats,
                 std::string* error) {
    *shown = 0;
    *beats = 0;
    PreviewWindow::Placement placement = settings.placement;
    // With a rate of its own the loop sleeps between frames; waiting for the display as well would
    // tie it to the refresh.
    placement.vsync = settings.framesPerSecond <= 0;
    PreviewWindow window;
    if (!window.open(settings.width, settings.height, placement, error)) return false;
    AudioCapture capture;
    if (!capture.open(settings.captureDevice, settings.sampleRate, error)) return false;
    const double rate = settings.framesPerSecond > 0 ? settings.framesPerSecond
                        : window.refreshRate() > 0   ? window.refreshRate()
                                                     : kFallbackRate;

    AudioAnalysis analysis;
    BeatDetector detector(settings.sampleRate);
    std::vector<float> hop(BeatDetector::kHopSamples);
    size_t nextHop = 0;  // where in the captured sound the next hop starts
    size_t scene = 0;
    std::string ignored;
    const auto started = std::chrono::steady_clock::now();
    for (int frame = 0; settings.frames < 0 || frame < settings.frames; ++frame) {
        if (stopRequested()) break;
        capture.take();
        const PcmAudio& audio = capture.audio();
        bool beat = false;
        // After a long stall the capture may have dropped samples not yet analysed; reading
        // resumes at the oldest one held.
        nextHop = std::max(nextHop, audio.first);
        // Only whole hops are fed; a remainder waits for the next frame, as nextHop outlives the
        // pass.
        for (; nextHop + hop.size() <= audio.end(); nextHop += hop.size()) {
            for (size_t i = 0; i < hop.size(); ++i) hop[i] = 0.5f * (audio.at(0, nextHop + i) + audio.at(1, nextHop + i));
            // feed() stands first so that it runs for each hop; the other way round, `||` would
            // skip it once a beat was found.
            beat = detector.feed(hop.data()) || beat;
        }
        *beats += beat;
        EffectChain& chain = *scenes[scene];
        // The latest sound: the transform's window ending where the capture has come to.
        const size_t from = audio.end() - std::min<size_t>(audio.end(), AudioAnalysis::kTransformSize);
        analysis.fill(audio, static_cast<double>(from) / settings.sampleRate, chain.audioData());
        chain.renderFrame(beat);
        const int* pixels = chain.frame().data();
        bool stop = false;
        for (const std::unique_ptr<FrameSink>& sink : sinks) {
            const SinkStatus status = sink->write(frame, pixels, error);
            if (status == SinkStatus::Failed) return false;
            // A Stop does not end the inner loop, so the sinks after it still get this frame.
            stop = stop || status == SinkStatus::Stop;
        }
        ++*shown;
        const PreviewWindow::Action action = window.show(pixels);
        if (stop || action == PreviewWindow::Action::Stop) break;
        if (action == PreviewWindow::Action::NextPreset) scene = (scene + 1) % scenes.size();
        // Adding the size first avoids going below zero: with 3 scenes, scene 0 steps to (0 + 3 -
        // 1) % 3 = 2.
        if (action == PreviewWindow::Action::PreviousPreset) scene = (scene + scenes.size() - 1) % scenes.size();
        // Presenting waited for the display's refresh; a rate of our own is kept here.
        if (!placement.vsync || window.refreshRate() <= 0) {
            // Deadlines count from the start of the show, so a late frame does not delay those
            // after it: at 50 frames per second, frame 99 ends at 2 s.
            std::this_thread::sleep_until(started + std::chrono::duration<double>((frame + 1) / rate));
        }
    }
    return true;
}
