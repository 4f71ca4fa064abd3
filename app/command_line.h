// kv318com's command line: the window without arguments, `receive`, `ports`,
// --help and --version; anything else is a usage error that names the word.
#pragma once

#include <string>
#include <string_view>

namespace nuv {

inline constexpr int kExitUsageError = 2;

// Runs what argv asks for; returns the exit status (or does not return when the
// window program takes over the process).
int RunKv318com(int argc, char** argv);

// The words the headless commands share.
// The row of the type list that "kv318", "kv146" or "ardo" (any case) names; -1 for none.
int TransferTypeRowNamed(std::string_view word);
// "" when text is a number of seconds > 0, else what is wrong with it.
std::string ParseIdleStopSeconds(const std::string& text, double& seconds);
// An option with a value, as "--name VALUE" (which takes the next word) or
// "--name=VALUE": true when args[i] is it, with the value in value.
bool TakeOptionValue(std::string_view name, int argc, const char* const* args, int& i,
                     std::string& value);

} // namespace nuv
