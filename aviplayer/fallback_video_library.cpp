#include "aviplayer/fallback_video_library.h"

#include <new>
#include <string>

namespace {

class FallbackVideoLibrary final : public VideoLibrary {
public:
    FallbackVideoLibrary(std::unique_ptr<VideoLibrary> preferred, std::unique_ptr<VideoLibrary> builtIn)
        : preferred_(std::move(preferred)), builtIn_(std::move(builtIn)), active_(preferred_.get()) {}
    ~FallbackVideoLibrary() override { close(); }

    int openFile(const char* path) override {
        close();
        const int error = preferred_->openFile(path);
        if (error == 0) {
            path_ = path;
            return 0;
        }
        if (builtIn_ && builtIn_->openFile(path) == 0) {
            active_ = builtIn_.get();
            return 0;
        }
        if (builtIn_) builtIn_->close();
        return error;
    }
    // Only the preferred library's codes leave openFile.
    std::string errorText(int code) override { return preferred_->errorText(code); }
    int32_t fileLengthFrames() override { return active_->fileLengthFrames(); }
    bool openVideoStream() override { return active_->openVideoStream(); }
    bool readStreamInfo(uint32_t* codec) override { return active_->readStreamInfo(codec); }
    int32_t sampleToTimeMs(int32_t sample) override { return active_->sampleToTimeMs(sample); }
    int32_t streamStart() override { return active_->streamStart(); }
    bool readFormatSize(int32_t position, int32_t* size) override {
        return active_->readFormatSize(position, size);
    }
    bool readFormat(int32_t position, void* buffer, int32_t size) override {
        return active_->readFormat(position, buffer, size);
    }

    bool openDecoder(const BitmapInfoHeader* wanted) override {
        if (active_->openDecoder(wanted)) return true;
        if (active_ != preferred_.get() || !builtIn_ || path_.empty()) return false;
        // The player asks for its own format first and then for the library's default: the built-in library
        // takes over only once the preferred one has refused both, and is then asked the same way.
        if (wanted) {
            firstWanted_ = *wanted;
            hasFirstWanted_ = true;
            return false;
        }
        if (builtIn_->openFile(path_.c_str()) != 0 || !builtIn_->openVideoStream() ||
            !((hasFirstWanted_ && builtIn_->openDecoder(&firstWanted_)) || builtIn_->openDecoder(nullptr))) {
            builtIn_->close();
            return false;
        }
        preferred_->close();
        active_ = builtIn_.get();
        return true;
    }

    const uint8_t* decodeFrame(int32_t index) override { return active_->decodeFrame(index); }
    DirectDecode decodeFrameInto(int32_t index, const FramePixels& target) override {
        return active_->decodeFrameInto(index, target);
    }
    // Only once the built-in library plays the clip: the preferred one holds nothing open then.
    bool decodesOnAnyThread() override { return active_ == builtIn_.get() && builtIn_->decodesOnAnyThread(); }

    void close() override {
        preferred_->close();
        if (builtIn_) builtIn_->close();
        active_ = preferred_.get();
        path_.clear();
        hasFirstWanted_ = false;
    }

private:
    std::unique_ptr<VideoLibrary> preferred_;
    std::unique_ptr<VideoLibrary> builtIn_;
    VideoLibrary* active_;
    std::string path_;  // of the file the preferred library has open
    BitmapInfoHeader firstWanted_{};  // the format the player asked the preferred library for first
    bool hasFirstWanted_ = false;
};

}  // namespace

std::unique_ptr<VideoLibrary> createFallbackVideoLibrary(std::unique_ptr<VideoLibrary> preferred,
                                                         std::unique_ptr<VideoLibrary> builtIn) {
    if (!preferred) return nullptr;
    return std::unique_ptr<VideoLibrary>(new (std::nothrow) FallbackVideoLibrary(std::move(preferred),
                                                                                  std::move(builtIn)));
}
