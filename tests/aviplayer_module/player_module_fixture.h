// OrbAviPlayer.ape loaded through the binary contract, with clips made by the ffmpeg command-line tool into
// folders of the test's temporary folder: what the end-to-end tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "tests/aviplayer_ffmpeg/test_clips.h"
#include "tools/refhost/loaded_module.h"

// Host frames, unless a test says otherwise: 1.5 × the test clip's 64 × 48.
constexpr int kWidth = 96;
constexpr int kHeight = 72;

const EffectModule& playerModule();

std::vector<unsigned char> blockOf(const AviPlayerSettings& settings);

// Playing `clip` from `folder`, one frame per render call, replacing the host's pixels.
AviPlayerSettings playing(const std::string& folder, const std::string& clip);

// A new folder in the test's temporary folder holding copies of the given clips (name, source path).
std::string folderWith(const std::string& folderName,
                       const std::vector<std::pair<std::string, std::string>>& clipsByName);

// The test clip (kClipFrames frames of kClipWidth × kClipHeight) as raw 24-bit pixels.
std::string rawClip();

// A raw clip of `frames` frames of 16 × 12 pixels in one colour (ffmpeg's colour syntax, e.g. 0xFF0000).
std::string solidClip(const std::string& name, const std::string& colour, int frames = 2);

// Which of the solid red, green, blue and white clips a render shows: 'r', 'g', 'b', 'w', or '?' for anything
// else.
char colourShown(const std::vector<int>& frame);

// A host frame of distinct pixels.
std::vector<int> background(int width = kWidth, int height = kHeight);

class Player {
public:
    Player() : effect_(playerModule().create()) {}
    HostedEffect& effect() { return *effect_; }
    void load(const AviPlayerSettings& settings) { effect_->loadSettings(blockOf(settings)); }
    // One render call over `frame`, which holds width × height pixels.
    std::vector<int> render(std::vector<int> frame, int beat = 0, int width = kWidth, int height = kHeight);

private:
    std::unique_ptr<HostedEffect> effect_;
};

// Standard error while `action` runs.
template <class Action>
std::string stderrOf(Action action) {
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
}
