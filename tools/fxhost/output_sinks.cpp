/*
 * Turns one output request into a list of frame sinks and carries them through the same three
 * stages: open, one write per frame, then finish. openSinks constructs the sinks the request asks
 * for and opens them in that order, stopping at the first failure. PNG frames and video hand over
 * each frame as it arrives, whereas the contact sheet and the saved preset only produce their file
 * in finish. The file outputs share prepareOutputName, which settles refusals before any
 * rendering. Some sinks keep references to the request and the effect chain, so both must outlive
 * the sinks.
 */
#include "tools/fxhost/output_sinks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "tools/fxhost/contact_sheet.h"
#include "tools/fxhost/platform.h"
#include "tools/refhost/effect_chain.h"
#include "tools/refhost/png_writer.h"
#include "tools/refhost/preset_chain.h"
#if FX_HAVE_FFMPEG
#include "tools/fxhost/ffmpeg/video_writer.h"
#endif
#if FX_HAVE_SDL2
#include "tools/fxhost/sdl/preview_window.h"
#endif

namespace {

// An output's name is free to write: not a folder, not a file that may not be replaced, in a folder that exists
// (made here when missing).
bool prepareOutputName(const std::string& path, Overwrite overwrite, std::string* error) {
    // Checked before the overwrite rule, so a folder is refused even when overwriting is allowed.
    if (folderExists(path)) {
        *error = path + ": is a folder; name a file to write";
        return false;
    }
    if (overwrite == Overwrite::Refuse && pathExists(path)) {
        *error = path + ": exists already; -y overwrites it";
        return false;
    }
    // Reached only after both refusals, so a rejected name causes neither this cleanup nor a new
    // folder.
    removeAbandonedTemporaries(path);
    const std::string folder = folderOfPath(path);
    // The error_code overload reports a failure here instead of throwing, which lets it come back
    // as text through error.
    std::error_code failure;
    if (!folder.empty() && !folderExists(folder) && !std::filesystem::create_directories(folder, failure)) {
        *error = path + ": cannot make the folder " + folder + ": " + failure.message();
        return false;
    }
    return true;
}

// PNG frames named by a pattern, or a single picture when the render is one frame named without a number.
class PngFramesSink : public FrameSink {
public:
    PngFramesSink(const OutputTarget& target, int width, int height, int frames, Overwrite overwrite)
        : target_(target), names_(target.path), png_(true), width_(width), height_(height), frames_(frames),
          overwrite_(overwrite) {}

    bool open(std::string* error) override {
        if (target_.kind == OutputKind::Picture) return prepareOutputName(target_.path, overwrite_, error);
        // Frames count from 0, so the last number is frames_ - 1: a render of 1000 frames is
        // checked with 999, the highest number it can need.
        if (!names_.fits(frames_ - 1)) {
            *error = target_.path + ": the frame names would be too long; shorten the number's width";
            return false;
        }
        // Taken before the first write, while the list can still hold nothing but an earlier
        // render's frames; finish relies on that.
        earlierFrames_ = names_.existingFrames();
        if (overwrite_ == Overwrite::Refuse && !earlierFrames_.empty()) {
            *error = target_.path + ": frames of this pattern exist already (" + names_(earlierFrames_[0]) +
                     "); -y replaces them";
            return false;
        }
        // Only frame 0 goes through the name check here. Later frames depend on the pattern check
        // above and on overwrite_ being handed to the PNG writer with each write.
        return prepareOutputName(names_(0), overwrite_, error);
    }

    SinkStatus write(int frame, const int* pixels, std::string* error) override {
        const std::string name = target_.kind == OutputKind::Picture ? target_.path : names_(frame);
        return png_.write(name, pixels, width_, height_, overwrite_, error) ? SinkStatus::Written : SinkStatus::Failed;
    }

