// The object layout a host built with the platform's own compiler expects from the factory: a pointer to a
// table of six __thiscall entries, entry 0 the scalar deleting destructor. GCC lays out a class with a
// virtual destructor differently (two destructor entries), so the table is written out by hand here and
// forwards to the effect. The reference host uses the same declarations to call a module as such a host does.
#pragma once

#include "host/vis_effect.h"

#if defined(__i386__)
#define MSVC_THISCALL __attribute__((thiscall))
#else
#define MSVC_THISCALL  // x64 has one calling convention; `this` is simply the first argument
#endif

struct MsvcEffectObject;

// The six entries, in table order, as the host's compiler calls them.
struct MsvcEffectTable {
    void*(MSVC_THISCALL* destroy)(MsvcEffectObject* self, unsigned flags);  // bit 0 of flags: free the object
    int(MSVC_THISCALL* renderFrame)(MsvcEffectObject* self, char* audioData, int beat, int* frame, int* frameOut,
                                    int width, int height);
    WindowHandle(MSVC_THISCALL* openConfigWindow)(MsvcEffectObject* self, ModuleHandle module, WindowHandle parent);
    char*(MSVC_THISCALL* effectId)(MsvcEffectObject* self);
    void(MSVC_THISCALL* loadSettings)(MsvcEffectObject* self, unsigned char* block, int length);
    int(MSVC_THISCALL* saveSettings)(MsvcEffectObject* self, unsigned char* block);
};
static_assert(sizeof(MsvcEffectTable) == 6 * sizeof(void*), "six entries, nothing else");

struct MsvcEffectObject {
    const MsvcEffectTable* table;  // must stay the first member: the host reads it at offset 0
    VisEffect* effect;
};
