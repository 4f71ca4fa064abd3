// The pieces of the station benchmarks: the analyser's end of a line (a pty
// behind a link that can be pulled out and put back), a program whose standard
// output is read line by line, and the CPU of a live process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace stationbench {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

inline constexpr int kPatienceMs = 30000; // one event of a station

inline std::string binDir() {
    return NUV_BIN_DIR;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::mutex forkLock; // a pty's descriptors are made close-on-exec before any fork

inline std::string asText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// CPU of a live process: clock ticks (user + system) and nanoseconds on a CPU.
inline long ticksOf(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// Every thread's time on a CPU, from the scheduler (nanoseconds).
inline double cpuNsOf(pid_t pid) {
    double total = 0;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream in(readFile(task.path() / "schedstat"));
        double ns = 0;
        in >> ns;
        total += ns;
    }
    return total;
}

// The analyser's end of a line: a pty master, its slave linked under a name.
class Line {
  public:
    explicit Line(std::string link) : link_(std::move(link)) { plugIn(); }
    ~Line() { pullOut(); }
    void plugIn() {
        int slave = -1;
        {
            // No program forked meanwhile may inherit the pty: its copy would keep
            // the line up after the master is closed here.
            std::lock_guard<std::mutex> noFork(forkLock);
            if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
                std::abort();
            fcntl(master_, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
        }
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        std::string fresh = link_ + ".new";
        unlink(fresh.c_str());
        if (symlink(ttyname(slave), fresh.c_str()) != 0 ||
            rename(fresh.c_str(), link_.c_str()) != 0)
            std::abort();
        close(slave);
    }
    void pullOut() {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
        unlink(link_.c_str());
    }
    bool send(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            pollfd p{master_, POLLOUT, 0};
            if (poll(&p, 1, kPatienceMs) <= 0)
                return false;
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EAGAIN)
                return false;
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        return true;
    }
    // The master's side drained (a pty echoes nothing raw, but the program's
    // DTR-time writes would pile up otherwise).
    void drain() {
        char buffer[4096];
        while (true) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || read(master_, buffer, sizeof buffer) <= 0)
                return;
        }
    }

  private:
    std::string link_;
    int master_ = -1;
};

// A program with its standard output a pipe read line by line.
class Program {
  public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        // Everything the child needs is made before the fork: the drivers are threads.
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "NUV_", 4) != 0)
                envText.emplace_back(*e);
        }
        envText.insert(envText.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            std::abort();
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        std::lock_guard<std::mutex> noPtyMeanwhile(forkLock);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(null, 0);
            dup2(null, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(null);
        close(out[1]);
        out_ = out[0];
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    pid_t pid() const { return pid_; }
    // Reads until the output holds text count times; false after the patience.
    bool waitFor(const std::string& text, size_t count) {
        auto deadline = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (occurrences(text) < count) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            if (left <= 0)
                return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char buffer[65536];
            ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return occurrences(text) >= count;
            text_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    size_t occurrences(const std::string& text) const {
        size_t n = 0;
        for (size_t at = text_.find(text); at != std::string::npos; at = text_.find(text, at + 1))
            ++n;
        return n;
    }
    // The exit status and the CPU (user + system) in ns from wait4().
    int wait(double& cpuNs) {
        int status = 0;
        rusage usage{};
        wait4(pid_, &status, 0, &usage);
        ended_ = true;
        char buffer[65536];
        ssize_t n;
        while ((n = read(out_, buffer, sizeof buffer)) > 0)
            text_.append(buffer, static_cast<size_t>(n));
        cpuNs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& text() const { return text_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::string text_;
};

} // namespace stationbench
