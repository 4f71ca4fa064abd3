/*
 * Starts a program as a child process on a pty or on two pipes and lets a test type to it, signal
 * it and collect what it prints. The constructor prepares arguments, environment and descriptors
 * before the fork; the child then wires them up, sets its limits and executes the program. What
 * the parent reads goes through ReadSome into one growing output, which WaitForOutput searches and
 * Wait completes. Once the end of the child is recorded, no more signals are sent to its process
 * number.
 */
#include "tests/dos/dos_process.h"
#include "tests/support/child_environment.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nuv::dostest {

namespace {

using testsupport::Clock;
using testsupport::MsLeft;

// The test's own environment without the program's variables and without
// anything that would make it think it runs inside Windows, plus the extras.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    return testsupport::ChildEnvironment(extra, "windir=");
}

// The pointers lead into the given strings, so the vector has to stay alive and unchanged until
// execve has run. The closing nullptr is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

std::string DosProgramPath() {
    return std::string(NUV_BIN_DIR) + "/kv318dos";
}

std::string NuvsimPath() {
    return std::string(NUV_BIN_DIR) + "/nuvsim";
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

DosProcess::DosProcess(const ProcessOptions& options) : terminal_(options.terminal) {
    std::string program = options.program.empty() ? DosProgramPath() : options.program;
    std::vector<std::string> argvText{options.argv0.empty() ? program : options.argv0};
    argvText.insert(argvText.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = options.env;
    // Without a state directory of the test's own the run gets a fresh one, kept in stateDir_ for
    // as long as this object lives.
    if (!testsupport::NamesStateDirectory(env)) {
        stateDir_ = std::make_unique<testing::TempDir>("state");
        env.push_back("NUV_STATE_DIR=" + stateDir_->path());
    }
    std::vector<std::string> envText = ChildEnvironment(env);
    std::vector<char*> argv = Pointers(argvText);
    std::vector<char*> envp = Pointers(envText);

    std::string slavePath;
    int childIn = -1;
    int childOut = -1;
    if (terminal_) {
        in_ = out_ = testsupport::OpenPtyMaster(slavePath);
        // Exact output bytes (no CR added), but echo and line editing as a
        // user's terminal has them, so an echoed key would show.
        int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        termios mode{};
        tcgetattr(slave, &mode);
        mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
        mode.c_lflag |= ICANON | ECHO | ISIG;
        tcsetattr(slave, TCSANOW, &mode);
        // Held open: a pty master without an open slave reads as an error.
        heldSlave_ = slave;
    } else {
        int inPipe[2];
        int outPipe[2];
        // Close-on-exec leaves the program just the copies that dup2 makes. If it inherited the
        // write end of its own input, it would never see that input end.
        if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        childIn = inPipe[0];
        in_ = inPipe[1];
        out_ = outPipe[0];
        childOut = outPipe[1];
    }

    // A program that exits before it reads its input (a refused start) closes the pipe
    // under our write: that is EPIPE for SendInput, not SIGPIPE for the whole test.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
        // An ignored signal stays ignored across execve, so the child has to set the default back.
        signal(SIGPIPE, SIG_DFL);
        if (terminal_) {
            // Only a session leader can take a controlling terminal; with one, a Ctrl-C typed into
            // the pty can reach the program as SIGINT.
            setsid();
            int slave = open(slavePath.c_str(), O_RDWR);
            ioctl(slave, TIOCSCTTY, 0);
            childIn = childOut = slave;
        }
        dup2(childIn, STDIN_FILENO);
        dup2(childOut, STDOUT_FILENO);
        if (options.errorsInOutput) {
            dup2(childOut, STDERR_FILENO);
        }
        if (options.fileSizeLimit >= 0) {
            // Ignored, the signal lets a write past the limit fail with EFBIG instead of ending
            // the program.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (heldSlave_ >= 0) {
            close(heldSlave_);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (!terminal_) {
        // If the parent kept the write end of the output open, its reads would never meet the end
        // of the output.
        close(childIn);
        close(childOut);
    }
}

DosProcess::~DosProcess() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
    // On a pty both names hold the same descriptor, which must be closed once.
    if (in_ >= 0 && in_ != out_) {
        close(in_);
    }
    if (heldSlave_ >= 0) {
        close(heldSlave_);
    }
    if (out_ >= 0) {
        close(out_);
    }
}

// True means the output may still bring more: a timeout counts as true too. False comes at the end
// of the output or on a read error other than EINTR and EAGAIN.
bool DosProcess::ReadSome(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready <= 0) {
        return true;
    }
    char bytes[4096];
    ssize_t n = read(out_, bytes, sizeof bytes);
    if (n > 0) {
        output_.append(bytes, static_cast<size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

void DosProcess::Reap(bool block) {
    if (exited_) {
        return;
    }
    int status = 0;
    if (waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_) {
        exited_ = true;
        status_ = status;
    }
}

// The search covers the whole output so far, so text that came earlier is found at once.
bool DosProcess::WaitForOutput(const std::string& text, milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (output_.find(text) == std::string::npos) {
        if (MsLeft(deadline) == 0 || !ReadSome(std::min(100, MsLeft(deadline)))) {
            return output_.find(text) != std::string::npos;
        }
    }
    return true;
}

void DosProcess::SendInput(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void DosProcess::CloseInput() {
    if (!terminal_ && in_ >= 0) {
        close(in_);
        in_ = -1;
    }
}

unsigned DosProcess::TerminalLocalModes() const {
    termios mode{};
    if (heldSlave_ < 0 || tcgetattr(heldSlave_, &mode) != 0) {
        return 0;
    }
    return static_cast<unsigned>(mode.c_lflag);
}

void DosProcess::Interrupt() {
    Signal(SIGINT);
}

void DosProcess::Signal(int signal) {
    if (!exited_)
        kill(pid_, signal);
}

int DosProcess::Wait(milliseconds patience) {
    auto deadline = Clock::now() + patience;
    bool open = true;
    while (open && MsLeft(deadline) > 0) {
        open = ReadSome(50);
        Reap(false);
        if (exited_) {
            break;
        }
    }
    if (!exited_) {
        Reap(false);
    }
    // The output may have closed before the program ended: it has what is left of
    // the patience to end.
    if (!exited_ && !testsupport::WaitForExit(pid_, status_, milliseconds(MsLeft(deadline)))) {
        ADD_FAILURE() << "the program did not end within " << patience.count() << " ms";
        exited_ = true;
        return -1;
    }
    exited_ = true;
    // What the program wrote before it ended is still waiting in the pipe or pty.
    while (ReadSome(100) && MsLeft(deadline) > 0) {
        pollfd p{out_, POLLIN, 0};
        // In terminal mode heldSlave_ keeps the pty open and no end of output comes, so an empty
        // poll ends the loop.
        if (poll(&p, 1, 0) == 0) {
            break;
        }
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int RunToEnd(const ProcessOptions& options, std::string& output, milliseconds patience) {
    DosProcess process(options);
    process.CloseInput();
    int code = process.Wait(patience);
    output = process.output();
    return code;
}

std::string BannerText() {
    return "\n\nKV318DOS - program do transmisji badan z analizatora KV318, wersja 1.0\n\n\n";
}

std::string Closing(const std::string& first, const std::string& second) {
    return "\n\n" + first + second + "!\n\nKoniec.\n";
}

} // namespace nuv::dostest
