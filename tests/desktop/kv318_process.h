// Runs the built kv318com (and nuvsim) as a user runs them: the program's serial
// port is the slave of a pty that the test feeds itself or that nuvsim plays on,
// its standard output and error are pipes that the test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/line_pty.h"
#include "tests/support/program_directories.h"
#include "tests/support/temp_dir.h"

namespace nuv::desktoptest {

using std::chrono::milliseconds;

// Generous: the CI machine is small and loaded, and the programs run under sanitizers.
inline constexpr milliseconds kPatience{15000};

std::string ProgramPath(const std::string& name); // in NUV_BIN_DIR

// A fresh directory with a data directory "nuv" and a settings file path in it.
class Scratch {
  public:
    Scratch();

    const std::string& root() const { return root_.path(); }
    std::string dataDir() const { return root_ / "nuv"; }
    std::string iniPath() const { return root_ / "KV318COM.INI"; }
    // Names in the data directory, sorted.
    std::vector<std::string> DataFiles() const { return testsupport::DataEntryNames(dataDir()); }
    std::vector<std::string> KeptFiles() const { return testsupport::KeptNames(dataDir()); }
    std::string DataFile(const std::string& name) const;

  private:
    testing::TempDir root_{"kv318"};
};

using testing::ReadFileBytes;

using testsupport::LinePty;

// Where the program's standard output goes.
enum class Output {
    Pipe,      // a pipe the test reads
    SmallPipe, // the same, holding only 4 KiB: a reader that pauses stalls it soon
    DevFull,   // /dev/full: every write fails
    Closed,    // no descriptor 1 at all
};

struct RunOptions {
    std::string program;           // a name in NUV_BIN_DIR, or a path from /
    std::vector<std::string> args; // after the program's path
    std::vector<std::string> env;  // NAME=VALUE on top of the test's own, NUV_* removed
    long fileSizeLimit = -1;       // RLIMIT_FSIZE for the run (a full disk)
    Output output = Output::Pipe;
};

class Process {
  public:
    explicit Process(const RunOptions& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Reads until stdout holds text (true) or the patience ends.
    bool WaitForOutput(const std::string& text, milliseconds patience = kPatience);
    // The same for stderr.
    bool WaitForErrorOutput(const std::string& text, milliseconds patience = kPatience);
    // The same until stdout holds text count times.
    bool WaitForOutputCount(const std::string& text, size_t count,
                            milliseconds patience = kPatience);
    // The first line of stdout, without its end (nuvsim --pty prints its slave path so).
    std::string FirstLine(milliseconds patience = kPatience);
    void Signal(int signal);
    // A reader that pauses (a pager with a full screen, Ctrl-S) and goes on.
    void PauseOutput() { outputPaused_ = true; }
    void ResumeOutput() { outputPaused_ = false; }
    // A reader that goes away (| head -1): the read end of the pipe closes.
    void CloseOutput();
    // The exit code, or -1 after a timeout (then killed) or a signal.
    int Wait(milliseconds patience = kPatience);
    // CPU time the process has used so far (user + system), in milliseconds.
    double CpuMs() const;
    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    void ReadAvailable(int timeoutMs);

    std::unique_ptr<testing::TempDir> stateDir_; // when the test names none
    pid_t pid_ = -1;
    int outFd_ = -1; // -1 when standard output is no pipe of the test's
    int errFd_ = -1;
    bool outputPaused_ = false;
    bool exited_ = false;
    int status_ = 0;
    std::string out_;
    std::string err_;
};

// Environment of a kv318com run: data directory, settings file, COM1 on port and
// every other port on nothing.
std::vector<std::string> ReceiveEnvironment(const Scratch& scratch, const std::string& port);

// Lines of text, without their ends.
std::vector<std::string> Lines(const std::string& text);

// The file of a "kept: PATH (N B, the stream as received)" line in dataDir's
// recovered folder, with the count checked against the file; "" (after a
// failure) when the line is no such line.
std::string KeptFileOf(const std::string& line, const std::string& dataDir,
                       const std::string& program = "kv318com");

// What the command line adds after a missing device of COMn (key) that
// NUV_COMn named: this machine's ports and the setting to change.
std::string MissingDeviceAdviceHere(const std::string& key);

} // namespace nuv::desktoptest
