// An ordered chain of effect instances rendering into one frame, as the host runs a preset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/refhost/effect_module.h"

class EffectChain {
public:
    EffectChain(int width, int height);

    // Loads (or reuses) the module at `path` and appends a new instance with `settings` loaded when not
    // empty. False with `error` set when the module cannot be loaded or creates no instance.
    bool append(const std::string& path, const std::vector<unsigned char>& settings, std::string* error);

    // Runs every instance once over the frame.
    void renderFrame(int beat);

    const std::vector<int>& frame() const { return frame_; }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t size() const { return instances_.size(); }
    HostedEffect& instance(size_t index) { return *instances_[index]; }

private:
    int width_, height_;
    std::vector<int> frame_, frameOut_;
    std::vector<char> audioData_;
    std::vector<std::pair<std::string, std::unique_ptr<EffectModule>>> modules_;
    std::vector<std::unique_ptr<HostedEffect>> instances_;  // destroyed before the modules that made them
};
