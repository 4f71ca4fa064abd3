// The frame of a kv318dos run: banner, command line, usage text and the one
// closing message that ends every run.
#pragma once

#include <cstdint>
#include <string>

namespace nuv::dos {

// Port index of a command line that named no port.
inline constexpr int16_t kNoPortGiven = -1;

// Exit statuses: what the run came to.
inline constexpr int kExitSucceeded = 0;  // a transmission or conversion that succeeded
inline constexpr int kExitAfterUsage = 1; // after /? and /h
inline constexpr int kExitHelp = 0;       // after --help and -h
inline constexpr int kExitUsageError = 2; // after a word that is no option
inline constexpr int kExitFailed = 1;    // no data directory, a failed save, no log, a lost port...
inline constexpr int kExitAbandoned = 3; // the user said no, or pressed ESC or Ctrl-C
inline constexpr int kExitCut = 4;       // the buffer filled up with examinations still to come

// Runs one kv318dos run; every path ends the process.
[[noreturn]] void RunDosProgram(int argc, char** argv, char** envp);

// Clears the screen (a terminal only), prints the banner and, when an
// environment entry holds "windir=", the warning about running in a DOS box of
// Windows (never in the native Windows program).
void ShowBanner(char** envp);

// Prints the usage text with the two texts in front; ends with exit code 1.
[[noreturn]] void ShowUsage(const char* first, const char* second);

// The same, ending with exitCode.
[[noreturn]] void ShowUsageAndEnd(const char* first, const char* second, int exitCode);

// Prints "\n\n<first><second>!\n\nKoniec.\n" and ends with exitCode.
[[noreturn]] void EndWithMessage(const char* first, const char* second, int exitCode);

// Size of the named file (64-bit: logs may pass 4 GiB), -1 when it cannot be
// opened or is no regular file.
int64_t FileLength(const char* path);

// "\n<host path>: <the system's reason>", the second line of a failure message.
std::string FailureDetail(const char* path);

// On Linux "\n<host path>" of a file that the program's own text names in
// C:\NUV: a line of its own that says where the user finds the file. Empty on
// Windows, where C:\NUV is that place, and for a name that is a host path.
std::string HostPathLine(const std::string& name);

} // namespace nuv::dos
