// Decoding a 640 × 480 clip frame by frame, as the player plays it, beside copying one 24-bit frame of that
// size. The clips are made with the ffmpeg command-line tool when the program starts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aviplayer/ffmpeg/ffmpeg_video_library.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 50;

std::string makeClip(const std::string& name, const std::string& options) {
    const std::string path = (std::filesystem::temp_directory_path() / ("video-library-bench-" + name)).string();
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v " +
        std::to_string(kFrames) + " " + options + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

void copyFrame(benchmark::State& state) {
    const size_t bytes = size_t{kWidth} * kHeight * 3;
    std::vector<uint8_t> source(bytes, 1), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(copyFrame);

void decodeClip(benchmark::State& state, const std::string& name, const std::string& options) {
    const std::string path = makeClip(name, options);
    auto library = createFfmpegVideoLibrary();
    BitmapInfoHeader wanted{};
    wanted.size = sizeof(wanted);
    wanted.width = kWidth;
    wanted.height = kHeight;
    wanted.planes = 1;
    wanted.bitCount = 24;
    if (path.empty() || library->openFile(path.c_str()) != 0 || !library->openVideoStream() ||
        !library->openDecoder(&wanted)) {
        state.SkipWithError("cannot open the clip");
        return;
    }
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(library->decodeFrame(index));
        index = (index + 1) % kFrames;  // looping back seeks to the start, as the player does
    }
    library.reset();
    std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(decodeClip, raw24BottomUp, "raw24up.avi",
                  "-vf vflip -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1");
BENCHMARK_CAPTURE(decodeClip, raw24TopDown, "raw24down.avi", "-c:v rawvideo -pix_fmt bgr24");
BENCHMARK_CAPTURE(decodeClip, mjpeg, "mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj420p");
BENCHMARK_CAPTURE(decodeClip, mpeg4, "mpeg4.avi", "-c:v mpeg4 -g 25");

}  // namespace
