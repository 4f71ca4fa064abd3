// Starting other programs, the system's part of WinExec: one backend per system.
// Free of the window model's declarations, whose Windows names the Windows
// headers would take over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuv::ui {

// Whether the program can be started: a path as it is, a bare name along the
// search path (on Windows with ".exe" added when it has no extension).
bool ProgramInstalled(std::string_view program);

namespace detail {

// Starts words[0] found on the search path, the rest its arguments, in
// directory (the current one when empty). false when it cannot be started.
bool StartProgram(const std::vector<std::string>& words, const std::string& directory);
// The command that opens file with the desktop's default application; empty
// when the system has none.
std::vector<std::string> DefaultOpener(const std::string& file);

} // namespace detail
} // namespace nuv::ui
