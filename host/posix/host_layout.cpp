/*
 * Hands the host the same effect pointer, with no wrapper.
 */
#include "host/host_layout.h"

VisEffect* presentToHost(VisEffect* effect) { return effect; }
