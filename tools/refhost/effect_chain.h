// An ordered chain of effect instances rendering into one frame, as the host runs a preset.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host_clock.h"
#include "tools/refhost/loaded_module.h"

class EffectChain {
public:
    EffectChain(int width, int height);
    ~EffectChain();  // gives the modules their own clocks back
    EffectChain(const EffectChain&) = delete;
    EffectChain& operator=(const EffectChain&) = delete;

    // Loads (or reuses) the module at `path` and appends a new instance with its own defaults. Null with
    // `error` set when the module cannot be loaded or creates no instance. `name` is how a preset names it.
    HostedEffect* append(const std::string& path, const std::string& name, std::string* error);
    // The same, loading `settings` into the new instance when not empty.
    bool append(const std::string& path, const std::vector<unsigned char>& settings, std::string* error);

    // From now on the modules that read time (those exporting the host clock of host/host_clock.h, loaded now
    // or later) see the chain's own timeline instead of the wall clock: the n-th frame rendered, counting from 0,
    // at n / fps seconds, the rate given as `frames` frames every `seconds` seconds. Their random choices come
    // from a generator started from `seed`, so that the same render makes the same choices.
    void followTimeline(int frames, int seconds, uint64_t seed = 0);

    // Loads `block` into instance `index` and keeps it as the settings asked of that instance.
    void loadSettings(size_t index, const std::vector<unsigned char>& block);
    // The block last loaded through loadSettings (what a preset asked for, which a module may have changed on
    // loading: a folder that does not exist, say), else the instance's own settings.
    std::vector<unsigned char> askedSettings(size_t index);

    // Runs every instance once over the frame, with the audio data as it stands in audioData().
    void renderFrame(int beat);

    // The host's audio data for the next frame (kAudioDataBytes): spectrum then waveform, left then right.
    char* audioData() { return audioData_.data(); }
    const std::vector<int>& frame() const { return frame_; }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t size() const { return instances_.size(); }
    HostedEffect& instance(size_t index) { return *instances_[index].effect; }
    const EffectModule& module(size_t index) const { return *instances_[index].module; }
    const std::string& name(size_t index) const { return instances_[index].name; }
    // The file its module was loaded from.
    const std::string& path(size_t index) const { return instances_[index].path; }

private:
    struct Instance {
        std::unique_ptr<HostedEffect> effect;
        const EffectModule* module;
        std::string name;
        std::string path;
        std::vector<unsigned char> asked;
    };

    static uint32_t timelineNowMs(void* chain);
    static uint32_t nextRandom(void* chain);
    void handClockTo(const EffectModule& module, const HostClock* clock, const HostRandom* random) const;

    int width_, height_;
    int timelineFrames_ = 0;  // 0: the modules keep their own clocks
    int timelineSeconds_ = 1;
    int64_t framesRendered_ = 0;
    const HostClock timelineClock_ = {&EffectChain::timelineNowMs, this};
    uint64_t randomState_ = 0;
    const HostRandom timelineRandom_ = {&EffectChain::nextRandom, this};
    std::vector<int> frame_, frameOut_;
    std::vector<char> audioData_;
    std::vector<std::pair<std::string, std::unique_ptr<EffectModule>>> modules_;
    std::vector<Instance> instances_;  // destroyed before the modules that made them
};
