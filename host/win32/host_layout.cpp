#include <new>

#include "host/host_layout.h"
#include "host/win32/msvc_layout.h"

namespace {

// The host was built by another compiler: an exception unwinding into its frames ends the process. Each entry
// catches everything once, here, and answers as a call that did nothing.
template <typename Result, typename Call>
Result answeringOnFailure(Result failed, Call call) {
    try {
        return call();
    } catch (...) {
        return failed;
    }
}

template <typename Call>
void ignoringFailure(Call call) {
    try {
        call();
    } catch (...) {
    }
}

void* MSVC_THISCALL destroyEntry(MsvcEffectObject* self, unsigned flags) {
    ignoringFailure([&] {
        delete self->effect;
        self->effect = nullptr;
    });
    if (flags & 1) {
        delete self;
    }
    return self;
}

int MSVC_THISCALL renderFrameEntry(MsvcEffectObject* self, char* audioData, int beat, int* frame, int* frameOut,
                                   int width, int height) {
    return answeringOnFailure(0, [&] {
        return self->effect->renderFrame(audioData, beat, frame, frameOut, width, height);
    });
}

WindowHandle MSVC_THISCALL openConfigWindowEntry(MsvcEffectObject* self, ModuleHandle module, WindowHandle parent) {
    return answeringOnFailure<WindowHandle>(nullptr, [&] { return self->effect->openConfigWindow(module, parent); });
}

char* MSVC_THISCALL effectIdEntry(MsvcEffectObject* self) {
    return answeringOnFailure<char*>(nullptr, [&] { return self->effect->effectId(); });
}

void MSVC_THISCALL loadSettingsEntry(MsvcEffectObject* self, unsigned char* block, int length) {
    ignoringFailure([&] { self->effect->loadSettings(block, length); });
}

int MSVC_THISCALL saveSettingsEntry(MsvcEffectObject* self, unsigned char* block) {
    return answeringOnFailure(0, [&] { return self->effect->saveSettings(block); });
}

const MsvcEffectTable effectTable = {destroyEntry,  renderFrameEntry,  openConfigWindowEntry,
                                     effectIdEntry, loadSettingsEntry, saveSettingsEntry};

}  // namespace

VisEffect* presentToHost(VisEffect* effect) {
    if (effect == nullptr) {
        return nullptr;
    }
    auto* object = new (std::nothrow) MsvcEffectObject{&effectTable, effect};
    if (object == nullptr) {
        delete effect;
        return nullptr;
    }
    // The host never calls this pointer as a VisEffect: it reads the table at offset 0.
    return reinterpret_cast<VisEffect*>(object);
}
