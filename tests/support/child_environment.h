// What the tests that start the built programs share: the environment a child
// gets, the time left until a deadline, the CPU time a child has used.
#pragma once

#include <unistd.h> // environ

#include <algorithm>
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

} // namespace nuv::testsupport
