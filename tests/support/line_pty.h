// The far end of a serial line that a test drives itself: a pty whose slave a
// program opens as its port, raw from the start.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/support/child_environment.h"

namespace nuv::testsupport {

// A new pty's master (close-on-exec); its slave's path in slavePath.
inline int OpenPtyMaster(std::string& slavePath) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pty");
    slavePath = ptsname(master);
    return master;
}

class LinePty {
  public:
    LinePty() {
        master_ = OpenPtyMaster(slavePath_);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Raw once, then closed: the pty keeps its settings and its unread bytes
        // while the master is open, and a port another process holds open is busy.
        int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        close(slave);
    }
    ~LinePty() { HangUp(); }
    LinePty(const LinePty&) = delete;
    LinePty& operator=(const LinePty&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Writes everything, waiting while the line is full; false when nobody reads
    // it for the whole patience.
    bool Send(const std::string& bytes,
              std::chrono::milliseconds patience = std::chrono::milliseconds(20000)) {
        size_t done = 0;
        auto deadline = Clock::now() + patience;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                deadline = Clock::now() + patience;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd p{master_, POLLOUT, 0};
            if (poll(&p, 1, MsLeft(deadline)) == 0)
                return false; // the line is full: the program does not read it
        }
        return true;
    }

    // The analyser disappears: the master is closed, the program's reads fail.
    void HangUp() {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }

    // What still waits on the line for a reader of the slave, after the program
    // has gone (read without waiting).
    std::string UnreadBytes() const {
        std::string bytes;
        int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (slave < 0)
            return bytes;
        char buffer[4096];
        for (ssize_t n; (n = read(slave, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<size_t>(n));
        close(slave);
        return bytes;
    }

  private:
    int master_ = -1;
    std::string slavePath_;
};

} // namespace nuv::testsupport
