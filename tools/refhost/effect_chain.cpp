/*
 * Loads each module once per path and runs the instances made from it one after another over a
 * shared frame. On a timeline, modules that export the setters receive pointers to clock and
 * random records inside the chain, which call back into it, so time follows the count of finished
 * frames. Modules already loaded get them from followTimeline, later ones from append.
 */
#include "tools/refhost/effect_chain.h"

EffectChain::EffectChain(int width, int height)
    : width_(width),
      height_(height),
      frame_(static_cast<size_t>(width) * height, 0),
      frameOut_(frame_.size(), 0),
      audioData_(kAudioDataBytes, 0) {}

EffectChain::~EffectChain() {
    // The records live in this chain, so the modules must let go of them before it is gone.
    if (timelineFrames_ != 0) {
        for (auto& [path, module] : modules_) {
            handClockTo(*module, nullptr, nullptr);
        }
    }
}

void EffectChain::followTimeline(int frames, int seconds, uint64_t seed) {
    timelineFrames_ = frames;
    timelineSeconds_ = seconds;
    randomState_ = seed;
    for (auto& [path, module] : modules_) {
        handClockTo(*module, &timelineClock_, &timelineRandom_);
    }
}

void EffectChain::handClockTo(const EffectModule& module, const HostClock* clock, const HostRandom* random) const {
    if (auto setHostClock = module.exported<SetHostClock>(kSetHostClockExport)) {
        setHostClock(module.handle(), clock);
    }
    if (auto setHostRandom = module.exported<SetHostRandom>(kSetHostRandomExport)) {
        setHostRandom(module.handle(), random);
    }
}

// The state belongs to the chain, so its modules draw from one sequence and the order of their
// calls decides who gets which number.
uint32_t EffectChain::nextRandom(void* chain) {
    // SplitMix64: every seed, 0 included, starts a well-mixed sequence.
    uint64_t z = (static_cast<EffectChain*>(chain)->randomState_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// At 30 frames every 1 second, frame 45 gives 45 * 1000 * 1 / 30 = 1500 ms. Multiplying before
// dividing keeps the rounding from adding up over frames.
uint32_t EffectChain::timelineNowMs(void* chain) {
    const auto* self = static_cast<const EffectChain*>(chain);
    // Whole milliseconds, cut to the modules' 32-bit clock.
    return static_cast<uint32_t>(self->framesRendered_ * 1000 * self->timelineSeconds_ / self->timelineFrames_);
}

HostedEffect* EffectChain::append(const std::string& path, const std::string& name, std::string* error) {
    EffectModule* module = nullptr;
    for (auto& [loadedPath, loaded] : modules_) {
        if (loadedPath == path) {
            module = loaded.get();
        }
    }
    if (module == nullptr) {
        auto loaded = EffectModule::load(path, error);
        if (!loaded) {
            return nullptr;
        }
        module = loaded.get();
        // The list owns modules through pointers, so `module` stays valid when it grows. The
        // module stays loaded even if it then creates no instance.
        modules_.emplace_back(path, std::move(loaded));
        // Done before create(), so that a time or random number read during creation already comes
        // from the timeline.
        if (timelineFrames_ != 0) {
            handClockTo(*module, &timelineClock_, &timelineRandom_);
        }
    }
    auto instance = module->create();
    if (!instance) {
        *error = path + ": the module created no instance";
        return nullptr;
    }
    instances_.push_back({std::move(instance), module, name, path, {}});
    return instances_.back().effect.get();
}

bool EffectChain::append(const std::string& path, const std::vector<unsigned char>& settings, std::string* error) {
    HostedEffect* instance = append(path, path, error);
    if (instance != nullptr && !settings.empty()) {
        // This bypasses `asked`, so askedSettings answers with what the instance itself saves.
        instance->loadSettings(settings);
    }
    return instance != nullptr;
}

void EffectChain::loadSettings(size_t index, const std::vector<unsigned char>& block) {
    instances_[index].asked = block;
    instances_[index].effect->loadSettings(block);
}

std::vector<unsigned char> EffectChain::askedSettings(size_t index) {
    Instance& instance = instances_[index];
    // An empty block counts as nothing asked.
    return instance.asked.empty() ? instance.effect->saveSettings() : instance.asked;
}

void EffectChain::renderFrame(int beat) {
    for (auto& instance : instances_) {
        instance.effect->renderFrame(audioData_.data(), beat, frame_.data(), frameOut_.data(), width_, height_);
    }
    // Counted after the loop, so that the instances see the same time within a frame and the first
    // frame is at 0.
    ++framesRendered_;
}
