// A module made only for the contract tests: every operation leaves a trace the host side can check.
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/effect_module.h"

namespace {

int liveInstances = 0;
HostExtInfo* hostRecord = nullptr;

class ProbeEffect : public VisEffect {
public:
    ProbeEffect() { ++liveInstances; }
    ~ProbeEffect() override { --liveInstances; }

    // Writes pixel i = i + beat + width * 1000 + height * 10, then copies the frame into global buffer 2.
    int renderFrame(char*, int beat, int* frame, int*, int width, int height) override {
        failIfAsked();
        for (int i = 0; i < width * height; ++i) {
            frame[i] = i + beat + width * 1000 + height * 10;
        }
        if (hostRecord != nullptr) {
            if (int* global = hostRecord->getGlobalBuffer(width, height, 2, 1)) {
                std::memcpy(global, frame, sizeof(int) * width * height);
            }
        }
        return 7;
    }
    WindowHandle openConfigWindow(ModuleHandle module, WindowHandle parent) override {
        failIfAsked();
        return VisEffect::openConfigWindow(module, parent);
    }
    char* effectId() override { return const_cast<char*>("Probe / Contract"); }
    // A block reading "throw" makes this and every later operation but the destructor throw, as a failing
    // effect would.
    void loadSettings(unsigned char* block, int length) override {
        failing_ = failing_ || (length == 5 && std::memcmp(block, "throw", 5) == 0);
        failIfAsked();
        stored_ = length > 0 && length <= static_cast<int>(sizeof block_) ? length : 0;
        std::memcpy(block_, block, stored_);
    }
    int saveSettings(unsigned char* block) override {
        failIfAsked();
        std::memcpy(block, block_, stored_);
        return stored_;
    }

private:
    void failIfAsked() const {
        if (failing_) {
            throw std::runtime_error("probe asked to fail");
        }
    }

    unsigned char block_[64] = {};
    int stored_ = 0;
    bool failing_ = false;
};

VisEffect* createProbe() { return new (std::nothrow) ProbeEffect; }

}  // namespace

const EffectModuleInfo effectModuleInfo = {"Probe: contract", "Probe / Contract", createProbe};

// A null record makes it throw, as a module failing at that call would.
VIS_EXPORT void _AVS_APE_SetExtInfo(ModuleHandle, HostExtInfo* record) {
    acceptHostRecord(
        [](HostExtInfo* accepted) {
            if (accepted == nullptr) throw std::invalid_argument("probe handed no host record");
            hostRecord = accepted;
        },
        record);
}
VIS_EXPORT int probeLiveInstances() { return liveInstances; }
