// Runs the built kv318dos (or nuvsim) as a user would: standard input and output on a pty
// (a terminal) or on pipes, the serial port on a second pty that the test feeds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/line_pty.h"
#include "tests/support/program_directories.h"
#include "tests/support/temp_dir.h"

namespace nuv::dostest {

using std::chrono::milliseconds;

// Generous: the CI machine is small and loaded, and the program runs under sanitizers.
inline constexpr milliseconds kPatience{20000};

std::string DosProgramPath();
std::string NuvsimPath();

// A fresh data directory, removed afterwards.
class DataDir : public testing::TempDir {
  public:
    DataDir() : TempDir("dos") {}
    // Entry names, sorted.
    std::vector<std::string> Entries() const { return testsupport::DataEntryNames(path()); }
};

using testing::ReadFileBytes;
using testing::WriteFileBytes;
bool Exists(const std::string& path);

using testsupport::LinePty;

struct ProcessOptions {
    std::vector<std::string> args; // after the program's path
    std::vector<std::string> env;  // NAME=VALUE, added to the test's own
    std::string argv0;             // empty: the program's path
    bool terminal = true;          // stdin and stdout on a pty
    long fileSizeLimit = -1;       // RLIMIT_FSIZE for the run (a full disk)
    std::string program;           // empty: kv318dos
    bool errorsInOutput = false;   // standard error goes where standard output goes
};

class DosProcess {
  public:
    explicit DosProcess(const ProcessOptions& options);
    ~DosProcess();
    DosProcess(const DosProcess&) = delete;
    DosProcess& operator=(const DosProcess&) = delete;

    // Reads output until it holds text (true) or the patience ends (false).
    bool WaitForOutput(const std::string& text, milliseconds patience = kPatience);
    void SendInput(const std::string& bytes);
    // No more standard input (pipe mode).
    void CloseInput();
    void Interrupt();
    void Signal(int signal);
    pid_t pid() const { return pid_; }
    // Waits for the end and reads all output; the exit code, or -1 (timeout or signal).
    int Wait(milliseconds patience = kPatience);
    const std::string& output() const { return output_; }
    // The terminal's line discipline flags as the program left them (terminal mode).
    unsigned TerminalLocalModes() const;
    bool exited() const { return exited_; }

  private:
    bool ReadSome(int timeoutMs);
    void Reap(bool block);

    std::unique_ptr<testing::TempDir> stateDir_; // when the test names none
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int heldSlave_ = -1;
    bool terminal_ = true;
    bool exited_ = false;
    int status_ = 0;
    std::string output_;
};

// Runs to the end with no input (pipe mode unless terminal): the exit code.
int RunToEnd(const ProcessOptions& options, std::string& output, milliseconds patience = kPatience);

// What the program prints before anything else, outside a terminal.
std::string BannerText();
// "\n\n<first><second>!\n\nKoniec.\n"
std::string Closing(const std::string& first, const std::string& second = "");

} // namespace nuv::dostest
