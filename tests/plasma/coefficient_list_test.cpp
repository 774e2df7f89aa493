// The coefficient texts: separators, weights that wrap, and frequencies read as the nearest double, then the
// nearest float.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "plasma/coefficient_list.h"

namespace {

struct ParseCase {
    std::string text;
    std::vector<int32_t> weights;
    std::vector<float> freqs;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ParseCoefficientList : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCoefficientList, GivesWeightsAndFrequencies) {
    const CoefficientList list = parseCoefficientList(GetParam().text);
    EXPECT_EQ(list.weights, GetParam().weights);
    EXPECT_EQ(list.freqs, GetParam().freqs);
}

constexpr float kInf = INFINITY;

INSTANTIATE_TEST_SUITE_P(Texts, ParseCoefficientList, testing::Values(
    // The window's example, the default, interchangeable separators, spaces kept inside items.
    ParseCase{"1,2;4,3;2,0.5;1,3", {1, 4, 2, 1}, {2.0f, 3.0f, 0.5f, 3.0f}},
    ParseCase{"1,1", {1}, {1.0f}},
    ParseCase{"1;2,3;4", {1, 3}, {2.0f, 4.0f}},
    ParseCase{" 1 , 2 ;;3", {1, 3}, {2.0f}},
    ParseCase{"5", {5}, {}},
    ParseCase{";;,", {}, {}},
    ParseCase{"", {}, {}},
    ParseCase{",,1,,2,,", {1}, {2.0f}},
    // Items without a number, and what stops a number.
    ParseCase{"abc,x", {0}, {0.0f}},
    ParseCase{"1.9,2", {1}, {2.0f}},
    ParseCase{"1 2,3", {1}, {3.0f}},
    ParseCase{" 12abc , 3.5xyz ", {12}, {3.5f}},
    ParseCase{"\t\n\v\f\r7,\t\n\v\f\r 2", {7}, {2.0f}},
    ParseCase{"+-3,-+3", {0}, {0.0f}},
    ParseCase{"-,.", {0}, {0.0f}},
    // Signs, points on one side only, a second point ending the number.
    ParseCase{"-3,-0.25", {-3}, {-0.25f}},
    ParseCase{"+7,.5", {7}, {0.5f}},
    ParseCase{"1,5.", {1}, {5.0f}},
    ParseCase{"1,-.5e1", {1}, {-5.0f}},
    ParseCase{"1,1.5.5", {1}, {1.5f}},
    // Exponents with every letter; a letter without digits after it is not part of the number.
    ParseCase{"2,1e1", {2}, {10.0f}},
    ParseCase{"2,1d1", {2}, {10.0f}},
    ParseCase{"2,25E-2", {2}, {0.25f}},
    ParseCase{"2,2.5D+2", {2}, {250.0f}},
    ParseCase{"2,1d-1", {2}, {0.1f}},
    ParseCase{"2,3e", {2}, {3.0f}},
    ParseCase{"2,3d+", {2}, {3.0f}},
    ParseCase{"2,3e-x", {2}, {3.0f}},
    ParseCase{"2,3ee1", {2}, {3.0f}},
    // Weights wrap modulo 2^32.
    ParseCase{"4294967297,1", {1}, {1.0f}},
    ParseCase{"2147483648,1", {INT32_MIN}, {1.0f}},
    ParseCase{"-2147483648,1", {INT32_MIN}, {1.0f}},
    ParseCase{"-2147483649,1", {INT32_MAX}, {1.0f}},
    ParseCase{"99999999999999999999,1", {static_cast<int32_t>(1661992959)}, {1.0f}},
    // The float nearest to the double nearest to the text, not the double.
    ParseCase{"1,0.1", {1}, {0.1f}},
    ParseCase{"1,0.30000000000000004", {1}, {0.3f}},
    // Two roundings: the decimal lies just above the midpoint between 1 and the next float, but its nearest
    // double is that midpoint, which then rounds to even.
    ParseCase{"1,1.00000005960464477539062500000001", {1}, {1.0f}},
    // Beyond the float range: the largest float, then infinity from the midpoint to 2^128 on; beyond the
    // double range one way or the other: infinity or zero.
    ParseCase{"1,3.4028235e38", {1}, {FLT_MAX}},
    ParseCase{"1,340282356779733661637539395458142568448", {1}, {kInf}},
    ParseCase{"1,1e39", {1}, {kInf}},
    ParseCase{"1,-1e39", {1}, {-kInf}},
    ParseCase{"1,1e400", {1}, {kInf}},
    ParseCase{"1,-0.0001e99999999999999999999", {1}, {-kInf}},
    ParseCase{"1,1e-400", {1}, {0.0f}},
    ParseCase{"1,0.000001e-320", {1}, {0.0f}},
    ParseCase{"1,12345e-330", {1}, {0.0f}},
    ParseCase{"1,1e-40", {1}, {static_cast<float>(1e-40)}}));

TEST(ParseCoefficientListLimits, LongestTextGivesSixtyFourPairs) {
    std::string text;
    for (int pair = 0; pair < 64; ++pair) {
        text += pair == 0 ? "" : ";";
        text += std::to_string(pair) + "," + std::to_string(pair % 10) + ".5";
    }
    const CoefficientList list = parseCoefficientList(text);
    ASSERT_EQ(list.weights.size(), 64u);
    ASSERT_EQ(list.freqs.size(), 64u);
    EXPECT_EQ(list.weights[63], 63);
    EXPECT_EQ(list.freqs[63], 3.5f);
}

TEST(ParseCoefficientListLimits, ManyDigitsStillRoundCorrectly) {
    // 0.1 followed by 200 zeros and a 1: still the float nearest to 0.1.
    const std::string text = "1,0.1" + std::string(200, '0') + "1";
    EXPECT_EQ(parseCoefficientList(text).freqs, std::vector<float>{0.1f});
    const std::string zeros = "1,0." + std::string(240, '0') + "1";
    EXPECT_EQ(parseCoefficientList(zeros).freqs, std::vector<float>{0.0f});
}

}  // namespace
