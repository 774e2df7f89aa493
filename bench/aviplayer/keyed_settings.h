// The keyed drawing the player's benchmarks measure: both luma keys and the chroma key on, adjustable blend.
#pragma once

#include "aviplayer/avi_player_settings.h"

inline void keyAllAdjustable(AviPlayerSettings& settings) {
    settings.blendReplace = 0;
    settings.blendAdjustable = 1;
    settings.lumaKeyBlack = 1;
    settings.lumaBlackThreshold = 20;
    settings.lumaKeyWhite = 1;
    settings.lumaWhiteThreshold = 20;
    settings.chromaKey = 1;
    settings.chromaTolerance = 40;
}
