// Runs a piece of kv318dos that ends the process, inside a fuzzer: the run's
// end throws instead (this harness links its own EndProgram), its standard
// output is kept in a file and its keyboard is a pipe that holds given bytes.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

namespace nuv::fuzzing {

struct DosRunOutcome {
    bool ended = false; // through EndProgram, as every run must
    int exitCode = -1;
    std::string output; // what the run printed
};

// Once per process: a fresh data directory ($NUV_DATA_DIR) and state directory
// ($NUV_STATE_DIR), removed at exit. The data directory's path.
const std::string& DosFuzzDataDir();

// Empties the data directory and the state directory.
void ClearDosFuzzDirs();

// Runs run with keys as standard input (then its end) and standard output
// caught; returns how it ended.
DosRunOutcome RunDosPiece(const std::string& keys, const std::function<void()>& run);

// Whether text ends with a closing message "\n\n<first><second>!\n\nKoniec.\n"
// whose first text is one of firsts.
bool EndsWithClosing(const std::string& text, std::initializer_list<const char*> firsts);

// Says on standard error which guarantee the run broke, with its status and
// output, and aborts (the fuzzer's finding).
[[noreturn]] void FuzzFailure(const char* what, const DosRunOutcome& run);

} // namespace nuv::fuzzing
