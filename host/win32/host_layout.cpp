#include <new>

#include "host/host_layout.h"
#include "host/win32/msvc_layout.h"

namespace {

void* MSVC_THISCALL destroyEntry(MsvcEffectObject* self, unsigned flags) {
    delete self->effect;
    self->effect = nullptr;
    if (flags & 1) {
        delete self;
    }
    return self;
}

int MSVC_THISCALL renderFrameEntry(MsvcEffectObject* self, char* audioData, int beat, int* frame, int* frameOut,
                                   int width, int height) {
    return self->effect->renderFrame(audioData, beat, frame, frameOut, width, height);
}

WindowHandle MSVC_THISCALL openConfigWindowEntry(MsvcEffectObject* self, ModuleHandle module, WindowHandle parent) {
    return self->effect->openConfigWindow(module, parent);
}

char* MSVC_THISCALL effectIdEntry(MsvcEffectObject* self) { return self->effect->effectId(); }

void MSVC_THISCALL loadSettingsEntry(MsvcEffectObject* self, unsigned char* block, int length) {
    self->effect->loadSettings(block, length);
}

int MSVC_THISCALL saveSettingsEntry(MsvcEffectObject* self, unsigned char* block) {
    return self->effect->saveSettings(block);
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
