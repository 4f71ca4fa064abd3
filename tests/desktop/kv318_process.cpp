/*
 * Starts a built program as a child process with its output on pipes, and lets a test wait for
 * text, signal the program or collect its exit code. The constructor forks and execs; the waiting
 * methods then poll both pipes through ReadAvailable, which appends to two strings that are never
 * cleared, so a search covers the whole run so far. Wait notes the exit in a flag, after which no
 * signal is sent to the reaped pid. The free functions at the end build a run's environment and
 * take its printed lines apart.
 */
#include "tests/desktop/kv318_process.h"
#include "platform/comm/port_names.h"
#include "tests/support/child_environment.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nuv::desktoptest {
namespace {

using testsupport::ChildEnvironment;
using testsupport::Clock;
using testsupport::MsLeft;

// The result points into the strings of texts, which must outlive it unchanged; execve needs the
// null at the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// The descriptor has to be non-blocking: read then gives -1 once the pipe is empty and 0 when the
// writers are gone, and either ends the loop.
void Drain(int fd, std::string& into) {
    char bytes[4096];
    for (;;) {
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0)
            return;
        into.append(bytes, static_cast<size_t>(n));
    }
}

} // namespace

std::string ProgramPath(const std::string& name) {
    if (!name.empty() && name[0] == '/')
        return name;
    return std::string(NUV_BIN_DIR) + "/" + name;
}

Scratch::Scratch() {
    // root_ is constructed before this body runs, so the parent directory exists. The settings
    // file is only named, not created.
    if (mkdir(dataDir().c_str(), 0755) != 0)
        throw std::runtime_error("no data dir");
}

std::string Scratch::DataFile(const std::string& name) const {
    return ReadFileBytes(dataDir() + "/" + name);
}

Process::Process(const RunOptions& options) {
    std::string program = ProgramPath(options.program);
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = options.env;
    // A run that names no state directory gets a fresh one, held by a member so that it lasts as
    // long as the Process.
    if (!testsupport::NamesStateDirectory(env)) {
        stateDir_ = std::make_unique<testing::TempDir>("state");
        env.push_back("NUV_STATE_DIR=" + stateDir_->path());
    }
    std::vector<std::string> envText = ChildEnvironment(env);
    // The argument and environment arrays are built before fork, so the child has nothing left to
    // allocate for them.
    std::vector<char*> argv = Pointers(argText);
    std::vector<char*> envp = Pointers(envText);
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec drops the child's spare pipe ends. If the program kept a read end itself,
    // CloseOutput would never look to it like a reader that left.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    if (options.output == Output::SmallPipe)
        fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (options.output == Output::DevFull) {
            int full = open("/dev/full", O_WRONLY);
            dup2(full, STDOUT_FILENO);
        } else if (options.output == Output::Closed) {
            close(STDOUT_FILENO);
        }
        if (options.fileSizeLimit >= 0) {
            // An ignored signal stays ignored across execve, so a write past the limit fails with
            // EFBIG instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve failed; Wait then returns 127. _exit skips the exit handlers
        // and unflushed output inherited from the test.
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
    // The check of pid_ matters: kill with -1 would signal every process it may reach. The waitpid
    // leaves no zombie behind.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (outFd_ >= 0)
        close(outFd_);
    close(errFd_);
}

void Process::CloseOutput() {
    if (outFd_ >= 0)
        close(outFd_);
    outFd_ = -1;
}

void Process::ReadAvailable(int timeoutMs) {
    // A paused reader does not look at the pipe, so it does not wake on it either.
    bool readOut = outFd_ >= 0 && !outputPaused_;
    // Standard error comes first so that a count of 1 leaves standard output out of the poll.
    pollfd fds[2] = {{errFd_, POLLIN, 0}, {outFd_, POLLIN, 0}};
    if (poll(fds, readOut ? 2 : 1, timeoutMs) <= 0)
        return;
    if (readOut)
        Drain(outFd_, out_);
    Drain(errFd_, err_);
}

bool Process::WaitForOutput(const std::string& text, milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (out_.find(text) == std::string::npos && MsLeft(deadline) > 0)
        ReadAvailable(std::min(100, MsLeft(deadline)));
    return out_.find(text) != std::string::npos;
}

bool Process::WaitForErrorOutput(const std::string& text, milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (err_.find(text) == std::string::npos && MsLeft(deadline) > 0)
        ReadAvailable(std::min(100, MsLeft(deadline)));
    return err_.find(text) != std::string::npos;
}

bool Process::WaitForOutputCount(const std::string& text, size_t count, milliseconds patience) {
    auto found = [&] {
        size_t n = 0;
        // Stepping by one counts overlapping matches too: "aa" is found twice in "aaa".
        for (size_t at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1))
            ++n;
        return n >= count;
    };
    auto deadline = Clock::now() + patience;
    while (!found() && MsLeft(deadline) > 0)
        ReadAvailable(std::min(100, MsLeft(deadline)));
    return found();
}

