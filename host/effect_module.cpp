/*
 * Gives the host its way into a module: _AVS_APE_RetrFunc keeps the module handle and hands out
 * the display name and the factory, which the host can then call for the effect's id or for an
 * instance.
 */
#include "host/effect_module.h"

#include <cstring>

#include "host/host_layout.h"

namespace {

ModuleHandle moduleHandle = nullptr;

// The exported calls catch everything once: nothing may unwind into the host's frames.
VisEffect* effectFactory(char* idBuffer) {
    try {
        // One function serves two requests: with a buffer it copies the id and creates nothing,
        // with null it creates an instance.
        if (idBuffer != nullptr) {
            std::strcpy(idBuffer, effectModuleInfo.effectId);
            return nullptr;
        }
        return presentToHost(effectModuleInfo.create());
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

ModuleHandle thisModuleHandle() { return moduleHandle; }

VIS_EXPORT int _AVS_APE_RetrFunc(ModuleHandle module, char** nameOut, EffectFactory* factoryOut) {
    try {
        moduleHandle = module;
        *nameOut = const_cast<char*>(effectModuleInfo.displayName);
        *factoryOut = effectFactory;
        return 1;
    } catch (...) {
        return 0;
    }
}

void acceptHostRecord(void (*accept)(HostExtInfo* record), HostExtInfo* record) {
    try {
        accept(record);
    } catch (...) {
    }
}
