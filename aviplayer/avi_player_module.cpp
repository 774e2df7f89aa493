// The OrbAviPlayer module: its names and the factory's instance on the platform it runs on.
#include <new>

#include "aviplayer/avi_player_effect.h"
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
