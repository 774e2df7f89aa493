// Libraries whose calls take turns: what each call answers is the wrapped library's answer, and no two calls,
// on any thread, through any of the wrapped libraries, run at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "aviplayer/serialized_video_library.h"

namespace {

// Answers every call with values derived from its arguments and notes, across all its objects, whether a call
// ever began while another was still running; each call lasts long enough for another thread to try.
class OverlapCountingLibrary final : public VideoLibrary {
public:
    explicit OverlapCountingLibrary(std::atomic<int>& overlaps) : overlaps_(overlaps) {}
    ~OverlapCountingLibrary() override { enter(); }

    int openFile(const char* path) override { return enter(), static_cast<int>(std::string(path).size()); }
    std::string errorText(int code) override { return enter(), "error " + std::to_string(code); }
    int32_t fileLengthFrames() override { return enter(), 41; }
    bool openVideoStream() override { return enter(), true; }
    bool readStreamInfo(uint32_t* codec) override { return enter(), *codec = 0x64697663, true; }
    int32_t sampleToTimeMs(int32_t sample) override { return enter(), sample * 40; }
    int32_t streamStart() override { return enter(), 3; }
    bool readFormatSize(int32_t position, int32_t* size) override { return enter(), *size = position + 40, true; }
    bool readFormat(int32_t position, void* buffer, int32_t size) override {
        return enter(), static_cast<char*>(buffer)[0] = static_cast<char>(position), size > 0;
    }
    bool openDecoder(const BitmapInfoHeader* wanted) override { return enter(), wanted != nullptr; }
    const uint8_t* decodeFrame(int32_t index) override { return enter(), &frameBytes_[index % 2]; }
    DirectDecode decodeFrameInto(int32_t index, const FramePixels& target) override {
        enter();
        target.pixels[0] = static_cast<uint32_t>(index);
        return DirectDecode::Decoded;
    }
    void close() override { enter(); }

private:
    void enter() {
        static std::atomic<int> running{0};
        if (running.fetch_add(1) != 0) {
            ++overlaps_;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        running.fetch_sub(1);
    }

    std::atomic<int>& overlaps_;
    const uint8_t frameBytes_[2] = {7, 9};
};

// Every operation once, each answer checked against the wrapped library's.
void callEverything(VideoLibrary& library) {
    EXPECT_EQ(library.openFile("clip.avi"), 8);
    EXPECT_EQ(library.errorText(5), "error 5");
    EXPECT_EQ(library.fileLengthFrames(), 41);
    EXPECT_TRUE(library.openVideoStream());
    uint32_t codec = 0;
    EXPECT_TRUE(library.readStreamInfo(&codec));
    EXPECT_EQ(codec, 0x64697663u);
    EXPECT_EQ(library.sampleToTimeMs(3), 120);
    EXPECT_EQ(library.streamStart(), 3);
    int32_t size = 0;
    EXPECT_TRUE(library.readFormatSize(2, &size));
    EXPECT_EQ(size, 42);
    char format[4] = {};
    EXPECT_TRUE(library.readFormat(6, format, sizeof format));
    EXPECT_EQ(format[0], 6);
    BitmapInfoHeader wanted{};
    EXPECT_TRUE(library.openDecoder(&wanted));
    EXPECT_FALSE(library.openDecoder(nullptr));
    const uint8_t* frame = library.decodeFrame(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(*frame, 9);
    uint32_t pixel = 0;
    EXPECT_EQ(library.decodeFrameInto(12, FramePixels{&pixel, 1, 1}), DirectDecode::Decoded);
    EXPECT_EQ(pixel, 12u);
    library.close();
}

TEST(SerializedLibrary, CallsFromManyThreadsThroughManyLibrariesNeverOverlap) {
    // A player and its clip worker, twice over, each library made and stopped on its own thread as well.
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&overlaps] {
            for (int library = 0; library < 5; ++library) {
                auto serialized = createSerializedVideoLibrary(std::make_unique<OverlapCountingLibrary>(overlaps));
                callEverything(*serialized);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
