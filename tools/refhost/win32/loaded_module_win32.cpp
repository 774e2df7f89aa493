// Calls a module exactly as a host built with the platform's own compiler does: the factory's result is read
// as a pointer to a table of __thiscall entries, and each operation is a call through one entry.
#include <windows.h>

#include "host/win32/msvc_layout.h"
#include "tools/refhost/global_buffers.h"
#include "tools/refhost/loaded_module.h"
#include "tools/refhost/module_file_check.h"

namespace {

using RetrFunc = int(__cdecl*)(HINSTANCE, char**, EffectFactory*);
using SetExtInfo = void(__cdecl*)(HINSTANCE, HostExtInfo*);

MsvcEffectObject* objectOf(void* object) { return static_cast<MsvcEffectObject*>(object); }

std::string lastErrorText() {
    // Zeroed, with the last byte held back from the call, so the text is terminated and simply
    // empty when the system has no message.
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                   sizeof text - 1, nullptr);
    return text;
}

}  // namespace

std::unique_ptr<EffectModule> EffectModule::load(const std::string& path, std::string* error) {
    // Checked before LoadLibraryA, because loading already runs the module's entry code.
    if (!moduleFileLoadable(path, error)) return nullptr;
    HINSTANCE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        *error = path + ": " + lastErrorText();
        return nullptr;
    }
    // The step through void (*)() keeps compilers from warning about a cast between unlike
    // function types.
    auto retrFunc = reinterpret_cast<RetrFunc>(reinterpret_cast<void (*)()>(GetProcAddress(handle, "_AVS_APE_RetrFunc")));
    if (retrFunc == nullptr) {
        *error = path + ": not an effect module (no _AVS_APE_RetrFunc)";
        // No EffectModule owns the handle yet, so each failure from here to its construction must
        // free the library itself.
        FreeLibrary(handle);
        return nullptr;
    }
    char* name = nullptr;
    EffectFactory factory = nullptr;
    if (retrFunc(handle, &name, &factory) != 1 || factory == nullptr) {
        *error = path + ": the module refused to register";
        FreeLibrary(handle);
        return nullptr;
    }
    // The module may leave the name null, which std::string cannot take. From here on the
    // destructor frees the library.
    auto module = std::unique_ptr<EffectModule>(new EffectModule(handle, name ? name : "", factory));
    // This export is optional. It is called before load returns, hence before create can make an
    // effect.
    if (auto setExtInfo = module->exported<SetExtInfo>("_AVS_APE_SetExtInfo")) {
        setExtInfo(handle, globalbuffers::hostExtInfo());
    }
    return module;
}

void* EffectModule::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(handle_, name));
}

// Unmaps the module's code, so its effects must be destroyed first: their tables and destructors
// live in it.
EffectModule::~EffectModule() { FreeLibrary(handle_); }

std::unique_ptr<HostedEffect> EffectModule::create() const {
    // A null object yields no HostedEffect, so the methods below use object_ without a test.
    void* object = factory_(nullptr);
    return object ? std::make_unique<HostedEffect>(object) : nullptr;
}

HostedEffect::~HostedEffect() {
    MsvcEffectObject* self = objectOf(object_);
    // The 1 asks the destructor to free the memory too, so the module releases it with its own
    // allocator.
    self->table->destroy(self, 1);  // what `delete p` compiles to
}

int HostedEffect::renderFrame(char* audioData, int beat, int* frame, int* frameOut, int width, int height) {
    MsvcEffectObject* self = objectOf(object_);
    return self->table->renderFrame(self, audioData, beat, frame, frameOut, width, height);
}

WindowHandle HostedEffect::openConfigWindow(ModuleHandle module, WindowHandle parent) {
    MsvcEffectObject* self = objectOf(object_);
    return self->table->openConfigWindow(self, module, parent);
}

std::string HostedEffect::effectId() {
    MsvcEffectObject* self = objectOf(object_);
    // The result is copied into a std::string, so it outlasts the object.
    return self->table->effectId(self);
}

void HostedEffect::loadSettings(unsigned char* block, int length) {
    MsvcEffectObject* self = objectOf(object_);
    self->table->loadSettings(self, block, length);
}

// No size is passed to the module, so the caller must provide a block large enough for whatever it
// writes.
int HostedEffect::saveSettingsInto(unsigned char* block) {
    MsvcEffectObject* self = objectOf(object_);
    return self->table->saveSettings(self, block);
}
