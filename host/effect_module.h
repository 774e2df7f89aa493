// What a module tells the shared entry code about itself. Each module defines `effectModuleInfo` once;
// host/effect_module.cpp turns it into `_AVS_APE_RetrFunc` and the factory the host calls.
#pragma once

#include "host/vis_effect.h"

struct EffectModuleInfo {
    const char* displayName;   // shown in the host's effect list
    const char* effectId;      // what the factory copies into the host's buffer, zero included
    VisEffect* (*create)();    // a new instance, or null when memory runs out; never throws
};

extern const EffectModuleInfo effectModuleInfo;

// The handle the host passed to `_AVS_APE_RetrFunc`; null before that call.
ModuleHandle thisModuleHandle();

// The folder that holds this module's file, with its trailing separator ("\" on Windows, "/" elsewhere).
// Empty when it cannot be found.
const char* thisModuleFolder();

VIS_EXPORT int _AVS_APE_RetrFunc(ModuleHandle module, char** nameOut, EffectFactory* factoryOut);

// The body of a module's `_AVS_APE_SetExtInfo`: hands the host's record to `accept`, and lets nothing it throws
// reach the host.
void acceptHostRecord(void (*accept)(HostExtInfo* record), HostExtInfo* record);
