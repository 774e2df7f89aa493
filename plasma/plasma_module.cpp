// plasma.ape: the module that offers the host the plasma effect.
#include <new>

#include "host/effect_module.h"
#include "plasma/plasma_effect.h"

namespace {

VisEffect* createPlasma() { return new (std::nothrow) PlasmaEffect; }

}  // namespace

const EffectModuleInfo effectModuleInfo = {PlasmaEffect::kDisplayName, PlasmaEffect::kEffectId, createPlasma};
