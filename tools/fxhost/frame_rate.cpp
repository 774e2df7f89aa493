/*
 * Turns the text of a frame rate into an exact fraction in lowest terms, trying a slash form, then
 * a decimal form, then a plain whole number. The three forms fill the same numerator and
 * denominator, which one shared ending reduces and range-checks, so the caller's rate is written
 * on success alone.
 */
#include "tools/fxhost/frame_rate.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

bool parseWhole(const std::string& text, long long* value) {
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && text[0] != '-' && text[0] != '+' && end == text.c_str() + text.size() && *value > 0 &&
           *value < 1000000000;
}

}  // namespace

bool parseFrameRate(const std::string& text, FrameRate* rate) {
    long long frames = 0, seconds = 1;
    const size_t slash = text.find('/');
    const size_t point = text.find('.');
    if (slash != std::string::npos) {
        if (!parseWhole(text.substr(0, slash), &frames) || !parseWhole(text.substr(slash + 1), &seconds)) return false;
    } else if (point != std::string::npos) {
        const std::string decimals = text.substr(point + 1);
        long long whole = 0, fraction = 0;
        if (!parseWhole(text.substr(0, point), &whole) || decimals.empty() || decimals.size() > 3 ||
            decimals.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        fraction = std::atoll(decimals.c_str());
        seconds = decimals.size() == 1 ? 10 : decimals.size() == 2 ? 100 : 1000;
        frames = whole * seconds + fraction;
        // A decimal within a hundredth of a broadcast rate (24, 30, 60, ... times 1000/1001) is that rate.
        const double value = static_cast<double>(frames) / seconds;
        // 29.97 * 1.001 = 29.99997 rounds to 30, and 30 / 1.001 = 29.97003 lies within 0.01, so
        // the result is 30000/1001. 12.5 rounds to 13, no multiple of 6, and stays 25/2.
        const long long broadcast = std::llround(value * 1.001);
        if (fraction != 0 && broadcast % 6 == 0 && std::fabs(value - broadcast / 1.001) < 0.01) {
            frames = broadcast * 1000;
            seconds = 1001;
        }
    } else if (!parseWhole(text, &frames)) {
        return false;
    }
    const long long common = std::gcd(frames, seconds);
    frames /= common;
    seconds /= common;
    // Multiplying by the denominator keeps the test for 1 to 240 in whole numbers, free of
    // rounding.
    if (frames < seconds || frames > 240 * seconds) return false;
    rate->frames = static_cast<int>(frames);
    rate->seconds = static_cast<int>(seconds);
    return true;
}
