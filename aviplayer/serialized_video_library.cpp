/*
 * Forwards calls to the wrapped library from inside inTurn, which holds one process-wide mutex for
 * the length of that call; decodesOnAnyThread alone goes straight through. The wrapper owns the
 * library and destroys it under the same mutex. A turn covers a single call, not a sequence:
 * between two calls on one wrapper, a call on another may run.
 */
#include "aviplayer/serialized_video_library.h"

#include <mutex>
#include <new>
#include <string>

namespace {

// The mutex is not recursive: library code that called back into a wrapper on the same thread
// during its turn would block on itself.
std::mutex& libraryCallTurn() {
    static std::mutex turn;
    return turn;
}

class SerializedVideoLibrary final : public VideoLibrary {
public:
    explicit SerializedVideoLibrary(std::unique_ptr<VideoLibrary> library) : library_(std::move(library)) {}
    // Stopping the library releases what it holds, through the same shared state.
    ~SerializedVideoLibrary() override {
        // The reset must happen in this body: left to the member's own destruction, the library
        // would go after the lock was released.
        std::lock_guard<std::mutex> hold(libraryCallTurn());
        library_.reset();
    }

    int openFile(const char* path) override { return inTurn([&] { return library_->openFile(path); }); }
    std::string errorText(int code) override { return inTurn([&] { return library_->errorText(code); }); }
    int32_t fileLengthFrames() override { return inTurn([&] { return library_->fileLengthFrames(); }); }
    bool openVideoStream() override { return inTurn([&] { return library_->openVideoStream(); }); }
    bool readStreamInfo(uint32_t* codec) override { return inTurn([&] { return library_->readStreamInfo(codec); }); }
    int32_t sampleToTimeMs(int32_t sample) override {
        return inTurn([&] { return library_->sampleToTimeMs(sample); });
    }
    int32_t streamStart() override { return inTurn([&] { return library_->streamStart(); }); }
    bool readFormatSize(int32_t position, int32_t* size) override {
        return inTurn([&] { return library_->readFormatSize(position, size); });
    }
    bool readFormat(int32_t position, void* buffer, int32_t size) override {
        return inTurn([&] { return library_->readFormat(position, buffer, size); });
    }
    bool openDecoder(const BitmapInfoHeader* wanted) override {
        return inTurn([&] { return library_->openDecoder(wanted); });
    }
    // The turn ends before the caller reads through the returned pointer; only the decoding is
    // covered.
    const uint8_t* decodeFrame(int32_t index) override { return inTurn([&] { return library_->decodeFrame(index); }); }
    DirectDecode decodeFrameInto(int32_t index, const FramePixels& target) override {
        return inTurn([&] { return library_->decodeFrameInto(index, target); });
    }
    bool decodesOnAnyThread() override { return library_->decodesOnAnyThread(); }
    void close() override { inTurn([&] { library_->close(); }); }

private:
    template <typename Call>
    static auto inTurn(Call call) -> decltype(call()) {
        // The result is formed before the lock is released, and the lock is released also when the
        // call throws. The deduced return type lets close, which returns nothing, pass through
        // here too.
        std::lock_guard<std::mutex> hold(libraryCallTurn());
        return call();
    }

    std::unique_ptr<VideoLibrary> library_;
};

}  // namespace

std::unique_ptr<VideoLibrary> createSerializedVideoLibrary(std::unique_ptr<VideoLibrary> library) {
    if (!library) return nullptr;
    // A failed allocation gives null instead of throwing.
    return std::unique_ptr<VideoLibrary>(new (std::nothrow) SerializedVideoLibrary(std::move(library)));
}
