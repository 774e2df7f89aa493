// The live show: the chain drawn in a window (full-screen by default) at the display's rate, fed by a capture
// device: each frame gets the spectrum and waveform of the latest sound, and a beat when an onset was heard since
// the frame before. Several presets given make several scenes; the viewer's keys switch between them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fxhost/output_sinks.h"
#include "tools/fxhost/sdl/preview_window.h"

class EffectChain;

struct LiveShowSettings {
    int width = 640, height = 480;
    int frames = -1;            // -1: until the viewer stops it
    double framesPerSecond = 0;  // 0: the display's refresh rate, waited for at each frame
    int sampleRate = 44100;
    std::string captureDevice;  // empty: the default one
    PreviewWindow::Placement placement;
};

// Shows frames until the viewer presses Escape or closes the window, `frames` were shown, a sink stops, or
// `stopRequested` says so; each frame also goes to `sinks`. False with `error` set when the window, the capture
// device or a sink fails. `shown` and `beats` count what was shown.
bool runLiveShow(const LiveShowSettings& settings, const std::vector<std::unique_ptr<EffectChain>>& scenes,
                 const std::vector<std::unique_ptr<FrameSink>>& sinks, bool (*stopRequested)(), int* shown, int* beats,
                 std::string* error);
