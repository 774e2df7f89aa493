// Loading a module file and driving its effects through the binary contract, the way the visualisation
// host does: dlopen and the C++ object on Linux; LoadLibrary and the compiler-neutral table on Windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/vis_effect.h"

class HostedEffect {
public:
    explicit HostedEffect(void* object) : object_(object) {}
    ~HostedEffect();  // destroys the instance through the contract
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    int renderFrame(char* audioData, int beat, int* frame, int* frameOut, int width, int height);
    WindowHandle openConfigWindow(ModuleHandle module, WindowHandle parent);
    std::string effectId();
    void loadSettings(const std::vector<unsigned char>& block);
    void loadSettings(unsigned char* block, int length);
    std::vector<unsigned char> saveSettings();

private:
    int saveSettingsInto(unsigned char* block);

    void* object_;  // what the factory returned
};

class EffectModule {
public:
    // Null with `error` set when the file cannot be loaded or lacks `_AVS_APE_RetrFunc`.
    static std::unique_ptr<EffectModule> load(const std::string& path, std::string* error);
    ~EffectModule();
    EffectModule(const EffectModule&) = delete;
    EffectModule& operator=(const EffectModule&) = delete;

    const std::string& displayName() const { return displayName_; }
    ModuleHandle handle() const { return handle_; }
    // The identifying string, as the factory copies it into a buffer (with its zero).
    std::string effectId() const;
    // A new instance, or null when the factory returns none.
    std::unique_ptr<HostedEffect> create() const;
    // The address of an exported function, or null.
    template <class Function>
    Function exported(const char* name) const {
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(symbol(name)));
    }

private:
    void* symbol(const char* name) const;
    EffectModule(ModuleHandle handle, std::string displayName, EffectFactory factory)
        : handle_(handle), displayName_(std::move(displayName)), factory_(factory) {}

    ModuleHandle handle_;
    std::string displayName_;
    EffectFactory factory_;
};

// The largest settings block a module may write; the host's buffer for saveSettings has this size.
constexpr int kSettingsBufferBytes = 64 * 1024;
