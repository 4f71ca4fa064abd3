// Reads the description entry of a Windows executable in the NE format: the
// first entry of its non-resident name table, which holds the program's title.
#pragma once

#include <cstdint>

namespace nuv {

// Copies the description into buffer (terminated) and answers its length; 0 when
// the file is no NE executable or the entry is empty; a negative code naming the
// step that failed: -1 open, -2/-4/-6/-8/-10 seek, -3/-5/-7/-9/-11 read,
// -12 the entry does not fit capacity, -13 the entry is cut short.
int16_t ReadModuleDescription(const char* path, char* buffer, int16_t capacity);

} // namespace nuv