    // Frames left from a longer render of the same pattern would pass for part of this one.
    bool finish(int frames, std::string* error) override {
        if (target_.kind == OutputKind::Picture) return true;
        for (const int frame : earlierFrames_) {
            // The lower frames carry names this render has used itself, so they stay. With frames
            // 0 to 99 on disk and 60 passed in, 60 to 99 are removed. A file that has vanished
            // since open also makes std::remove fail, and so finish.
            if (frame >= frames && std::remove(names_(frame)) != 0) {
                *error = std::string(names_(frame)) + ": cannot remove this frame of an earlier render";
                return false;
            }
        }
        return true;
    }

private:
    OutputTarget target_;
    FrameNames names_;
    PngWriter png_;
    int width_, height_, frames_;
    Overwrite overwrite_;
    // Stays empty under Overwrite::Refuse, because open fails if it finds any; finish then has
    // nothing to remove.
    std::vector<int> earlierFrames_;
};

class ContactSheetSink : public FrameSink {
public:
    ContactSheetSink(const OutputRequest& request)
        : path_(request.sheetPath), overwrite_(request.overwrite),
          sheet_(request.width, request.height, request.frames, request.sheetTiles, 4, request.rate) {}

    bool open(std::string* error) override { return prepareOutputName(path_, overwrite_, error); }

    SinkStatus write(int frame, const int* pixels, std::string*) override {
        // Frames the sheet has no use for are skipped but still count as Written, so the render
        // goes on.
        if (sheet_.wants(frame)) sheet_.add(frame, pixels);
        return SinkStatus::Written;
    }

    bool finish(int, std::string* error) override {
        return PngWriter().write(path_, sheet_.pixels().data(), sheet_.width(), sheet_.height(), overwrite_, error);
    }

private:
    std::string path_;
    Overwrite overwrite_;
    ContactSheet sheet_;
};

// Ignores the pictures and reads the chain only in finish. It holds a reference, not a copy, which
// is how changes made to the chain during the render reach the preset.
class SavedPresetSink : public FrameSink {
public:
    SavedPresetSink(const std::string& path, Overwrite overwrite, EffectChain& chain)
        : path_(path), overwrite_(overwrite), chain_(chain) {}

    bool open(std::string* error) override { return prepareOutputName(path_, overwrite_, error); }
    SinkStatus write(int, const int*, std::string*) override { return SinkStatus::Written; }

    // The settings after the last frame, as the chain holds them then.
    bool finish(int, std::string* error) override {
        const std::string text = chainAsPreset(chain_);
        return writeFileReplacing(path_, text.data(), text.size(), overwrite_, error);
    }

private:
    std::string path_;
    Overwrite overwrite_;
    EffectChain& chain_;
};

#if FX_HAVE_FFMPEG
class VideoSink : public FrameSink {
public:
    VideoSink(const OutputRequest& request, const PcmAudio* audio) : request_(request), audio_(audio) {}

    bool open(std::string* error) override {
        VideoSettings settings;
        settings.encoder = request_.encoder;
        settings.crf = request_.crf;
        settings.bitrate = request_.bitrate;
        settings.pixelFormat = request_.pixelFormat;
        settings.preset = request_.encoderPreset;
        settings.audioCodec = request_.audioCodec;
        settings.muxer = request_.muxer;
        settings.overwrite = request_.overwrite;
        const std::string& path = request_.target.path;
        // The standard stream has no file name to prepare, so the check is skipped for it. For a
        // real path, a refused name ends the expression before the encoder is opened, leaving the
        // refusal's message in error.
        return (path == kStandardStream || prepareOutputName(path, request_.overwrite, error)) &&
               video_.open(path, request_.width, request_.height, request_.rate, audio_, settings, error);
    }
    SinkStatus write(int, const int* pixels, std::string* error) override {
        return video_.writeFrame(pixels, error) ? SinkStatus::Written : SinkStatus::Failed;
    }
    bool finish(int, std::string* error) override { return video_.finish(error); }
    std::string note() const override { return " (" + video_.encoderName() + ")"; }

private:
    const OutputRequest& request_;
    const PcmAudio* audio_;
    VideoWriter video_;
};
#endif

#if FX_HAVE_SDL2
class PreviewSink : public FrameSink {
public:
    // With nothing but the window to feed, frames are shown at their own pace rather than as fast as made.
    PreviewSink(const OutputRequest& request, const PcmAudio* audio)
        : request_(request), audio_(audio),
          realTime_(request.outPath.empty() && request.sheetPath.empty()) {}

