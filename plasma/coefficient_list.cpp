#include "plasma/coefficient_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool isSeparator(char c) { return c == ',' || c == ';'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The white space the C library's number readers skip, in the "C" locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isExponentLetter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

size_t skipSpace(std::string_view item) {
    size_t i = 0;
    while (i < item.size() && isSpace(item[i])) {
        ++i;
    }
    return i;
}

int32_t parseWeight(std::string_view item) {
    size_t i = skipSpace(item);
    bool negative = false;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) {
        negative = item[i] == '-';
        ++i;
    }
    uint32_t value = 0;  // unsigned, so that the decimal accumulation wraps modulo 2^32
    for (; i < item.size() && isDigit(item[i]); ++i) {
        value = value * 10u + static_cast<uint32_t>(item[i] - '0');
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

// The nearest float to a double, rounding to nearest even as the hardware does, with the values beyond the
// largest float spelled out: at or above the midpoint between it and 2^128 they become infinite.
float nearestFloat(double value) {
    constexpr double kOverflowMidpoint = 0x1.ffffffp127;
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr float kLargest = std::numeric_limits<float>::max();
    if (std::fabs(value) >= kOverflowMidpoint) {
        return std::signbit(value) ? -kInfinity : kInfinity;
    }
    if (std::fabs(value) > kLargest) {
        return std::signbit(value) ? -kLargest : kLargest;
    }
    return static_cast<float>(value);
}

// The longest prefix of the item that reads as a decimal number: [sign] digits with at most one point, then
// an exponent letter (e, E, d, D) with [sign] digits; a letter without digits after it is not part of it.
// It is rebuilt in the one spelling std::from_chars reads ("-", mantissa, "e", exponent), which never
// depends on the locale, and converted to the nearest double, then the nearest float.
float parseFrequency(std::string_view item) {
    size_t i = skipSpace(item);
    std::string number;
    number.reserve(item.size() + 2);
    bool negative = false;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) {
        negative = item[i] == '-';
        if (negative) {
            number += '-';
        }
        ++i;
    }
    size_t mantissaDigits = 0;
    // Where the first significant digit stands, which tells an overflow from an underflow below.
    size_t integerDigits = 0;    // significant digits before the point
    size_t zerosAfterPoint = 0;  // zeros after the point before the first non-zero digit
    bool seenNonZero = false;
    bool seenPoint = false;
    for (; i < item.size(); ++i) {
        const char c = item[i];
        if (isDigit(c)) {
            ++mantissaDigits;
            seenNonZero = seenNonZero || c != '0';
            if (!seenPoint && seenNonZero) {
                ++integerDigits;
            } else if (seenPoint && !seenNonZero) {
                ++zerosAfterPoint;
            }
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
        number += c;
    }
    if (mantissaDigits == 0) {
        return 0.0f;
    }
    long long exponent = 0;  // saturates far beyond any exponent a double can reach
    if (i < item.size() && isExponentLetter(item[i])) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < item.size() && (item[j] == '+' || item[j] == '-')) {
            negativeExponent = item[j] == '-';
            ++j;
        }
        if (j < item.size() && isDigit(item[j])) {
            number += negativeExponent ? "e-" : "e";
            for (; j < item.size() && isDigit(item[j]); ++j) {
                number += item[j];
                exponent = std::min(exponent * 10 + (item[j] - '0'), 1000000LL);
            }
            if (negativeExponent) {
                exponent = -exponent;
            }
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the double range one way or the other; value was left untouched.
        const long long magnitude = integerDigits > 0 ? static_cast<long long>(integerDigits) - 1 + exponent
                                                      : exponent - static_cast<long long>(zerosAfterPoint) - 1;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) {
            value = -value;
        }
    }
    return nearestFloat(value);
}

}  // namespace

CoefficientList parseCoefficientList(std::string_view text) {
    CoefficientList list;
    bool weightNext = true;  // items alternate C, A, C, A, ... whichever separator stands between them
    size_t position = 0;
    while (position < text.size()) {
        if (isSeparator(text[position])) {
            ++position;
            continue;
        }
        size_t end = position;
        while (end < text.size() && !isSeparator(text[end])) {
            ++end;
        }
        const std::string_view item = text.substr(position, end - position);
        if (weightNext) {
            list.weights.push_back(parseWeight(item));
        } else {
            list.freqs.push_back(parseFrequency(item));
        }
        weightNext = !weightNext;
        position = end;
    }
    return list;
}
