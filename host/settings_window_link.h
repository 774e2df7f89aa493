// A settings window's hold on the effect that it edits. The host destroys windows and effects on its own, in
// either order and possibly from different threads: when the effect goes first it detaches the links of its
// windows, and from then on their actions find no effect and do nothing.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

template <class Effect>
class EditedEffect {
public:
    explicit EditedEffect(Effect& effect) : effect_(&effect) {}

    // Runs action(effect) while the effect is attached; the effect cannot be destroyed meanwhile. Actions only
    // touch the effect: they never call back into the window. False when the effect is gone.
    template <class Action>
    bool with(Action&& action) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (effect_ == nullptr) {
            return false;
        }
        action(*effect_);
        return true;
    }

    // Waits for a running action to end.
    void detach() {
        std::lock_guard<std::mutex> lock(mutex_);
        effect_ = nullptr;
    }

private:
    std::mutex mutex_;
    Effect* effect_;
};

// The links of the windows that one effect opened. Declared as the effect's last member, so that it detaches
// them before any other member of the effect is destroyed.
template <class Effect>
class SettingsWindowLinks {
public:
    SettingsWindowLinks() = default;
    SettingsWindowLinks(const SettingsWindowLinks&) = delete;
    SettingsWindowLinks& operator=(const SettingsWindowLinks&) = delete;
    ~SettingsWindowLinks() {
        for (auto& weak : links_) {
            if (auto link = weak.lock()) {
                link->detach();
            }
        }
    }

    // A link for a new window of `effect`, kept until the window lets it go; null when memory runs out.
    std::shared_ptr<EditedEffect<Effect>> open(Effect& effect) {
        try {
            links_.erase(std::remove_if(links_.begin(), links_.end(), [](const auto& weak) { return weak.expired(); }),
                         links_.end());
            auto link = std::make_shared<EditedEffect<Effect>>(effect);
            links_.push_back(link);
            return link;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

private:
    std::vector<std::weak_ptr<EditedEffect<Effect>>> links_;
};
