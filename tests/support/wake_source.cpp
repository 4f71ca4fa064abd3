/*
 * Backs a readiness handle that turns ready on signal() and stays so until take() clears it, so
 * several signals before one take() count as one. The Windows build keeps a single event in both
 * fields; the POSIX build keeps the two ends of a pipe and hands out the read end to be watched.
 */
#include "tests/support/wake_source.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace nuv::testing {

#ifdef _WIN32

WakeSource::WakeSource() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event != nullptr)
        read_ = write_ = reinterpret_cast<events::Waitable>(event);
}

WakeSource::~WakeSource() {
    if (valid())
        CloseHandle(reinterpret_cast<HANDLE>(read_));
}

void WakeSource::signal() {
    SetEvent(reinterpret_cast<HANDLE>(write_));
}

bool WakeSource::take() {
    HANDLE event = reinterpret_cast<HANDLE>(read_);
    bool ready = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    ResetEvent(event);
    return ready;
}

#else

WakeSource::WakeSource() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        read_ = fds[0];
        write_ = fds[1];
    }
}

WakeSource::~WakeSource() {
    if (valid()) {
        close(static_cast<int>(read_));
        close(static_cast<int>(write_));
    }
}

void WakeSource::signal() {
    (void)!write(static_cast<int>(write_), "x", 1);
}

bool WakeSource::take() {
    char bytes[64];
    bool ready = false;
    // Empties the pipe in 64-byte pieces. The loop ends because the pipe is non-blocking: read()
    // then returns -1 instead of waiting.
    while (read(static_cast<int>(read_), bytes, sizeof bytes) > 0)
        ready = true;
    return ready;
}

#endif

bool WakeSource::valid() const {
    return read_ != events::kNoWaitable;
}

events::Waitable WakeSource::waitable() const {
    return read_;
}

} // namespace nuv::testing
