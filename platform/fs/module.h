// The running program's own executable file, and the programs beside it.
#pragma once

#include <string>

namespace nuv {

// Full path of the running executable; empty when the system cannot tell.
std::string GetModuleFileName();

// Replaces the running program with the program file `name` in the directory of
// the running executable, passing argv (ending in a null pointer) on as it is.
// Returns only when that program cannot be started, with why: its path and the
// system's reason.
std::string ExecSiblingProgram(const char* name, char* const* argv);

} // namespace nuv
