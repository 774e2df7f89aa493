// Decoding clips frame by frame, as the player plays them, beside copying one 24-bit frame of the same size: at
// 640 × 480 and, for raw clips, at 1920 × 1080 (where a frame's memory is 6 MB). Besides the mean, each decoding
// benchmark reports the median and the slowest call once the clip has played through once (CPU time of the
// calling thread, page faults included) and their ratio, and the slowest call of the first pass. The clips are made with the ffmpeg command-line tool when the program starts.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aviplayer/ffmpeg/ffmpeg_video_library.h"

namespace {

constexpr int kFrames = 50;
constexpr int kHdFrames = 24;  // a raw one takes 6 MB a frame

struct ClipSize {
    int width;
    int height;
    int frames;
};

constexpr ClipSize kVga{640, 480, kFrames};
constexpr ClipSize kHd{1920, 1080, kHdFrames};

std::string makeClip(const std::string& name, const ClipSize& size, const std::string& options) {
    const std::string path = (std::filesystem::temp_directory_path() / ("video-library-bench-" + name)).string();
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" +
                                std::to_string(size.width) + "x" + std::to_string(size.height) +
                                ":rate=25 -frames:v " + std::to_string(size.frames) + " " + options + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void copyFrame(benchmark::State& state, ClipSize size) {
    const size_t bytes = size_t{3} * size.width * size.height;
    std::vector<uint8_t> source(bytes, 1), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK_CAPTURE(copyFrame, vga, kVga);
BENCHMARK_CAPTURE(copyFrame, hd, kHd)->Unit(benchmark::kMillisecond);

void decodeClip(benchmark::State& state, const std::string& name, ClipSize size, const std::string& options) {
    const std::string path = makeClip(name, size, options);
    auto library = createFfmpegStepwiseLibrary();
    BitmapInfoHeader wanted{};
    wanted.size = sizeof(wanted);
    wanted.width = size.width;
    wanted.height = size.height;
    wanted.planes = 1;
    wanted.bitCount = 24;
    if (path.empty() || library->openFile(path.c_str()) != 0 || !library->openVideoStream() ||
        !library->openDecoder(&wanted)) {
        state.SkipWithError("cannot open the clip");
        return;
    }
    std::vector<double> calls;
    double firstPassWorst = 0;
    int index = 0;
    bool firstPass = true;
    for (auto _ : state) {
        const double start = threadSeconds();
        benchmark::DoNotOptimize(library->decodeFrame(index));
        const double call = threadSeconds() - start;
        if (firstPass) {
            firstPassWorst = std::max(firstPassWorst, call);
        } else {
            calls.push_back(call);
        }
        index = (index + 1) % size.frames;  // looping back seeks to the start, as the player does
        firstPass = firstPass && index != 0;
    }
    state.counters["first_pass_worst_ms"] = firstPassWorst * 1e3;
    if (!calls.empty()) {
        std::sort(calls.begin(), calls.end());
        const double median = calls[calls.size() / 2], worst = calls.back();
        state.counters["median_ms"] = median * 1e3;
        state.counters["worst_ms"] = worst * 1e3;
        state.counters["worst_per_median"] = worst / median;
    }
    library.reset();
    std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(decodeClip, raw24BottomUp, "raw24up.avi", kVga,
                  "-vf vflip -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1");
BENCHMARK_CAPTURE(decodeClip, raw24TopDown, "raw24down.avi", kVga, "-c:v rawvideo -pix_fmt bgr24");
// Palettised frames come by the walk over the chunks as stored, which finds their palette changes.
BENCHMARK_CAPTURE(decodeClip, raw8, "raw8.avi", kVga, "-c:v rawvideo -pix_fmt pal8");
BENCHMARK_CAPTURE(decodeClip, mjpeg, "mjpeg.avi", kVga, "-c:v mjpeg -pix_fmt yuvj420p");
BENCHMARK_CAPTURE(decodeClip, mpeg4, "mpeg4.avi", kVga, "-c:v mpeg4 -g 25");
BENCHMARK_CAPTURE(decodeClip, hdRaw24BottomUp, "hd-raw24up.avi", kHd,
                  "-vf vflip -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1")
    ->Unit(benchmark::kMillisecond);

}  // namespace
