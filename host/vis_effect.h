// The contract between the visualisation host and an effect module: the effect interface, the factory, the
// host's extension record and the exported entry points. Every module carries this header; nothing in it
// depends on a platform header.
#pragma once

#include <cstddef>

#ifdef _WIN32
// Same types as the platform's STRICT handle declarations, without pulling in its headers.
struct HINSTANCE__;
struct HWND__;
using ModuleHandle = HINSTANCE__*;
using WindowHandle = HWND__*;
#define VIS_EXPORT extern "C" __declspec(dllexport)
#else
using ModuleHandle = void*;
using WindowHandle = void*;
#define VIS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

class VisEffect {
public:
    virtual ~VisEffect() = default;
    // frame: width x height pixels 0x00RRGGBB, top row first. frameOut is the host's second buffer; untouched.
    virtual int renderFrame(char* audioData, int beat, int* frame, int* frameOut, int width, int height) = 0;
    virtual WindowHandle openConfigWindow(ModuleHandle module, WindowHandle parent);
    virtual char* effectId() = 0;
    virtual void loadSettings(unsigned char* block, int length);
    virtual int saveSettings(unsigned char* block);
};

using EffectFactory = VisEffect* (*)(char* idBuffer);

struct HostExtInfo {
    void* reserved[11];  // the host's other fields, never touched
    int* (*getGlobalBuffer)(int width, int height, int index, int flag);
};
static_assert(offsetof(HostExtInfo, getGlobalBuffer) == 11 * sizeof(void*),
              "getGlobalBuffer is the twelfth pointer-sized field (byte 44 on 32-bit Windows)");

// The audio data the host hands every frame: spectrum then waveform, each left then right, 576 bytes each.
constexpr int kAudioDataBytes = 2 * 2 * 576;
constexpr int kGlobalBufferCount = 8;
