#include "aviplayer/fallback_video_library.h"

#include <new>

namespace {

class FallbackVideoLibrary final : public VideoLibrary {
public:
    FallbackVideoLibrary(std::unique_ptr<VideoLibrary> preferred, std::unique_ptr<VideoLibrary> builtIn)
        : preferred_(std::move(preferred)), builtIn_(std::move(builtIn)), active_(preferred_.get()) {}
    ~FallbackVideoLibrary() override { close(); }

    bool open(const char* path, ClipFacts& facts, OpenFailure& failure) override {
        close();
        if (preferred_->open(path, facts, failure)) return true;
        const bool fileRefused = failure.step == OpenStep::File;
        if (!builtIn_ || !(fileRefused || failure.step == OpenStep::Decoder)) return false;
        ClipFacts builtInFacts;
        OpenFailure builtInFailure;
        if (!builtIn_->open(path, builtInFacts, builtInFailure)) {
            // A file the built-in library reads is its clip from then on, and so is the step it fails at; the
            // decoder is all it stands in for otherwise.
            if (fileRefused && builtInFailure.step != OpenStep::File) failure = builtInFailure;
            return false;
        }
        // In for the decoder only, the built-in library plays the clip as the preferred one read it.
        if (fileRefused) facts = builtInFacts;
        active_ = builtIn_.get();
        return true;
    }

    bool decode(int32_t index, Picture& picture) override { return active_->decode(index, picture); }
    // Only once the built-in library plays the clip: the preferred one holds nothing open then.
    bool decodesOnAnyThread() override { return active_ == builtIn_.get() && builtIn_->decodesOnAnyThread(); }

    void close() override {
        preferred_->close();
        if (builtIn_) builtIn_->close();
        active_ = preferred_.get();
    }

private:
    std::unique_ptr<VideoLibrary> preferred_;
    std::unique_ptr<VideoLibrary> builtIn_;
    VideoLibrary* active_;
};

}  // namespace

std::unique_ptr<VideoLibrary> createFallbackVideoLibrary(std::unique_ptr<VideoLibrary> preferred,
                                                         std::unique_ptr<VideoLibrary> builtIn) {
    if (!preferred) return nullptr;
    return std::unique_ptr<VideoLibrary>(new (std::nothrow) FallbackVideoLibrary(std::move(preferred),
                                                                                  std::move(builtIn)));
}