std::string Process::FirstLine(milliseconds patience) {
    // An empty result means a timeout or an empty first line; callers can't tell the two apart.
    if (!WaitForOutput("\n", patience))
        return "";
    return out_.substr(0, out_.find('\n'));
}

void Process::Signal(int signal) {
    if (!exited_)
        kill(pid_, signal);
}

int Process::Wait(milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (!exited_) {
        // The exit is checked before the deadline, so a program that has ended is reported even
        // with no patience left. Reading between the checks keeps a program that fills a pipe from
        // blocking.
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            break;
        }
        if (MsLeft(deadline) == 0) {
            ADD_FAILURE() << "the program did not end within " << patience.count() << " ms";
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
            ReadAvailable(0);
            return -1;
        }
        ReadAvailable(std::min(50, MsLeft(deadline)));
    }
    // Collects what the program wrote between the last read and its exit. Output that is still
    // paused stays unread here as well.
    ReadAvailable(0);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

double Process::CpuMs() const {
    return testsupport::ProcessCpuMs(pid_);
}

std::vector<std::string> ReceiveEnvironment(const Scratch& scratch, const std::string& port) {
    std::vector<std::string> env = {"NUV_DATA_DIR=" + scratch.dataDir(),
                                    "NUV_INI=" + scratch.iniPath(), "NUV_COM1=" + port};
    // COM2 to COM9 name a path nobody creates here, so a run can't fall back to a real port of the
    // machine.
    for (int n = 2; n <= 9; ++n)
        env.push_back("NUV_COM" + std::to_string(n) + "=" + scratch.root() + "/no-port");
    return env;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace nuv::desktoptest

namespace nuv::desktoptest {

std::string KeptFileOf(const std::string& line, const std::string& dataDir,
                       const std::string& program) {
    const std::string start = "kept: " + dataDir + "/recovered/";
    size_t open = line.find(" (");
    if (line.rfind(start, 0) != 0 || open == std::string::npos ||
        !line.ends_with(" B, the stream as received)")) {
        ADD_FAILURE() << "no kept line: " << line;
        return "";
    }
    // "kept: " is six characters long, so the path starts at 6; taking the same six off start's
    // length leaves the length of the folder prefix.
    std::string path = line.substr(6, open - 6);
    // The date and time take 19 characters, so the program's name between its underscores starts
    // at 19. A name too short for that yields "" and fails the check instead of throwing.
    std::string name = path.substr(start.size() - 6);
    // 2026-12-31_02-43-10_kv318com_KV318_COM1.LOG
    EXPECT_EQ(name.size() > 20 ? name.substr(19, program.size() + 2) : "", "_" + program + "_")
        << name;
    std::vector<uint8_t> bytes = testsupport::ReadFile(path);
    // The number stands between " (" and the next space: "(5 B," gives "5".
    EXPECT_EQ(line.substr(open + 2, line.find(' ', open + 2) - open - 2),
              std::to_string(bytes.size()))
        << line;
    return path;
}

std::string MissingDeviceAdviceHere(const std::string& key) {
    // The expected text depends on the serial ports of the machine running the test, so it is
    // computed rather than written out.
    return comm::MissingDeviceAdvice(key, comm::PortOrigin::Environment, comm::PresentSerialPorts(),
                                     "this PC has no serial port (no USB serial adapter is plugged "
                                     "in, and no /dev/ttyS* has hardware behind it)",
                                     "", Language::English);
}

} // namespace nuv::desktoptest
