#include "host/effect_module.h"

#include <cstring>

#include "host/host_layout.h"

namespace {

ModuleHandle moduleHandle = nullptr;

VisEffect* effectFactory(char* idBuffer) {
    if (idBuffer != nullptr) {
        std::strcpy(idBuffer, effectModuleInfo.effectId);
        return nullptr;
    }
    return presentToHost(effectModuleInfo.create());
}

}  // namespace

ModuleHandle thisModuleHandle() { return moduleHandle; }

VIS_EXPORT int _AVS_APE_RetrFunc(ModuleHandle module, char** nameOut, EffectFactory* factoryOut) {
    moduleHandle = module;
    *nameOut = const_cast<char*>(effectModuleInfo.displayName);
    *factoryOut = effectFactory;
    return 1;
}
