// The coefficient texts the user types, "C1,A1;C2,A2;...": integer weights and real frequencies, one pair per
// cosine wave of the plasma.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct CoefficientList {
    std::vector<int32_t> weights;  // one per C item, in text order
    std::vector<float> freqs;      // one per A item; weights has as many entries or exactly one more
};

// Accepts every text and reports nothing: items without a number read as 0, trailing characters are ignored,
// weights wrap modulo 2^32. Independent of the C locale. Throws std::bad_alloc only.
CoefficientList parseCoefficientList(std::string_view text);
