// The buffer blender's settings block: any bytes load, the saved block is stable, and every stored mode and
// buffer index then renders without touching memory outside the frame and the host's global buffers.
#include <memory>

#include "buffer/buffer_blend_effect.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/refhost/global_buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Parameters come from the input's end, the block is the rest.
    const bool negativeLength = input.ConsumeBool();
    const bool hostHandsRecord = input.ConsumeBool();
    const uint32_t mixFactor = input.ConsumeIntegral<uint32_t>();
    const std::vector<uint8_t> block = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 64));

    globalbuffers::reset();
    BufferBlendEffect::hostRecord = hostHandsRecord ? globalbuffers::hostExtInfo() : nullptr;
    const auto make = [] { return std::make_unique<BufferBlendEffect>(); };
    auto effect = make();
    fuzz::loadBlock(*effect, block, negativeLength);
    fuzz::checkStableRoundTrip(*effect, make, kBufferBlendSettingsBytes);
    effect->mixFactor = mixFactor;
    fuzz::renderSomeFrames(*effect, input, 4);
    return 0;
}
