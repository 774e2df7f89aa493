// OrbAviPlayer.ape draws the same pixels on every platform: it plays the raw clips of the clip fixture through
// the binary contract and each rendered frame is checked against a frame computed here from the pictures the
// clips were made from, so that the Linux build (FFmpeg) and the Windows build (AVIFile) meet the same truth.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "tools/refhost/loaded_module.h"
#ifdef FX_TEST_CLIP_SCRIPT
#include "tests/aviplayer_ffmpeg/test_clips.h"
#endif

namespace {

#ifdef FX_TEST_CLIP_SCRIPT
// Here the fixture's clips are made once per test program, into its temporary folder.
const std::string& clipDir() {
    static const std::string dir = [] {
        const std::string folder = clipFolder() + "fixture/";
        const std::string command = std::string("'") + FX_TEST_CLIP_SCRIPT + "' '" + folder + "'";
        return std::system(command.c_str()) == 0 ? folder : std::string();
    }();
    return dir;
}
#else
const std::string& clipDir() {
    static const std::string dir = FX_TEST_CLIP_DIR;
    return dir;
}
#endif
constexpr int kSourceWidth = 50;  // palette.bgr: the pictures raw24-bottomup.avi and raw8.avi were made from
constexpr int kSourceHeight = 30;
constexpr int kSourceFrames = 10;

std::vector<uint8_t> sourcePictures() {
    std::ifstream in(clipDir() + "palette.bgr", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Source pixel (x, y), y counted from the top row, as 0x00RRGGBB.
uint32_t sourcePixel(const std::vector<uint8_t>& pictures, int frame, int x, int y) {
    const uint8_t* p =
        &pictures[((static_cast<size_t>(frame) * kSourceHeight + y) * kSourceWidth + x) * 3];
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

uint32_t halfMix(uint32_t s, uint32_t d) { return ((s >> 1) & 0x7F7F7F) + ((d >> 1) & 0x7F7F7F7F); }

uint32_t weightedMix(uint32_t d, uint32_t s, uint32_t c) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        result |= (((d >> shift & 255) * c + (s >> shift & 255) * (256 - c)) / 256) << shift;
    }
    return result;
}

enum class Blend { replace, half, adjustable };

// The frame the host should see: the source frame stretched by nearest neighbour (rows sampled from the bottom
// of the picture up), blended over `background`.
std::vector<int> expectedFrame(const std::vector<uint8_t>& pictures, int sourceFrame, int width, int height,
                               Blend blend, int adjustLevel, const std::vector<int>& background) {
    std::vector<int> frame(background);
    for (int r = 0; r < height; ++r) {
        const int fromBottom = kSourceHeight * (height - 1 - r) / height;
        for (int x = 0; x < width; ++x) {
            const uint32_t s = sourcePixel(pictures, sourceFrame, kSourceWidth * x / width,
                                           kSourceHeight - 1 - fromBottom);
            const uint32_t d = static_cast<uint32_t>(background[static_cast<size_t>(r) * width + x]);
            uint32_t out = s;
            if (blend == Blend::half) out = halfMix(s, d);
            if (blend == Blend::adjustable) out = weightedMix(d, s, (5u * ((adjustLevel & 255) - 2)) & 255);
            frame[static_cast<size_t>(r) * width + x] = static_cast<int>(out);
        }
    }
    return frame;
}

struct PixelCase {
    const char* name;
    const char* clip;
    int width;
    int height;
    Blend blend;
    int adjustLevel;
};

void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

class SamePixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(SamePixels, RenderedFramesEqualTheScaledSourceFrames) {
    const PixelCase& c = GetParam();
    const std::vector<uint8_t> pictures = sourcePictures();
    ASSERT_EQ(pictures.size(), size_t{kSourceWidth} * kSourceHeight * 3 * kSourceFrames);

    std::string error;
    auto module = EffectModule::load(std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape", &error);
    ASSERT_TRUE(module) << error;
    auto effect = module->create();
    ASSERT_TRUE(effect);

    AviPlayerSettings settings = defaultPlayerSettings();
    ASSERT_TRUE(setTextField(settings.clipName, c.clip, std::strlen(c.clip)));
    ASSERT_TRUE(setTextField(settings.clipFolder, clipDir().c_str(), clipDir().size()));
    settings.enabled = 1;
    settings.speed = 110;  // shorter than a frame's 40 ms: one frame per render call
    settings.blendReplace = c.blend == Blend::replace;
    settings.blendHalf = c.blend == Blend::half;
    settings.blendAdjustable = c.blend == Blend::adjustable;
    settings.adjustLevel = c.adjustLevel;
    std::vector<unsigned char> block(kSettingsBytes);
    std::memcpy(block.data(), &settings, kSettingsBytes);
    effect->loadSettings(block);

    std::vector<int> background(static_cast<size_t>(c.width) * c.height);
    for (size_t i = 0; i < background.size(); ++i) background[i] = static_cast<int>(0x9E3779B9u * (i + 1));
    char audio[kAudioDataBytes] = {};
    for (int call = 0; call < kSourceFrames + 3; ++call) {  // through the wrap back to the first frame
        std::vector<int> frame(background), frameOut(background.size(), 7);
        ASSERT_EQ(effect->renderFrame(audio, 0, frame.data(), frameOut.data(), c.width, c.height), 0);
        ASSERT_EQ(frame, expectedFrame(pictures, call % kSourceFrames, c.width, c.height, c.blend, c.adjustLevel,
                                       background))
            << "render call " << call;
        ASSERT_EQ(frameOut, std::vector<int>(background.size(), 7));
    }
}

INSTANTIATE_TEST_SUITE_P(
    RawClips, SamePixels,
    ::testing::Values(PixelCase{"raw24Enlarged", "raw24-bottomup.avi", 73, 41, Blend::replace, 27},
                      PixelCase{"raw24Reduced", "raw24-bottomup.avi", 37, 23, Blend::half, 27},
                      PixelCase{"raw8Enlarged", "raw8.avi", 101, 61, Blend::adjustable, 27},
                      PixelCase{"raw8Reduced", "raw8.avi", 29, 17, Blend::replace, 2}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

}  // namespace
