// Code page 1250 (Central European) to Unicode, for the edges that show the
// program's texts: the Qt renderer, terminal output and the Windows calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuv {

// The Unicode code point of a code page 1250 byte (0xFFFD for the five unused bytes).
char32_t Cp1250ToCodePoint(uint8_t byte);

// Within a program text, the bytes between these two (shift out, shift in) are
// UTF-8: a host name that code page 1250 cannot hold (see HostNameForText).
inline constexpr char kUtf8RunStart = '\x0E';
inline constexpr char kUtf8RunEnd = '\x0F';

std::string Cp1250ToUtf8(std::string_view text);

// A code point of the Basic Multilingual Plane as UTF-8, at the end of out.
void AppendUtf8(std::string& out, char32_t cp);

// A host file name (UTF-8) for a place in a program text: its code page 1250
// form when that holds every character, else the UTF-8 run between the two
// markers, which Cp1250ToUtf8 passes through. A name that is no UTF-8 (code
// page 1250 already) stays as it is.
std::string HostNameForText(std::string_view name);

// UTF-8 text of at most maxCharacters characters: a longer one keeps its start
// and its end, with "…" in place of its middle.
std::string CutInTheMiddle(std::string_view text, size_t maxCharacters);

// Unicode text back to code page 1250; characters it cannot hold become '?'.
std::string Utf8ToCp1250(std::string_view text);
char CodePointToCp1250(char32_t cp);

// The same for UTF-16, the text of the Windows wide-character calls.
std::u16string Cp1250ToUtf16(std::string_view text);
std::string Utf16ToCp1250(std::u16string_view text);

} // namespace nuv
