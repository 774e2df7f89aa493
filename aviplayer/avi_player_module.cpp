// The OrbAviPlayer module: its names and the factory's instance on the platform it runs on.
#include <new>

#include "aviplayer/avi_player_effect.h"
#include "aviplayer/chosen_clock.h"
#include "host/effect_module.h"

namespace {

VisEffect* createPlayer() {
    try {
        return new AviPlayerEffect(nativePlayerPlatform());
    } catch (...) {
        return nullptr;  // out of memory
    }
}

}  // namespace

const EffectModuleInfo effectModuleInfo = {kPlayerDisplayName, kPlayerEffectId, createPlayer};

// A host rendering on its own timeline hands the player its clock (host/host_clock.h); the visualisation host
// never calls this.
VIS_EXPORT void OrbFx_SetHostClock(ModuleHandle, const HostClock* clock) { chooseHostClock(clock); }
VIS_EXPORT void OrbFx_SetHostRandom(ModuleHandle, const HostRandom* random) { chooseHostRandom(random); }
