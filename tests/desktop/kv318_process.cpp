#include "tests/desktop/kv318_process.h"
#include "tests/support/child_environment.h"

#include <errno.h>
#include <fcntl.h>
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

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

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
    return std::string(NUV_BIN_DIR) + "/" + name;
}

Scratch::Scratch() {
    if (mkdir(dataDir().c_str(), 0755) != 0)
        throw std::runtime_error("no data dir");
}

std::string Scratch::DataFile(const std::string& name) const {
    return ReadFileBytes(dataDir() + "/" + name);
}

LinePty::LinePty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pty");
    slavePath_ = ptsname(master_);
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
}

LinePty::~LinePty() {
    HangUp();
    if (slave_ >= 0)
        close(slave_);
}

bool LinePty::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void LinePty::HangUp() {
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

std::string LinePty::UnreadBytes() {
    std::string bytes;
    Drain(slave_, bytes);
    return bytes;
}

Process::Process(const RunOptions& options) {
    std::string program = ProgramPath(options.program);
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = options.env;
    if (!testsupport::NamesStateDirectory(env)) {
        stateDir_ = std::make_unique<testing::TempDir>("state");
        env.push_back("NUV_STATE_DIR=" + stateDir_->path());
    }
    std::vector<std::string> envText = ChildEnvironment(env);
    std::vector<char*> argv = Pointers(argText);
    std::vector<char*> envp = Pointers(envText);
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (options.fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(program.c_str(), argv.data(), envp.data());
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
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    close(outFd_);
    close(errFd_);
}

void Process::ReadAvailable(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0)
        return;
    Drain(outFd_, out_);
    Drain(errFd_, err_);
}

bool Process::WaitForOutput(const std::string& text, milliseconds patience) {
    auto deadline = Clock::now() + patience;
    while (out_.find(text) == std::string::npos && MsLeft(deadline) > 0)
        ReadAvailable(std::min(100, MsLeft(deadline)));
    return out_.find(text) != std::string::npos;
}

std::string Process::FirstLine(milliseconds patience) {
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
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            exited_ = true;
            break;
        }
        if (MsLeft(deadline) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            exited_ = true;
            Drain(outFd_, out_);
            Drain(errFd_, err_);
            return -1;
        }
        ReadAvailable(std::min(50, MsLeft(deadline)));
    }
    Drain(outFd_, out_);
    Drain(errFd_, err_);
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

double Process::CpuMs() const {
    // schedstat: nanoseconds on a CPU, finer than the clock ticks of stat.
    std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
    unsigned long long onCpuNs = 0;
    if (schedstat >> onCpuNs)
        return static_cast<double>(onCpuNs) / 1e6;
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index >= 14)
            ticks += std::stoull(field);
    }
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<std::string> ReceiveEnvironment(const Scratch& scratch, const std::string& port) {
    std::vector<std::string> env = {"NUV_DATA_DIR=" + scratch.dataDir(),
                                    "NUV_INI=" + scratch.iniPath(), "NUV_COM1=" + port};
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
