// The plasma drawn from any two texts and colours at random frame sizes: the tables never index outside the
// cosine table or the palette, whatever the frequencies (huge, infinite, negative) and weights.
#include <string>

#include "plasma/plasma_effect.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    PlasmaEffect effect;
    effect.setColor1(input.ConsumeIntegral<uint32_t>());
    effect.setColor2(input.ConsumeIntegral<uint32_t>());
    const std::string coeffsX = input.ConsumeRandomLengthString(PlasmaEffect::kMaxTextLength + 8);
    const std::string coeffsY = input.ConsumeRandomLengthString(PlasmaEffect::kMaxTextLength + 8);
    effect.applyTexts(coeffsX, coeffsY);
    fuzz::renderSomeFrames(effect, input, 3);
    // A rebuild at the same size, as the settings window's "Recalculate" asks for one.
    effect.applyTexts(coeffsY, coeffsX);
    fuzz::renderSomeFrames(effect, input, 2);
    return 0;
}
