// The buffer blend effect: combines two of the host's frame buffers (the current frame or one of its eight
// global buffers) byte by byte with one of eleven blend modes and writes the result into buffer a.
#pragma once

#include <atomic>
#include <cstdint>

#include "buffer/blend_kernels.h"
#include "buffer/blend_modes.h"
#include "host/settings_window_link.h"
#include "host/vis_effect.h"

// Buffer indexes as stored: 0 to 7 are the host's global buffers 1 to 8.
constexpr std::int32_t kCurrentFrame = 8;

// The settings block the host stores: four little-endian 32-bit fields.
constexpr int kEnabledOffset = 0;
constexpr int kBufferBOffset = 4;
constexpr int kBufferAOffset = 8;
constexpr int kBlendModeOffset = 12;
constexpr int kBufferBlendSettingsBytes = 16;

class BufferBlendEffect : public VisEffect {
public:
    BufferBlendEffect();

    int renderFrame(char* audioData, int beat, int* frame, int* frameOut, int width, int height) override;
    // Each window edits the instance that opened it, until either goes.
    WindowHandle openConfigWindow(ModuleHandle module, WindowHandle parent) override;
    char* effectId() override;
    void loadSettings(unsigned char* block, int length) override;
    int saveSettings(unsigned char* block) override;

    // The host's record, shared by all instances; null until the host hands it over.
    static HostExtInfo* hostRecord;

    // Settings, written whole by the settings window's thread at any time and read once at the start of each
    // frame on the render thread.
    std::atomic<std::int32_t> enabled{1};                   // non-zero: blend every frame
    std::atomic<std::int32_t> bufferB{0};                   // the buffer only read: "Buffer 1"
    std::atomic<std::int32_t> bufferA{kCurrentFrame};       // the buffer read and written: "Current"
    std::atomic<std::int32_t> blendMode{kBlendAbsoluteDifference};
    // The x of the adjustable mode in 16.16 fixed point (65536 is 1.0); not stored and without a control.
    std::uint32_t mixFactor = 0;

private:
    const BlendKernels& kernels_;
    SettingsWindowLinks<BufferBlendEffect> settingsWindows_;  // last: detached before anything else goes
};

extern const char kBufferBlendDisplayName[];
extern const char kBufferBlendEffectId[];
