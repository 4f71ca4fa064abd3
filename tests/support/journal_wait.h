// Waits, without polling, until a reception journal in a state directory holds
// given bytes: how a test learns that a program has read what the line carried
// (the journal gets every byte read, on the disk within a second).
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/program_directories.h"
#include "tests/support/temp_dir.h"

namespace nuv::testsupport {

// The bytes of the first journal in stateDir that holds bytes, or "".
inline std::string JournalHolding(const std::string& stateDir, const std::string& bytes) {
    for (const std::string& name : EntryNames(stateDir)) {
        if (name.rfind("journal-", 0) != 0)
            continue;
        std::string content = testing::ReadFileBytes(stateDir + "/" + name);
        if (content.find(bytes) != std::string::npos)
            return content;
    }
    return "";
}

// true once a journal in stateDir holds bytes; false when none does within the patience.
inline bool WaitForJournalBytes(const std::string& stateDir, const std::string& bytes,
                                std::chrono::milliseconds patience) {
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return false;
    inotify_add_watch(watch, stateDir.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
    auto deadline = std::chrono::steady_clock::now() + patience;
    bool found = false;
    // Checked after the watch is set, so that no write falls between.
    while (!(found = !JournalHolding(stateDir, bytes).empty())) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
        }
    }
    close(watch);
    return found;
}

} // namespace nuv::testsupport
