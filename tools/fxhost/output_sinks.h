// Where a render's frames go. Each output (PNG frames or one picture, video or GIF, contact sheet, live preview,
// saved preset) is a sink: opened before the first frame is drawn, handed every frame, finished after the last.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fxhost/frame_rate.h"
#include "tools/fxhost/output_target.h"
#include "tools/fxhost/pcm_audio.h"
#include "tools/refhost/replacing_file.h"

class EffectChain;

enum class SinkStatus { Written, Stop, Failed };

class FrameSink {
public:
    virtual ~FrameSink() = default;  // an unfinished output leaves no file
    virtual bool open(std::string* error) = 0;
    // Stop when the output wants no more frames (the preview window was closed).
    virtual SinkStatus write(int frame, const int* pixels, std::string* error) = 0;
    // `frames`: how many were written, fewer than asked when the render was cut short.
    virtual bool finish(int frames, std::string* error) = 0;
    // What the summary line adds, e.g. " (libx264)" for the encoder a video used.
    virtual std::string note() const { return {}; }
};

struct OutputRequest {
    int width = 640, height = 480, frames = 0, sheetTiles = 12;
    FrameRate rate;
    Overwrite overwrite = Overwrite::Refuse;
    OutputTarget target;  // used when `outPath` is not empty; "-" is standard output
    std::string outPath, sheetPath, savePresetPath;
    // Video encoding as the options give it (empty, -1 or 0: not given): see VideoSettings.
    std::string encoder, pixelFormat, encoderPreset, audioCodec, muxer;
    int crf = -1;
    long long bitrate = 0;
    bool preview = false;
};

// The sinks the request names, each opened, in the order frames reach them. False with `error` set when an
// output cannot be opened or this build cannot write it; nothing is then left behind. `audio` (null without
// audio) is the window the render loop reads ahead: it holds the audio to at least the end of the frame written.
bool openSinks(const OutputRequest& request, const PcmAudio* audio, EffectChain& chain,
               std::vector<std::unique_ptr<FrameSink>>* sinks, std::string* error);
