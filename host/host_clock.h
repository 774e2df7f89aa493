// An optional extension beside the host contract: a host that renders on a timeline of its own (fxhost writing
// files: frame n at n / fps seconds) hands a module the clock of that timeline, so that what the module shows
// depends on the frame's time, never on how fast the frames are made. A module that reads time exports
// `OrbFx_SetHostClock`; a host looks it up and calls it if present. The visualisation host never calls it, and a
// module left without a host clock reads the system's millisecond clock.
#pragma once

#include <cstdint>

#include "host/vis_effect.h"

struct HostClock {                       // owned by the host, alive for as long as it is handed in
    uint32_t (*nowMs)(void* context);    // cdecl: the time of the frame being rendered, in milliseconds
    void* context;
};

// `clock` null hands the module back to the system clock.
using SetHostClock = void (*)(ModuleHandle module, const HostClock* clock);   // cdecl
constexpr const char* kSetHostClockExport = "OrbFx_SetHostClock";
