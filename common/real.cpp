#include "common/real.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace nuv {

namespace {

// Enough for the integer digits of any double, a sign, a point and the decimals.
constexpr int kMaxPrecision = 500;
constexpr size_t kScratchSize = 320 + kMaxPrecision;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool StartsWithHexPrefix(const char* s) {
    return s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

bool IsDigit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// For a number in [p, stop) that does not fit a double: true when it is too
// large (scanf then gives infinity), false when too small (0). Decides by the
// position of the first significant digit plus the exponent.
bool TooLarge(const char* p, const char* stop, bool hex) {
    const long weight = hex ? 4 : 1; // a hex digit is four binary places
    while (p < stop && *p == '0') {
        ++p;
    }
    long magnitude = 0;
    bool significant = false;
    for (; p < stop && IsDigit(*p, hex); ++p) {
        magnitude += weight;
        significant = true;
    }
    if (p < stop && *p == '.') {
        for (++p; p < stop && IsDigit(*p, hex); ++p) {
            if (*p != '0') {
                significant = true;
            } else if (!significant) {
                magnitude -= weight;
            }
        }
    }
    long exponent = 0;
    if (p < stop && (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P')) {
        ++p;
        bool negative = p < stop && *p == '-';
        if (p < stop && (*p == '-' || *p == '+')) {
            ++p;
        }
        for (; p < stop && *p >= '0' && *p <= '9'; ++p) {
            exponent = std::min(exponent * 10 + (*p - '0'), 1000000L);
        }
        exponent = negative ? -exponent : exponent;
    }
    return magnitude + exponent > 0;
}

} // namespace

char* FormatReal(double value, char* dest, int16_t width, int16_t precision) {
    if (width < 0 || precision < 0) {
        width = 0;
        precision = 6;
    }
    char scratch[kScratchSize];
    std::to_chars_result r =
        std::to_chars(scratch, scratch + sizeof scratch, value, std::chars_format::fixed,
                      std::min<int>(precision, kMaxPrecision));
    size_t length = r.ec == std::errc() ? static_cast<size_t>(r.ptr - scratch) : 0;
    const size_t limit = kRealTextSize - 1;
    size_t pad = static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
    pad = std::min(pad, limit);
    length = std::min(length, limit - pad);
    std::memset(dest, ' ', pad);
    std::memcpy(dest + pad, scratch, length);
    dest[pad + length] = '\0';
    return dest;
}

bool ParseRealStrict(const char* text, double* out) {
    if (text == nullptr) {
        return false;
    }
    const char* p = text;
    while (IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* end = p + std::strlen(p);
    double value = 0;
    bool hex = StartsWithHexPrefix(p);
    const char* digits = hex ? p + 2 : p;
    // from_chars takes neither '+' nor "0x" itself, but would take a sign after them.
    if (*digits == '+' || *digits == '-') {
        return false;
    }
    std::from_chars_result r = std::from_chars(
        digits, end, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        return false; // as scanf, which takes "0x" without hex digits for no number at all
    }
    if (r.ec == std::errc::result_out_of_range) {
        value = TooLarge(digits, r.ptr, hex) ? HUGE_VAL : 0.0;
    }
    *out = negative ? -value : value;
    return true;
}

double ParseReal(const char* text) {
    double value = 0;
    ParseRealStrict(text, &value);
    return value;
}

} // namespace nuv
