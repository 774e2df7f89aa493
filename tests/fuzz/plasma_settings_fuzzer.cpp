// The plasma's settings block: any bytes load (texts without their zero, texts beyond 255 characters, blocks of
// every length), the saved block is stable, and whatever was loaded then renders.
#include <memory>

#include "plasma/plasma_effect.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool negativeLength = input.ConsumeBool();
    const std::vector<uint8_t> block =
        input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 2 * PlasmaEffect::kMaxSettingsBytes));

    const auto make = [] { return std::make_unique<PlasmaEffect>(); };
    auto effect = make();
    fuzz::loadBlock(*effect, block, negativeLength);
    fuzz::checkStableRoundTrip(*effect, make, PlasmaEffect::kMaxSettingsBytes);
    fuzz::renderSomeFrames(*effect, input, 3);
    return 0;
}
