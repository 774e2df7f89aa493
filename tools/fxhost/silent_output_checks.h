// What would make a render come out empty, or not as the preset says, without a word: found in the settings asked
// of the chain's effects, before the first frame, so that fxhost can say so once.
#pragma once

#include <string>
#include <vector>

#include "tools/refhost/effect_chain.h"

// One line per finding, naming the effect by its place in the chain: a player that is disabled, a clip folder
// that does not exist (and where it was looked for), a folder without clips, a clip name not in the folder, a
// number outside the range that the field's description (fxhost --fields) gives.
std::vector<std::string> silentOutputWarnings(EffectChain& chain);
