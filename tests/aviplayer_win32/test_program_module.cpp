// This test program stands in for a module: the entry code that the player's platform links (the module's own
// folder) wants the module's description.
#include "host/effect_module.h"

const EffectModuleInfo effectModuleInfo = {"Test: player platform", "Test / Player Platform", [] {
                                               return static_cast<VisEffect*>(nullptr);
                                           }};
