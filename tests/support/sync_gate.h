// The test's end of sync_gate_shim.cpp: a program started with env() holds
// before each step of a save under a prefix (fdatasync of the temporary, link
// to the final name, unlink of the temporary, fsync of the directory) until the
// test lets it go, so that a test can signal or kill it at exactly that step.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace nuv::testsupport {

class SyncGate {
  public:
    SyncGate() : dir_("gate") {
        mkfifo((dir_ / "steps").c_str(), 0600);
        mkfifo((dir_ / "go").c_str(), 0600);
        // Both ends held here, so that the program's opens never wait.
        steps_ = open((dir_ / "steps").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        go_ = open((dir_ / "go").c_str(), O_RDWR | O_CLOEXEC);
    }
    ~SyncGate() {
        close(steps_);
        close(go_);
    }
    SyncGate(const SyncGate&) = delete;
    SyncGate& operator=(const SyncGate&) = delete;

    // Environment entries that put the gate on the steps under prefix.
    std::vector<std::string> env(const std::string& prefix) const {
        const char* asan = getenv("ASAN_OPTIONS");
        // The shim is loaded before the sanitizers' runtime; that is all right here.
        std::string asanOptions = std::string(asan != nullptr ? asan : "") +
                                  (asan != nullptr && *asan != '\0' ? ":" : "") +
                                  "verify_asan_link_order=0";
        return {"LD_PRELOAD=" NUV_BIN_DIR "/libnuv_sync_gate.so", "NUV_SYNC_GATE=" + dir_.path(),
                "NUV_SYNC_GATE_PREFIX=" + prefix, "ASAN_OPTIONS=" + asanOptions};
    }

    // The next step the program holds at ("fdatasync /path/.nuvtmp-…"), or none
    // when none comes within the patience (the program ended or hangs).
    std::optional<std::string> NextStep(std::chrono::milliseconds patience) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string step = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return step;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd ready{steps_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            ssize_t n = read(steps_, buffer, sizeof buffer);
            if (n > 0)
                pending_.append(buffer, static_cast<size_t>(n));
            else if (n == 0 && !(ready.revents & POLLIN))
                return std::nullopt; // every writer gone: the program ended
        }
    }

    // Lets the held step happen.
    void Release() {
        char go = 'g';
        (void)!write(go_, &go, 1);
    }

  private:
    testing::TempDir dir_;
    int steps_ = -1;
    int go_ = -1;
    std::string pending_;
};

} // namespace nuv::testsupport
