#include "tools/refhost/effect_chain.h"

EffectChain::EffectChain(int width, int height)
    : width_(width),
      height_(height),
      frame_(static_cast<size_t>(width) * height, 0),
      frameOut_(frame_.size(), 0),
      audioData_(kAudioDataBytes, 0) {}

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
        modules_.emplace_back(path, std::move(loaded));
    }
    auto instance = module->create();
    if (!instance) {
        *error = path + ": the module created no instance";
        return nullptr;
    }
    instances_.push_back({std::move(instance), module, name});
    return instances_.back().effect.get();
}

bool EffectChain::append(const std::string& path, const std::vector<unsigned char>& settings, std::string* error) {
    HostedEffect* instance = append(path, path, error);
    if (instance != nullptr && !settings.empty()) {
        instance->loadSettings(settings);
    }
    return instance != nullptr;
}

void EffectChain::renderFrame(int beat) {
    for (auto& instance : instances_) {
        instance.effect->renderFrame(audioData_.data(), beat, frame_.data(), frameOut_.data(), width_, height_);
    }
}
