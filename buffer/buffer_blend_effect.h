// The buffer blend effect: combines two of the host's frame buffers (the current frame or one of its eight
// global buffers) byte by byte with one of eleven blend modes and writes the result into buffer a.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "buffer/blend_kernels.h"
#include "buffer/blend_modes.h"
#include "buffer/buffer_settings_record.h"
#include "host/settings_window_link.h"
#include "host/vis_effect.h"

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
    std::atomic<std::int32_t> enabled{defaultInt32(kBufferBlendFields[kEnabledField])};  // non-zero: blend
    std::atomic<std::int32_t> bufferB{defaultInt32(kBufferBlendFields[kBufferBField])};  // only read
    std::atomic<std::int32_t> bufferA{defaultInt32(kBufferBlendFields[kBufferAField])};  // read and written
    std::atomic<std::int32_t> blendMode{defaultInt32(kBufferBlendFields[kBlendModeField])};
    // The x of the adjustable mode in 16.16 fixed point (65536 is 1.0); not stored and without a control.
    std::uint32_t mixFactor = 0;

private:
    // The stored fields, in the order of kBufferBlendFields.
    std::array<std::atomic<std::int32_t>*, std::size(kBufferBlendFields)> storedFields();

    const BlendKernels& kernels_;
    SettingsWindowLinks<BufferBlendEffect> settingsWindows_;  // last: detached before anything else goes
};

extern const char kBufferBlendDisplayName[];
