// Code page 1250 texts for the Windows wide-character calls, and back.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/cp1250.h"

namespace nuv {

inline std::wstring Wide(std::string_view cp1250) {
    std::u16string units = Cp1250ToUtf16(cp1250);
    return std::wstring(units.begin(), units.end());
}

inline std::string Narrow(std::wstring_view wide) {
    return Utf16ToCp1250(std::u16string(wide.begin(), wide.end()));
}

#ifdef _WIN32
// The system's text for a Windows error code (GetLastError), without its line end.
std::string SystemMessage(unsigned long code);

// One argument quoted so that the started program's command-line parsing
// (CommandLineToArgvW, the C runtime) reads it back unchanged.
std::wstring QuotedArgument(const std::wstring& arg);
#endif

} // namespace nuv
