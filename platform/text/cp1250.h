// Code page 1250 (Central European) to Unicode, for the edges that show the
// program's texts: the Qt renderer and terminal output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuv {

// The Unicode code point of a code page 1250 byte (0xFFFD for the five unused bytes).
char32_t Cp1250ToCodePoint(uint8_t byte);

std::string Cp1250ToUtf8(std::string_view text);

// Unicode text back to code page 1250; characters it cannot hold become '?'.
std::string Utf8ToCp1250(std::string_view text);

} // namespace nuv
