// The frame of a kv318dos run: banner, command line, usage text and the one
// closing message that ends every run.
#pragma once

#include <cstdint>

namespace nuv {

// Port index of a command line that named no port.
inline constexpr int16_t kNoPortGiven = -1;

inline constexpr int kExitAfterUsage = 1;
inline constexpr int kExitAfterMessage = 0;

// Runs one kv318dos run; every path ends the process.
[[noreturn]] void RunDosProgram(int argc, char** argv, char** envp);

// Clears the screen (a terminal only), prints the banner and, when an
// environment entry holds "windir=", the warning about running inside Windows.
void ShowBanner(char** envp);

// Prints the usage text with the two texts in front; ends with exit code 1.
[[noreturn]] void ShowUsage(const char* first, const char* second);

// Prints "\n\n<first><second>!\n\nKoniec.\n" and ends with exit code 0.
[[noreturn]] void EndWithMessage(const char* first, const char* second);

// Size of the named file, -1 when it cannot be opened.
int32_t FileLength(const char* path);

} // namespace nuv
