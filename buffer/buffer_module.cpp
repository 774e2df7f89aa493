// The buffer.ape module: its name, its factory and the host record it needs for the global buffers.
#include <new>

#include "buffer/buffer_blend_effect.h"
#include "host/effect_module.h"

namespace {

VisEffect* createBufferBlend() { return new (std::nothrow) BufferBlendEffect; }

}  // namespace

const EffectModuleInfo effectModuleInfo = {kBufferBlendDisplayName, kBufferBlendEffectId, createBufferBlend};

VIS_EXPORT void _AVS_APE_SetExtInfo(ModuleHandle, HostExtInfo* record) {
    acceptHostRecord([](HostExtInfo* accepted) { BufferBlendEffect::hostRecord = accepted; }, record);
}
