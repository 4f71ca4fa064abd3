// The running program's own executable file.
#pragma once

#include <string>

namespace nuv {

// Full path of the running executable; empty when the system cannot tell.
std::string GetModuleFileName();

} // namespace nuv
