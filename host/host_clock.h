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

// Its sibling: a host with a timeline of its own also hands in the random numbers a module draws from (the
// player's random clip order), from a generator it seeds, so that a render's random choices vary as on a live
// stage yet the same command still makes the same file. A module without one draws as the visualisation host's
// modules do (the player: the millisecond clock modulo the number of clips).
struct HostRandom {                          // owned by the host, alive for as long as it is handed in
    uint32_t (*next)(void* context);         // cdecl: the next number of the host's generator, uniform over 32 bits
    void* context;
};

// `random` null hands the module back to its own way of choosing.
using SetHostRandom = void (*)(ModuleHandle module, const HostRandom* random);   // cdecl
constexpr const char* kSetHostRandomExport = "OrbFx_SetHostRandom";
