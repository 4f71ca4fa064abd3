// What the tests that start the built programs share: the environment a child
// gets, the time left until a deadline, the CPU time a child has used, and waits
// on a child that end by then.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h> // environ

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace nuv::testsupport {

using Clock = std::chrono::steady_clock;

inline int MsLeft(Clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

inline std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The test's own environment without the program's variables (NUV_*), without
// entries that contain dropText (when given), and without those that extra sets,
// followed by extra (NAME=VALUE).
inline std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra,
                                                 const char* dropText = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool overridden = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            return NameOf(x) == NameOf(entry);
        });
        bool dropped = dropText != nullptr && entry.find(dropText) != std::string::npos;
        if (entry.rfind("NUV_", 0) != 0 && !overridden && !dropped)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A run keeps its reception journals in a state directory of its own unless the
// test names one: a journal one run leaves is never recovered by another test's run.
inline bool NamesStateDirectory(const std::vector<std::string>& env) {
    return std::any_of(env.begin(), env.end(),
                       [](const std::string& e) { return e.rfind("NUV_STATE_DIR=", 0) == 0; });
}

// CPU time a running child has used so far (user + system), in milliseconds:
// schedstat's nanoseconds on a CPU, finer than the clock ticks of stat.
inline double ProcessCpuMs(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long onCpuNs = 0;
    if (schedstat >> onCpuNs)
        return static_cast<double>(onCpuNs) / 1e6;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index >= 14)
            ticks += std::stoull(field);
    }
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether every thread of a process (or the one thread tid) sleeps: is blocked
// in the kernel waiting for something, as a program waiting on a silent line is.
inline bool Asleep(pid_t pid, pid_t tid = 0) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<std::string> ids;
    if (tid != 0) {
        ids.push_back(std::to_string(tid));
    } else if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                ids.push_back(entry->d_name);
        }
        closedir(dir);
    }
    for (const std::string& id : ids) {
        std::ifstream statFile(tasks + "/" + id + "/stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)),
                         std::istreambuf_iterator<char>());
        size_t state = stat.rfind(')');
        if (state == std::string::npos || state + 2 >= stat.size() || stat[state + 2] != 'S')
            return false;
    }
    return !ids.empty();
}

// Waits until Asleep(pid, tid), at most patience. The kernel tells no one when a
// thread goes to sleep: its state is looked at every millisecond.
inline bool WaitUntilAsleep(pid_t pid, std::chrono::milliseconds patience, pid_t tid = 0) {
    auto deadline = Clock::now() + patience;
    while (!Asleep(pid, tid)) {
        if (MsLeft(deadline) == 0)
            return false;
        usleep(1000);
    }
    return true;
}

// Waits until the child ends, at most patience: true with its waitpid status, or
// false once it was still running then (it is killed and reaped).
inline bool WaitForExit(pid_t pid, int& status, std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    // A pidfd turns readable when the child ends: the wait sleeps in poll().
    int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (MsLeft(deadline) == 0)
            break;
        pollfd p{exitFd, POLLIN, 0};
        if (exitFd < 0 || poll(&p, 1, MsLeft(deadline)) < 0)
            usleep(10000);
    }
    if (exitFd >= 0)
        close(exitFd);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0); // SIGKILL ends it: this returns
    }
    return ended;
}

// Reads fd into `into` until its writers close it, at most patience; answers
// whether it was closed by then.
inline bool ReadUntilClosed(int fd, std::string& into, std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    char bytes[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, MsLeft(deadline));
        if (ready == 0)
            return false;
        if (ready < 0)
            continue; // EINTR
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n == 0)
            return true;
        if (n > 0)
            into.append(bytes, static_cast<size_t>(n));
        else if (errno != EINTR && errno != EAGAIN)
            return true;
    }
}

} // namespace nuv::testsupport
