// Conversion of a KV318 text log (printer text with frame-drawing characters,
// control bytes and escape pairs) into plain text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuv {

// The byte that, with the byte after it, becomes two spaces.
inline constexpr uint8_t kEscapeByte = 0x1B;
// A name longer than this no longer fits the 99-character path buffers.
inline constexpr size_t kLogNameMax = 88;

// Converts C:\NUV\<name>.LOG into C:\NUV\<name>.TXT and ends the run.
[[noreturn]] void ConvertNamedLog(const char* name);

// Converts the log into the text file and returns; a failure ends the run.
void ConvertLogToText(const char* logPath, const char* textPath);

} // namespace nuv
