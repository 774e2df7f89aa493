// The player end to end: a 320 × 240 MPEG-4 clip decoded and stretched into a 1920 × 1080 host frame, one frame
// per render call through OrbAviPlayer.ape, beside the ffmpeg command-line tool decoding and scaling the same clip
// to the same size by nearest neighbour (per frame, over the whole clip) and copying one host frame. The clip is
// made with the ffmpeg command-line tool when the program starts.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "tools/refhost/loaded_module.h"

namespace {

constexpr int kHostWidth = 1920;
constexpr int kHostHeight = 1080;
constexpr int kClipFrames = 250;  // 10 seconds at 25 frames per second

class ClipFolder {
public:
    ClipFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "player-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
            std::to_string(kClipFrames) + " -c:v mpeg4 -g 25 '" + pattern + "/clip.avi'";
        if (std::system(command.c_str()) == 0) path_ = pattern + "/";
        else std::filesystem::remove_all(pattern);
    }
    ~ClipFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& clipFolder() {
    static const ClipFolder folder;
    return folder.path();
}

void copyHostFrame(benchmark::State& state) {
    std::vector<int> source(size_t{kHostWidth} * kHostHeight, 1), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(int));
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(copyHostFrame)->UseRealTime();

// Real time per render call: each call decodes the next frame and composes it over the whole host frame.
void playThroughModule(benchmark::State& state) {
    std::string error;
    auto module = EffectModule::load(std::string(FX_MODULE_DIR) + "/OrbAviPlayer.ape", &error);
    if (!module || clipFolder().empty()) {
        state.SkipWithError(module ? "cannot make the clip" : error.c_str());
        return;
    }
    auto effect = module->create();
    AviPlayerSettings settings = defaultPlayerSettings();
    setTextField(settings.clipFolder, clipFolder().c_str(), clipFolder().size());
    setTextField(settings.clipName, "clip.avi", 8);
    settings.enabled = 1;
    settings.speed = 110;  // a new frame on every render call
    settings.blendReplace = state.range(0) == 0;
    settings.blendHalf = state.range(0) == 1;
    std::vector<unsigned char> block(kSettingsBytes);
    std::memcpy(block.data(), &settings, kSettingsBytes);
    effect->loadSettings(block);

    std::vector<int> frame(size_t{kHostWidth} * kHostHeight), frameOut(frame.size());
    char audio[kAudioDataBytes] = {};
    for (auto _ : state) {
        effect->renderFrame(audio, 0, frame.data(), frameOut.data(), kHostWidth, kHostHeight);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(playThroughModule)->Arg(0)->Arg(1)->ArgName("half")->UseRealTime()->Unit(benchmark::kMillisecond);

// One iteration runs the tool over the whole clip; the per_frame counter gives seconds per frame.
void ffmpegScaleNeighbour(benchmark::State& state) {
    if (clipFolder().empty()) {
        state.SkipWithError("cannot make the clip");
        return;
    }
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + clipFolder() +
                                "clip.avi' -vf scale=1920:1080:flags=neighbor -f null -";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["per_frame"] =
        benchmark::Counter(kClipFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ffmpegScaleNeighbour)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
