// player_bench MODULE_FOLDER MEASURE FOLDER [AMOUNT]: OrbAviPlayer.ape driven through the host contract in real
// time, as a show runs it (scripts/bench-player-windows.sh makes the clips, runs it under Wine and on Linux, and
// sets its figures against ffmpeg's and the Linux module's). MEASURE is one of:
// - steady: one instance on FOLDER's clips (a.avi first), called 60 times a second for AMOUNT seconds (default 20),
//   with an automatic change after every loop in "next" order. Each call's wall time: median, p99, worst.
// - layers: two instances on FOLDER's a.avi and b.avi, each showing its clip's next frame at every call (speed
//   110), both drawn into one 1920 x 1080 host frame one after the other, AMOUNT frames (default 200) as fast as
//   they come: wall time per host frame.
// - layer: one such instance on FOLDER's a.avi alone.
// The clips are the script's; the program only reads them through the player, so it measures any build of it.
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "host/little_endian.h"
#include "tools/refhost/loaded_module.h"

namespace {

constexpr int kHostWidth = 1920;
constexpr int kHostHeight = 1080;
constexpr double kHostPeriodSeconds = 1.0 / 60;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sleeps most of the way, then yields until `due`: the host's frame clock.
void waitUntil(double due) {
    for (double left = due - secondsNow(); left > 0; left = due - secondsNow()) {
        if (left > 0.002) {
            std::this_thread::sleep_for(std::chrono::duration<double>(left - 0.0015));
        } else {
            std::this_thread::yield();
        }
    }
}

void putText(std::vector<unsigned char>& block, size_t offset, const std::string& text) {
    std::memset(&block[offset], 0, kClipTextBytes);
    std::memcpy(&block[offset], text.data(), std::min<size_t>(text.size(), kClipTextBytes - 1));
}

void putField(std::vector<unsigned char>& block, size_t offset, int32_t value) {
    writeLittleEndian32(&block[offset], static_cast<uint32_t>(value));
}

// A new instance playing `clip` of `folder`, enabled, drawing Replace; `edit` sets further fields.
template <typename Edit>
std::unique_ptr<HostedEffect> player(const EffectModule& module, const std::string& folder, const char* clip,
                                     Edit edit) {
    std::unique_ptr<HostedEffect> effect = module.create();
    if (!effect) {
        return nullptr;
    }
    std::vector<unsigned char> block = effect->saveSettings();
    putText(block, offsetof(AviPlayerSettings, clipFolder), folder);
    putText(block, offsetof(AviPlayerSettings, clipName), clip);
    putField(block, offsetof(AviPlayerSettings, enabled), 1);
    edit(block);
    effect->loadSettings(block);
    return effect;
}

class HostFrame {
public:
    void render(HostedEffect& effect) {
        effect.renderFrame(audio_.data(), 0, frame_.data(), frameOut_.data(), kHostWidth, kHostHeight);
    }

private:
    std::vector<int> frame_ = std::vector<int>(size_t{kHostWidth} * kHostHeight, 0x00406080);
    std::vector<int> frameOut_ = std::vector<int>(frame_.size());
    std::vector<char> audio_ = std::vector<char>(kAudioDataBytes, 0);
};

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    return values[at];
}

int steadyPlayback(const EffectModule& module, const std::string& folder, double seconds) {
    auto effect = player(module, folder, "a.avi", [](std::vector<unsigned char>& block) {
        putField(block, offsetof(AviPlayerSettings, autoChange), 1);
        putField(block, offsetof(AviPlayerSettings, changeByLoops), 1);
        putField(block, offsetof(AviPlayerSettings, changeByBeats), 0);
        putField(block, offsetof(AviPlayerSettings, changeBySeconds), 0);
        putField(block, offsetof(AviPlayerSettings, changeEvery), 1);
        putField(block, offsetof(AviPlayerSettings, orderNext), 1);
        putField(block, offsetof(AviPlayerSettings, orderPrevious), 0);
        putField(block, offsetof(AviPlayerSettings, orderRandom), 0);
    });
    if (!effect) {
        return 1;
    }
    HostFrame host;
    host.render(*effect);  // the first clip's opening is no part of steady playback
    std::vector<double> calls;
    std::string shown = reinterpret_cast<const char*>(effect->saveSettings().data());
    int changes = 0;
    double due = secondsNow();
    const double end = due + seconds;
    while (due < end) {
        due += kHostPeriodSeconds;
        waitUntil(due);
        const double start = secondsNow();
        host.render(*effect);
        calls.push_back(secondsNow() - start);
        const std::string now = reinterpret_cast<const char*>(effect->saveSettings().data());
        changes += now != shown;
        shown = now;
    }
    const double median = quantile(calls, 0.5), p99 = quantile(calls, 0.99), worst = quantile(calls, 1.0);
    std::printf("steady: %zu calls, %d changes, median %.3f ms, p99 %.3f ms, worst %.3f ms, p99/median %.2f\n",
                calls.size(), changes, median * 1e3, p99 * 1e3, worst * 1e3, p99 / median);
    return changes > 0 ? 0 : 1;
}

// `clips` instances, each on its own clip of `folder` (a.avi, b.avi) showing the clip's next frame at every call.
int layers(const EffectModule& module, const std::string& folder, int clips, int hostFrames) {
    const auto everyCall = [](std::vector<unsigned char>& block) {
        putField(block, offsetof(AviPlayerSettings, speed), 110);  // a new clip frame at every call
    };
    std::vector<std::unique_ptr<HostedEffect>> instances;
    for (const char* clip : {"a.avi", "b.avi"}) {
        if (static_cast<int>(instances.size()) == clips) break;
        instances.push_back(player(module, folder, clip, everyCall));
        if (!instances.back()) {
            return 1;
        }
    }
    HostFrame host;
    const auto renderAll = [&] {
        for (auto& instance : instances) host.render(*instance);
    };
    for (int warm = 0; warm < 5; ++warm) renderAll();  // the clips open and decoding
    const double start = secondsNow();
    for (int frame = 0; frame < hostFrames; ++frame) renderAll();
    const double perFrame = (secondsNow() - start) / hostFrames;
    std::printf("%s: %d host frames, %.3f ms per host frame\n", clips == 1 ? "layer" : "layers", hostFrames,
                perFrame * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string measure = argc > 2 ? argv[2] : "";
    if (argc < 4 || (measure != "steady" && measure != "layers" && measure != "layer")) {
        std::fprintf(stderr, "usage: player_bench MODULE_FOLDER steady|layers|layer FOLDER [AMOUNT]\n");
        return 2;
    }
    std::string error;
    auto module = EffectModule::load(std::string(argv[1]) + "OrbAviPlayer.ape", &error);
    if (!module) {
        std::fprintf(stderr, "player_bench: %s\n", error.c_str());
        return 1;
    }
#ifdef _WIN32
    timeBeginPeriod(1);  // sleeps to the millisecond, as a host's frame clock asks for
#endif
    const int status = measure == "steady" ? steadyPlayback(*module, argv[3], argc > 4 ? std::atof(argv[4]) : 20)
                                           : layers(*module, argv[3], measure == "layer" ? 1 : 2,
                                                    argc > 4 ? std::atoi(argv[4]) : 200);
#ifdef _WIN32
    timeEndPeriod(1);
#endif
    return status;
}
