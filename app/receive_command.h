// `kv318com receive TYPE [--save] [--idle-stop SECONDS]`: one reception with the
// program's own logic and the headless renderer, reported on standard output.
#pragma once

#include <string>

namespace nuv {

// What the words after "receive" ask for.
struct ReceiveOptions {
    int row = -1; // of kTransferTypes
    bool save = false;
    bool help = false;
    double idleStopSeconds = 0; // 0: no idle stop
};

// "" when the words after "receive" make a command (options filled in), else
// what was wrong with them.
std::string ParseReceiveArguments(int argc, const char* const* args, ReceiveOptions& options);
struct KeptDataReport;

// args are the words after "receive". Returns the exit status: 0 complete and
// saved, 3 ended by "Break" and saved, 1 no port / receiver error / failed save,
// 2 a usage error.
int RunReceiveCommand(int argc, const char* const* args);

// The headless commands' line for what became of data that no save holds
// ("kept: PATH (...)", "recovered: ...", "error: ...", "warning: ...").
std::string KeptDataLine(const KeptDataReport& report);

} // namespace nuv
