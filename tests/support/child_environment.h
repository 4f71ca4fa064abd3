// What the tests that start the built programs share: the environment a child
// gets and the time left until a deadline.
#pragma once

#include <unistd.h> // environ

#include <algorithm>
#include <chrono>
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

} // namespace nuv::testsupport