    bool open(std::string* error) override {
        if (!window_.open(request_.width, request_.height, error)) return false;
        // Missing sound is a warning, not a failure, so the preview still opens.
        if (realTime_ && audio_ != nullptr && !window_.openAudio(audio_->sampleRate)) {
            std::fprintf(stderr, "fxhost: no sound device; the preview is silent\n");
        }
        // Zero point for the deadlines of all frames in write.
        started_ = std::chrono::steady_clock::now();
        return true;
    }

    SinkStatus write(int frame, const int* pixels, std::string*) override {
        if (realTime_ && audio_ != nullptr) {
            // The sound runs ahead of the pictures by what the render has read, so the device never starves.
            window_.queueAudio(*audio_, queued_, audio_->end());
            // queued_ marks how far the sound has been handed over, so no stretch is sent twice.
            // If it is 4800 and end() is 6400, this call passes 4800 to 6400 and the next starts
            // at 6400. std::max keeps the mark from moving back.
            queued_ = std::max(queued_, audio_->end());
        }
        // Tested before the sleep, so a stop takes effect without waiting out the frame's time.
        if (window_.show(pixels) == PreviewWindow::Action::Stop) return SinkStatus::Stop;
        // Each deadline is measured from started_, not from the previous frame, so small delays do
        // not add up. At 25 frames a second, frame 24 is held until one second after the start. A
        // deadline already past returns at once, letting a late preview catch up.
        if (realTime_) std::this_thread::sleep_until(started_ + std::chrono::duration<double>(request_.rate.timeOf(frame + 1)));
        return SinkStatus::Written;
    }
    bool finish(int, std::string*) override { return true; }

private:
    const OutputRequest& request_;
    const PcmAudio* audio_;
    size_t queued_ = 0;
    PreviewWindow window_;
    bool realTime_;
    std::chrono::steady_clock::time_point started_;
};
#endif

}  // namespace

bool openSinks(const OutputRequest& request, const PcmAudio* audio, EffectChain& chain,
               std::vector<std::unique_ptr<FrameSink>>* sinks, std::string* error) {
    static_cast<void>(audio);  // for the builds without video and preview
    if (!request.outPath.empty()) {
        const OutputKind kind = request.target.kind;
        if (kind == OutputKind::PngFrames || kind == OutputKind::Picture) {
            sinks->push_back(std::make_unique<PngFramesSink>(request.target, request.width, request.height,
                                                             request.frames, request.overwrite));
        } else {
#if FX_HAVE_FFMPEG
            sinks->push_back(std::make_unique<VideoSink>(request, audio));
#else
            *error = request.outPath + ": this build writes PNG frames only";
            return false;
#endif
        }
    }
    if (!request.sheetPath.empty()) sinks->push_back(std::make_unique<ContactSheetSink>(request));
    if (request.preview) {
#if FX_HAVE_SDL2
        sinks->push_back(std::make_unique<PreviewSink>(request, audio));
#else
        *error = "--preview: this build has no preview window (SDL2 was not found)";
        return false;
#endif
    }
    if (!request.savePresetPath.empty()) {
        sinks->push_back(std::make_unique<SavedPresetSink>(request.savePresetPath, request.overwrite, chain));
    }
    // Opening waits until the whole list is built, so an option this build lacks is reported
    // before any folder is made or window shown. The loop covers everything in the vector, so it
    // should arrive empty. On failure the sinks stay in it, those before the failing one already
    // open.
    for (const std::unique_ptr<FrameSink>& sink : *sinks) {
        if (!sink->open(error)) return false;
    }
    return true;
}
