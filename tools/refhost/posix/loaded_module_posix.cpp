/*
 * Opens an effect module as a shared library, asks it for its factory and wraps the objects that
 * factory makes. A module goes through a file check, dlopen, registration and an optional
 * hand-over of host data before load returns it, so create can rely on a factory that is not null.
 * HostedEffect holds its object untyped and forwards each call to it. The object's code lives in
 * the library, so each effect has to be destroyed before the EffectModule it came from.
 */
#include <dlfcn.h>

#include "tools/refhost/loaded_module.h"
#include "tools/refhost/global_buffers.h"
#include "tools/refhost/module_file_check.h"

namespace {

using RetrFunc = int (*)(ModuleHandle, char**, EffectFactory*);
using SetExtInfo = void (*)(ModuleHandle, HostExtInfo*);

VisEffect* effectOf(void* object) { return static_cast<VisEffect*>(object); }

}  // namespace

std::unique_ptr<EffectModule> EffectModule::load(const std::string& path, std::string* error) {
    // A name without a slash would be looked up in the library search path, not in the current folder.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    if (!moduleFileLoadable(path, error)) return nullptr;
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of in the middle of
    // a frame. RTLD_LOCAL keeps modules that export the same names from binding to each other's
    // symbols.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = dlerror();
        return nullptr;
    }
    auto retrFunc = reinterpret_cast<RetrFunc>(dlsym(handle, "_AVS_APE_RetrFunc"));
    if (retrFunc == nullptr) {
        *error = path + ": not an effect module (no _AVS_APE_RetrFunc)";
        dlclose(handle);
        return nullptr;
    }
    char* name = nullptr;
    EffectFactory factory = nullptr;
    // Both pointers start as null, so a module that reports success without giving a factory is
    // refused too. A missing name is accepted and becomes an empty one.
    if (retrFunc(handle, &name, &factory) != 1 || factory == nullptr) {
        *error = path + ": the module refused to register";
        dlclose(handle);
        return nullptr;
    }
    // From here on the object owns the handle and its destructor closes it, so later paths must
    // not call dlclose themselves.
    auto module = std::unique_ptr<EffectModule>(new EffectModule(handle, name ? name : "", factory));
    if (auto setExtInfo = module->exported<SetExtInfo>("_AVS_APE_SetExtInfo")) {
        setExtInfo(handle, globalbuffers::hostExtInfo());
    }
    return module;
}

void* EffectModule::symbol(const char* name) const { return dlsym(handle_, name); }

EffectModule::~EffectModule() { dlclose(handle_); }

std::unique_ptr<HostedEffect> EffectModule::create() const {
    VisEffect* effect = factory_(nullptr);
    return effect ? std::make_unique<HostedEffect>(effect) : nullptr;
}

HostedEffect::~HostedEffect() { delete effectOf(object_); }

int HostedEffect::renderFrame(char* audioData, int beat, int* frame, int* frameOut, int width, int height) {
    return effectOf(object_)->renderFrame(audioData, beat, frame, frameOut, width, height);
}

WindowHandle HostedEffect::openConfigWindow(ModuleHandle module, WindowHandle parent) {
    return effectOf(object_)->openConfigWindow(module, parent);
}

std::string HostedEffect::effectId() { return effectOf(object_)->effectId(); }

void HostedEffect::loadSettings(unsigned char* block, int length) { effectOf(object_)->loadSettings(block, length); }

int HostedEffect::saveSettingsInto(unsigned char* block) { return effectOf(object_)->saveSettings(block); }
