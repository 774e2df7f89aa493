// How an instance is handed to the host. On Linux the host calls the C++ object directly; on Windows the
// host expects the object layout of the platform's own compiler (see host/win32/msvc_layout.h).
#pragma once

#include "host/vis_effect.h"

// Takes ownership of `effect` (may be null) and returns what the factory gives the host.
VisEffect* presentToHost(VisEffect* effect);
