// kv318com's command line: the window without arguments, `receive`, `ports`,
// --help and --version; anything else is a usage error that names the word.
#pragma once

namespace nuv {

inline constexpr int kExitUsageError = 2;

// Runs what argv asks for; returns the exit status (or does not return when the
// window program takes over the process).
int RunKv318com(int argc, char** argv);

} // namespace nuv
