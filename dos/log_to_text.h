// Conversion of a KV318 text log (printer text with frame-drawing characters,
// control bytes and escape pairs) into plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv::dos {

// The byte that, with the byte after it, becomes two spaces.
inline constexpr uint8_t kEscapeByte = 0x1B;
// A name longer than this no longer fits the 99-character path buffers.
inline constexpr size_t kLogNameMax = 88;

// Converts C:\NUV\<name>.LOG into C:\NUV\<name>.TXT and ends the run.
[[noreturn]] void ConvertNamedLog(const char* name);

// Converts the log into the text file and returns; a failure ends the run. The
// text appears under textPath once it is whole and on the disk. When that name
// is taken meanwhile, nextTextName gives another (textPath then holds it); with
// nullptr the text replaces a file of that name (a name the user gave).
void ConvertLogToText(const char* logPath, std::string& textPath, std::string (*nextTextName)());

} // namespace nuv::dos
