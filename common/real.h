// Real numbers written as text, as printf "%lf" / "%*.*lf" and scanf "%lf" do in
// the "C" locale, whatever locale the process runs in (the toolkit may set one
// with a decimal comma).
#pragma once

#include <cstdint>

namespace nuv {

// Room FormatReal needs in its destination: 98 characters and the terminator.
inline constexpr int kRealTextSize = 99;

// With a negative width or precision: six decimals ("%lf", 2.5 gives "2.500000").
// Otherwise the value with precision decimals, right-aligned in width characters
// ("%*.*lf"). A result longer than kRealTextSize - 1 is cut to that.
char* FormatReal(double value, char* dest, int16_t width, int16_t precision);

// The number at the start of text after leading white space, as scanf "%lf"
// reads it; 0 when the text does not begin with a number.
double ParseReal(const char* text);

// As ParseReal; false, leaving *out alone, when text does not begin with a number.
bool ParseRealStrict(const char* text, double* out);

} // namespace nuv
