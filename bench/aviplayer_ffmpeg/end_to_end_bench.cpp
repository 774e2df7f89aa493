// The player end to end through OrbAviPlayer.ape, one render call per frame into a 1920 × 1080 host frame, beside
// the ffmpeg command-line tool decoding the same clip to 32-bit RGB at the host's size (nearest neighbour), on one
// thread, and a memcpy of one host frame. Clips: 320 × 240 MPEG-4, and 1920 × 1080 raw, MJPEG, MPEG-4 and H.264,
// each drawn unkeyed (Replace) and keyed (both luma keys, the chroma key, adjustable blend). All figures are CPU
// time of one thread per frame; the tool's start-up is taken out by running it over two lengths of the clip and
// dividing the difference. A clip-change benchmark plays folders of short clips with an automatic change after
// every pass, one call every 1/60 s as a show makes them (the player opens the next clip between calls), and
// reports the worst render call against the median one; a steady-playback benchmark plays such a folder at the
// clips' own rate and reports the 99th percentile call against the median one, in wall time; a two-layer
// benchmark plays the H.264 clip in two instances, each call a new frame, in wall time per host frame. The clips
// are made with the ffmpeg command-line tool when the program starts; repetitions run interleaved, so the ratios
// come from one run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "bench/aviplayer/keyed_settings.h"
#include "tools/refhost/loaded_module.h"

namespace {

constexpr int kHostWidth = 1920;
constexpr int kHostHeight = 1080;

struct ClipKind {
    const char* name;
    const char* size;
    const char* codec;  // the tool's encoder options
    int frames;
    const char* pattern = "testsrc";  // of the clip played; busier pictures take longer to decode
};

// Full-HD clips are short: a raw one takes 6 MB a frame.
const ClipKind kClips[] = {
    {"small_mpeg4", "320x240", "-c:v mpeg4 -g 25", 250},
    {"hd_raw", "1920x1080", "-c:v rawvideo -pix_fmt bgr24", 24},
    {"hd_mjpeg", "1920x1080", "-c:v mjpeg -q:v 4", 48},
    {"hd_mpeg4", "1920x1080", "-c:v mpeg4 -q:v 4 -g 25", 48},
    {"hd_h264", "1920x1080", "-c:v libx264 -pix_fmt yuv420p -g 25", 48, "mandelbrot"},
    {"vga_raw", "640x480", "-c:v rawvideo -pix_fmt bgr24", 24},
    {"vga_mjpeg", "640x480", "-c:v mjpeg -q:v 4", 24},
    {"vga_mpeg4", "640x480", "-c:v mpeg4 -q:v 4 -g 25", 24},
};
// Clips in each change folder: one playing pass each, then the next.
constexpr int kChangeClips = 3;
constexpr int kChangeClipFrames = 8;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string makeClip(const std::string& path, const ClipKind& kind, int frames, const char* pattern) {
    return "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + std::string(pattern) +
           "=size=" + kind.size + ":rate=25 -frames:v " + std::to_string(frames) + " " + kind.codec + " '" + path +
           "'";
}

// One folder per clip kind holding clip.avi (for playing), and one per kind with kChangeClips short clips.
class ClipFolders {
public:
    ClipFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "player-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        root_ = pattern + "/";
        const char* patterns[kChangeClips] = {"testsrc", "testsrc2", "smptebars"};
        for (const ClipKind& kind : kClips) {
            std::filesystem::create_directories(playFolder(kind));
            std::filesystem::create_directories(changeFolder(kind));
            bool made = run(makeClip(playFolder(kind) + "clip.avi", kind, kind.frames, kind.pattern));
            for (int i = 0; i < kChangeClips && made; ++i) {
                made = run(makeClip(changeFolder(kind) + char('a' + i) + ".avi", kind, kChangeClipFrames,
                                    patterns[i]));
            }
            if (!made) {
                std::filesystem::remove_all(root_);
                root_.clear();
                return;
            }
        }
    }
    ~ClipFolders() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    bool ready() const { return !root_.empty(); }
    std::string playFolder(const ClipKind& kind) const { return root_ + kind.name + "/"; }
    std::string changeFolder(const ClipKind& kind) const { return root_ + kind.name + "-change/"; }

private:
    std::string root_;
};

