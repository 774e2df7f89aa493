// The coefficient parser on any text: it accepts everything, weights and frequencies alternate, and the same
// text always gives the same lists.
#include <cstring>
#include <string_view>

#include "plasma/coefficient_list.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CoefficientList list = parseCoefficientList(text);
    FUZZ_CHECK(list.weights.size() == list.freqs.size() || list.weights.size() == list.freqs.size() + 1);
    // Items are separated by ',' or ';': there are never more than half the characters plus one of them.
    FUZZ_CHECK(list.weights.size() + list.freqs.size() <= size / 2 + 1);
    const CoefficientList again = parseCoefficientList(text);
    FUZZ_CHECK(again.weights == list.weights);
    FUZZ_CHECK(again.freqs.size() == list.freqs.size());
    for (size_t i = 0; i < list.freqs.size(); ++i) {
        // Compared as bits: a frequency may be infinite, and the same text must give the same bits.
        FUZZ_CHECK(std::memcmp(&again.freqs[i], &list.freqs[i], sizeof(float)) == 0);
    }
    return 0;
}
