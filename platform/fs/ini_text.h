// The text of an INI file as a sequence of lines: finding and changing a key
// without touching any other byte. No input or output here; settings.cpp reads
// and writes the files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuv::ini {

// The trimmed value of the first key named key in the first section named
// section (both without regard to ASCII case), nullopt when there is none.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key);

// text with key set to value (nullopt: the key removed).
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::optional<std::string_view> value);

// text without the first section named section and its lines.
std::string RemoveSection(std::string_view text, std::string_view section);

// Whether a section, key or value can be written so that it reads back the same:
// no line ends or NUL, no ']' in a section, no '=' in a key nor a leading '['.
bool IsWritableSection(std::string_view section);
bool IsWritableKey(std::string_view key);
bool IsWritableValue(std::string_view value);

} // namespace nuv::ini
