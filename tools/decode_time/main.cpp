// decode_time MODULE_FOLDER CLIP_FOLDER CLIP [FRAMES]: the clip player's time per clip frame, measured through
// the host's calls. The player steps one clip frame per render call (its speed setting above the clip's frame
// time), and renders into a small frame, so that the figure is mostly decoding and conversion. The same program
// on Linux and under Wine compares the platforms' decoders (scripts/time-player-decode.sh).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "host/little_endian.h"
#include "tools/refhost/loaded_module.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

void putText(std::vector<unsigned char>& block, size_t offset, const std::string& text) {
    std::memset(&block[offset], 0, kClipTextBytes);
    std::memcpy(&block[offset], text.data(), std::min<size_t>(text.size(), kClipTextBytes - 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: decode_time MODULE_FOLDER CLIP_FOLDER CLIP [FRAMES]\n");
        return 2;
    }
    const int frames = argc > 4 ? std::atoi(argv[4]) : 100;
    std::string error;
    auto module = EffectModule::load(std::string(argv[1]) + "OrbAviPlayer.ape", &error);
    if (!module) {
        std::fprintf(stderr, "decode_time: %s\n", error.c_str());
        return 1;
    }
    auto player = module->create();
    std::vector<unsigned char> settings = player->saveSettings();
    putText(settings, offsetof(AviPlayerSettings, clipName), argv[3]);
    putText(settings, offsetof(AviPlayerSettings, clipFolder), argv[2]);
    writeLittleEndian32(&settings[offsetof(AviPlayerSettings, enabled)], 1);
    writeLittleEndian32(&settings[offsetof(AviPlayerSettings, speed)], 110);
    player->loadSettings(settings);

    std::vector<int> frame(kWidth * kHeight), frameOut(kWidth * kHeight);
    std::vector<char> audio(kAudioDataBytes, 0);
    player->renderFrame(audio.data(), 0, frame.data(), frameOut.data(), kWidth, kHeight);  // opens the clip
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        player->renderFrame(audio.data(), 0, frame.data(), frameOut.data(), kWidth, kHeight);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.3f ms per frame (%d frames)\n", argv[3], 1000.0 * seconds / frames, frames);
    return 0;
}
