/*
 * Builds the inputs the player tests feed to the effect and reads back what it drew. Clips are
 * encoded by ffmpeg, copied into a named folder, and that folder goes into a settings record,
 * which is flattened to bytes for loading. Rendering then runs over a patterned host frame, so a
 * test can tell drawn pixels from kept ones.
 */
#include "tests/aviplayer_module/player_module_fixture.h"

#include <cstring>
#include <filesystem>

const EffectModule& playerModule() {
    // Loaded on the first call and shared by every later one. The directory macro must end in a
    // separator, as the file name is appended directly.
    static std::unique_ptr<EffectModule> module = [] {
        std::string error;
        auto loaded = EffectModule::load(std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape", &error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    return *module;
}

std::vector<unsigned char> blockOf(const AviPlayerSettings& settings) {
    std::vector<unsigned char> block(kSettingsBytes);
    // The record's memory layout is the block format, so reordering or resizing a field changes
    // what the effect reads.
    std::memcpy(block.data(), &settings, kSettingsBytes);
    return block;
}

AviPlayerSettings playing(const std::string& folder, const std::string& clip) {
    AviPlayerSettings settings = defaultPlayerSettings();
    setTextField(settings.clipFolder, folder.c_str(), folder.size());
    setTextField(settings.clipName, clip.c_str(), clip.size());
    settings.enabled = 1;
    settings.speed = 110;
    return settings;
}

std::string folderWith(const std::string& folderName,
                       const std::vector<std::pair<std::string, std::string>>& clipsByName) {
    const std::string folder = clipFolder() + folderName + "/";
    std::filesystem::create_directories(folder);
    for (const auto& [name, source] : clipsByName) {
        // A repeated folder name keeps its older files; only those with the same name are
        // replaced.
        std::filesystem::copy_file(source, folder + name, std::filesystem::copy_options::overwrite_existing);
    }
    return folder;
}

std::string rawClip() { return makeClip("raw24.avi", "-vf vflip -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1"); }

std::string solidClip(const std::string& name, const std::string& colour, int frames) {
    return makeFile(name, "-f lavfi -i color=c=" + colour + ":s=16x12:r=25 -frames:v " + std::to_string(frames) +
                              " -c:v rawvideo -pix_fmt bgr24");
}

char colourShown(const std::vector<int>& frame) {
    // The frame must not be empty. One pixel differing from this middle one gives '?'.
    const uint32_t pixel = static_cast<uint32_t>(frame[frame.size() / 2]);
    for (int x : frame) {
        if (static_cast<uint32_t>(x) != pixel) return '?';
    }
    if ((pixel >> 16 & 255) > 200 && (pixel & 0xFFFF) < 0x4040) return 'r';
    if ((pixel >> 8 & 255) > 200 && (pixel & 0xFF00FF) < 0x400040) return 'g';
    if ((pixel & 255) > 200 && (pixel & 0xFFFF00) < 0x404000) return 'b';
    if ((pixel >> 16 & 255) > 200 && (pixel >> 8 & 255) > 200 && (pixel & 255) > 200) return 'w';
    return '?';
}

std::vector<int> background(int width, int height) {
    std::vector<int> frame(static_cast<size_t>(width) * height);
    // The multiplier is odd, so products cut to 32 bits never repeat within a frame: 0x9E3779B9,
    // then 0x3C6EF372.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int>(0x9E3779B9u * (i + 1));
    return frame;
}

std::vector<int> Player::render(std::vector<int> frame, int beat, int width, int height) {
    char audio[kAudioDataBytes] = {};
    std::vector<int> frameOut(frame.size());
    // Zero means the result is in the first buffer, so that one is returned and frameOut is
    // dropped.
    EXPECT_EQ(effect_->renderFrame(audio, beat, frame.data(), frameOut.data(), width, height), 0);
    return frame;
}
