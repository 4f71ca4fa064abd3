// Starting other programs, the system's part of WinExec: one backend per system.
// Free of the window model's declarations, whose Windows names the Windows
// headers would take over.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nuv::ui {

// Whether the program can be started: a path as it is, a bare name along the
// search path (on Windows with ".exe" added when it has no extension).
bool ProgramInstalled(std::string_view program);

// A program started and watched until it ends: the station's command after each
// save. words[0] is a path or a name on the search path, the rest its arguments,
// as they are (no shell); its standard input is empty, its standard output and
// error go to the file outputPath. onEnd runs from the reactor once it has
// ended: its exit status, or -1 when it was ended by EndProgram or a signal.
// An id of 0 or more, or -1 with the system's reason.
using ProgramId = int;
ProgramId StartWatchedProgram(const std::vector<std::string>& words, const std::string& outputPath,
                              std::function<void(int status)> onEnd, std::string& reason);
// Ends the program (SIGKILL, TerminateProcess); its onEnd still comes.
void EndProgram(ProgramId id);

namespace detail {

// Starts words[0] found on the search path, the rest its arguments, in
// directory (the current one when empty). false when it cannot be started.
bool StartProgram(const std::vector<std::string>& words, const std::string& directory);
// The command that opens file with the desktop's default application; empty
// when the system has none.
std::vector<std::string> DefaultOpener(const std::string& file);

} // namespace detail
} // namespace nuv::ui