const ClipFolders& clipFolders() {
    static const ClipFolders folders;
    return folders;
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double childSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

enum class Drawing { Replace, Keyed };

AviPlayerSettings playerSettings(const std::string& folder, const char* clip, Drawing drawing) {
    AviPlayerSettings settings = defaultPlayerSettings();
    setTextField(settings.clipFolder, folder.c_str(), folder.size());
    setTextField(settings.clipName, clip, std::strlen(clip));
    settings.enabled = 1;
    settings.speed = 110;  // a new frame on every render call
    if (drawing == Drawing::Keyed) keyAllAdjustable(settings);
    return settings;
}

class Player {
public:
    explicit Player(benchmark::State& state) {
        std::string error;
        module_ = EffectModule::load(std::string(FX_MODULE_DIR) + "/OrbAviPlayer.ape", &error);
        if (!module_ || !clipFolders().ready()) {
            state.SkipWithError(module_ ? "cannot make the clips" : error.c_str());
            return;
        }
        effect_ = module_->create();
    }
    bool ready() const { return effect_ != nullptr; }
    void load(const AviPlayerSettings& settings) {
        std::vector<unsigned char> block(kSettingsBytes);
        std::memcpy(block.data(), &settings, kSettingsBytes);
        effect_->loadSettings(block);
    }
    void render() {
        effect_->renderFrame(audio_, 0, frame_.data(), frameOut_.data(), kHostWidth, kHostHeight);
        benchmark::DoNotOptimize(frame_.data());
    }

private:
    std::unique_ptr<EffectModule> module_;
    std::unique_ptr<HostedEffect> effect_;
    std::vector<int> frame_ = std::vector<int>(size_t{kHostWidth} * kHostHeight, 0x00406080);
    std::vector<int> frameOut_ = std::vector<int>(frame_.size());
    char audio_[kAudioDataBytes] = {};
};

void copyHostFrame(benchmark::State& state) {
    std::vector<int> source(size_t{kHostWidth} * kHostHeight, 1), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(int));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(copyHostFrame)->Unit(benchmark::kMillisecond);

// CPU time of the render thread per call: each call decodes the clip's next frame and draws it over the host frame.
void playThroughModule(benchmark::State& state, const ClipKind& kind, Drawing drawing) {
    Player player(state);
    if (!player.ready()) return;
    player.load(playerSettings(clipFolders().playFolder(kind), "clip.avi", drawing));
    player.render();  // opens the clip
    for (auto _ : state) player.render();
}

// The tool decoding the clip to 32-bit RGB at the host's size on one thread. Each iteration runs it over the first
// quarter of the clip and over kToolFrames frames (passing through the clip repeatedly); the difference in CPU
// time, per frame, is the manual time.
constexpr int kToolFrames = 240;

void ffmpegToRgb(benchmark::State& state, const ClipKind& kind) {
    if (!clipFolders().ready()) {
        state.SkipWithError("cannot make the clips");
        return;
    }
    const int shortRun = kind.frames / 4;
    const int passes = (kToolFrames + kind.frames - 1) / kind.frames;
    const auto command = [&](int frames) {
        return "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -filter_threads 1 -stream_loop " +
               std::to_string(passes - 1) + " -i '" + clipFolders().playFolder(kind) + "clip.avi' -frames:v " +
               std::to_string(frames) + " -vf scale=1920:1080:flags=neighbor,format=bgra -f null -";
    };
    for (auto _ : state) {
        const double start = childSeconds();
        const bool shortDone = run(command(shortRun));
        const double middle = childSeconds();
        const bool longDone = run(command(kToolFrames));
        const double end = childSeconds();
        if (!shortDone || !longDone) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(std::max(0.0, (end - middle) - (middle - start)) / (kToolFrames - shortRun));
    }
}

// The change folder of `kind` from a.avi on, a change after every pass in "next" order, a new frame every call.
AviPlayerSettings changeAfterEveryPass(const ClipKind& kind) {
    AviPlayerSettings settings = playerSettings(clipFolders().changeFolder(kind), "a.avi", Drawing::Replace);
    settings.autoChange = 1;
    settings.changeByLoops = 1;
    settings.changeEvery = 1;
    settings.orderNext = 1;
    return settings;
}

// Every render call of a few passes through a folder of short clips, changing clip after each pass in "next"
// order, the calls 1/60 s apart. Each call shows the next frame, so a pass is kChangeClipFrames calls, one more
// shows the first frame again (counting the loop), and the call after it changes clip. Counters: the median call,
// the worst call at a change, the worst call of all (a clip's return to its start seeks, for one), and their
// ratios to the median. The first call (the first clip's opening) is left out: it is no change.
void changeClips(benchmark::State& state, const ClipKind& kind) {
    Player player(state);
    if (!player.ready()) return;
    const AviPlayerSettings settings = changeAfterEveryPass(kind);
    std::vector<double> calls, changes;
    for (auto _ : state) {
        player.load(settings);
        player.render();
        calls.clear();
        changes.clear();
        auto due = std::chrono::steady_clock::now();
        for (int call = 0; call < 3 * kChangeClips * kChangeClipFrames; ++call) {
            due += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(due);
            const double start = threadSeconds();
            player.render();
            calls.push_back(threadSeconds() - start);
            if ((call + 1) % (kChangeClipFrames + 1) == 0) changes.push_back(calls.back());
        }
        std::sort(calls.begin(), calls.end());
        const double median = calls[calls.size() / 2], worst = calls.back();
        const double worstChange = *std::max_element(changes.begin(), changes.end());
        state.counters["median_ms"] = median * 1e3;
        state.counters["change_worst_ms"] = worstChange * 1e3;
        state.counters["change_per_median"] = worstChange / median;
        state.counters["worst_ms"] = worst * 1e3;
        state.counters["worst_per_median"] = worst / median;
        state.SetIterationTime(median);
    }
}

// Two layers as a preset stacks them: two instances, each playing its own 1080p clip with a new frame every call.
// The manual time is the wall time of one host frame (both render calls), to set against one clip's one-thread
// decode by the tool: each instance decodes ahead on a core of its own.
void twoLayers(benchmark::State& state, const ClipKind& kind) {
    Player lower(state), upper(state);
    if (!lower.ready() || !upper.ready()) return;
    lower.load(playerSettings(clipFolders().playFolder(kind), "clip.avi", Drawing::Replace));
    upper.load(playerSettings(clipFolders().playFolder(kind), "clip.avi", Drawing::Keyed));
    lower.render();  // opens the clips
    upper.render();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lower.render();
        upper.render();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// Steady playback as a show runs it: the folder's clips at their own 25 frames a second, a call every 1/60 s of
// real time, a change after every pass in "next" order. Counters: the wall time of the median call, of the 99th
// percentile call and of the worst one, and the first two's ratio: a call that decodes, or waits for a clip being
// opened, stands out from those that only draw.
void steadyPlay(benchmark::State& state, const ClipKind& kind) {
    Player player(state);
    if (!player.ready()) return;
    AviPlayerSettings settings = changeAfterEveryPass(kind);
    settings.speed = 0;
    constexpr int kCalls = 600;
    std::vector<double> calls;
    for (auto _ : state) {
        player.load(settings);
        player.render();
        calls.clear();
        auto due = std::chrono::steady_clock::now();
        for (int call = 0; call < kCalls; ++call) {
            due += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(due);
            const auto start = std::chrono::steady_clock::now();
            player.render();
            calls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(calls.begin(), calls.end());
        const double median = calls[calls.size() / 2], p99 = calls[calls.size() * 99 / 100];
        state.counters["median_ms"] = median * 1e3;
        state.counters["p99_ms"] = p99 * 1e3;
        state.counters["worst_ms"] = calls.back() * 1e3;
        state.counters["p99_per_median"] = p99 / median;
        state.SetIterationTime(median);
    }
}

const ClipKind& clipKind(const char* name) {
    for (const ClipKind& kind : kClips) {
        if (std::strcmp(kind.name, name) == 0) return kind;
    }
    std::abort();
}

void registerBenchmarks() {
    for (const char* name : {"small_mpeg4", "hd_raw", "hd_mjpeg", "hd_mpeg4", "hd_h264"}) {
        const ClipKind& kind = clipKind(name);
        for (const Drawing drawing : {Drawing::Replace, Drawing::Keyed}) {
            benchmark::RegisterBenchmark((std::string("player/") + name +
                                          (drawing == Drawing::Keyed ? "/keyed" : "/replace")).c_str(),
                                         playThroughModule, kind, drawing)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
        }
        benchmark::RegisterBenchmark((std::string("ffmpeg_rgb32/") + name).c_str(), ffmpegToRgb, kind)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("two_layers/hd_h264", twoLayers, clipKind("hd_h264"))
        ->UseManualTime()
        ->MinTime(0.5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("steady_play/hd_mpeg4", steadyPlay, clipKind("hd_mpeg4"))
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const char* name : {"vga_raw", "vga_mjpeg", "vga_mpeg4", "hd_raw", "hd_mjpeg", "hd_mpeg4"}) {
        benchmark::RegisterBenchmark((std::string("clip_change/") + name).c_str(), changeClips, clipKind(name))
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

// Interleaved repetitions by default; options given on the command line come later and win.
int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char repetitions[] = "--benchmark_repetitions=3";
    arguments.insert(arguments.begin() + 1, {interleave, repetitions});
    int count = static_cast<int>(arguments.size());
    registerBenchmarks();
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
