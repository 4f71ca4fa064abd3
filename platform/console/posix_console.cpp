// The POSIX backend of the console program's screen and keys (a raw terminal, or bytes).
#include "platform/console/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace nuv {

namespace {

// ANSI: cursor home, then erase the whole screen.
constexpr char kClearScreen[] = "\x1b[H\x1b[2J";

// State of the single break watch. epollFd gathers the signal pipe and, where it can be watched,
// standard input, so a caller waits on one descriptor for both. The saved fields are what
// ConsoleEndBreakWatch puts back.
struct BreakWatch {
    bool active = false;
    int epollFd = -1;
    int pipeRead = -1;
    bool stdinWatched = false;
    bool terminalChanged = false;
    termios savedTerminal{};
    struct sigaction savedSigint {};
    struct sigaction savedSighup {};
    struct sigaction savedSigterm {};
    // Latched: ConsoleBreakRequested sets it from the pipe, and the next ConsoleBeginBreakWatch
    // clears it.
    bool hungUp = false;
    // Outlives a single watch, so repeated begins register the exit hook once.
    bool exitHookSet = false;
};

BreakWatch watch;

// Written by the signal handler; a pipe is what a handler may safely touch.
volatile sig_atomic_t signalPipeWrite = -1;

constexpr char kInterruptMark = 1;
constexpr char kHangUpMark = 2;

// Turns a signal into one byte in the pipe, which wakes the epoll descriptor. errno is put back
// because the handler may run between a failed call and the check of its errno.
void OnSignal(int signal) {
    int savedErrno = errno;
    char mark = signal == SIGINT ? kInterruptMark : kHangUpMark;
    ssize_t ignored = write(signalPipeWrite, &mark, 1);
    (void)ignored;
    errno = savedErrno;
}

// Unbuffered input without echo and without signal keys; output stays as it is.
termios KeyMode(const termios& from) {
    termios mode = from;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    // A read returns as soon as one byte is there and waits for it without a time limit.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for the -1 of end or
// error.
int ReadOneByte(int fd) {
    unsigned char byte = 0;
    for (;;) {
        ssize_t n = read(fd, &byte, 1);
        if (n == 1) {
            return byte;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

bool StdinReadable() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // Any revents count, not just POLLIN: a hang-up or error must also lead to the read that
    // notices it.
    return poll(&p, 1, 0) > 0 && p.revents != 0;
}

// epoll reports level-triggered, so an ended input left in the set would keep the waitable ready
// and the waiting loop spinning.
void StopWatchingStdin() {
    if (watch.stdinWatched) {
        epoll_ctl(watch.epollFd, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
        watch.stdinWatched = false;
    }
}

// A lone ESC is the Esc key; an ESC with bytes after it in the same read is a
// function or arrow key's sequence.
bool HoldsBreakKey(const unsigned char* bytes, ssize_t count) {
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == kKeyCtrlC) {
            return true;
        }
        // An up arrow, 1B 5B 41, has its ESC at 0 while count - 1 is 2, so it is no break; a
        // single 1B has both at 0 and is one.
        if (bytes[i] == kKeyEscape && i == count - 1) {
            return true;
        }
    }
    return false;
}

// Also cleans up after a begin that failed halfway, hence the check of each descriptor.
void CloseWatchDescriptors() {
    if (watch.epollFd >= 0) {
        close(watch.epollFd);
        watch.epollFd = -1;
    }
    if (watch.pipeRead >= 0) {
        close(watch.pipeRead);
        watch.pipeRead = -1;
    }
    if (signalPipeWrite >= 0) {
        close(signalPipeWrite);
        signalPipeWrite = -1;
    }
    watch.stdinWatched = false;
}

void EndWatchAtExit() {
    ConsoleEndBreakWatch();
}

} // namespace

void ConsoleClearScreen() {
    if (isatty(STDOUT_FILENO) != 1) {
        return;
    }
    std::fputs(kClearScreen, stdout);
    std::fflush(stdout);
}

// Echo goes off before the prompt is flushed: a key pressed as soon as the
// prompt shows is not echoed.
int ConsoleReadKey() {
    termios saved{};
    // Fails when standard input is not a terminal; then there is no mode to change or restore.
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        std::fflush(stdout);
        return ReadOneByte(STDIN_FILENO);
    }
    termios mode = KeyMode(saved);
    bool changed = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
    std::fflush(stdout);
    if (!changed) {
        return ReadOneByte(STDIN_FILENO);
    }
    int key = ReadOneByte(STDIN_FILENO);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
}

bool ConsoleBeginBreakWatch() {
    if (watch.active) {
        return true;
    }
    int fds[2];
    // Non-blocking at both ends: the handler can't hang on a full pipe, and the draining read ends
    // when the pipe is empty.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    watch.pipeRead = fds[0];
    signalPipeWrite = fds[1];
    watch.epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event pipeEvent{};
    pipeEvent.events = EPOLLIN;
    pipeEvent.data.fd = watch.pipeRead;
    if (watch.epollFd < 0 ||
        epoll_ctl(watch.epollFd, EPOLL_CTL_ADD, watch.pipeRead, &pipeEvent) != 0) {
        CloseWatchDescriptors();
        return false;
    }
    // Regular files and /dev/null cannot be watched; they never hold a key press.
    epoll_event stdinEvent{};
    stdinEvent.events = EPOLLIN;
    stdinEvent.data.fd = STDIN_FILENO;
    watch.stdinWatched = epoll_ctl(watch.epollFd, EPOLL_CTL_ADD, STDIN_FILENO, &stdinEvent) == 0;

    if (tcgetattr(STDIN_FILENO, &watch.savedTerminal) == 0) {
        termios mode = KeyMode(watch.savedTerminal);
        watch.terminalChanged = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
    }
    struct sigaction onSignal {};
    onSignal.sa_handler = OnSignal;
    sigemptyset(&onSignal.sa_mask);
    // The handlers come after the pipe, since OnSignal writes to signalPipeWrite.
    sigaction(SIGINT, &onSignal, &watch.savedSigint);
    sigaction(SIGHUP, &onSignal, &watch.savedSighup);
    sigaction(SIGTERM, &onSignal, &watch.savedSigterm);
    watch.hungUp = false;
    if (!watch.exitHookSet) {
        watch.exitHookSet = std::atexit(EndWatchAtExit) == 0;
    }
    watch.active = true;
    return true;
}

events::Waitable ConsoleBreakWaitable() {
    return watch.active ? watch.epollFd : events::kNoWaitable;
}

bool ConsoleBreakRequested() {
    if (!watch.active) {
        return false;
    }
    bool requested = false;
    unsigned char bytes[64];
    // Drained to the end, because any mark left behind would keep the waitable ready.
    for (ssize_t n; (n = read(watch.pipeRead, bytes, sizeof bytes)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            requested = requested || bytes[i] == kInterruptMark;
            watch.hungUp = watch.hungUp || bytes[i] == kHangUpMark;
        }
    }
    if (watch.stdinWatched && StdinReadable()) {
        // Takes at most 64 bytes and discards those that are no break key; if more wait, the
        // descriptor stays ready for the next round.
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) {
            requested = HoldsBreakKey(bytes, n) || requested;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            StopWatchingStdin();
        }
    }
    return requested;
}

// Reads only the latch, so ConsoleBreakRequested must have emptied the pipe first.
bool ConsoleHangUpRequested() {
    return watch.active && watch.hungUp;
}

void ConsoleEndBreakWatch() {
    if (!watch.active) {
        return;
    }
    // Signals go back before the pipe closes, so OnSignal no longer runs for them once its
    // descriptor is gone.
    sigaction(SIGINT, &watch.savedSigint, nullptr);
    sigaction(SIGHUP, &watch.savedSighup, nullptr);
    sigaction(SIGTERM, &watch.savedSigterm, nullptr);
    if (watch.terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &watch.savedTerminal);
        watch.terminalChanged = false;
    }
    CloseWatchDescriptors();
    watch.active = false;
}

bool ConsoleIsTerminal(int stream) {
    return isatty(stream) == 1;
}

int ConsoleColumns(int stream) {
    constexpr int kDefaultColumns = 80;
    winsize size{};
    // A terminal may answer with 0 columns when its size was never set; that counts as unknown.
    if (ioctl(stream, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return kDefaultColumns;
    return size.ws_col;
}

} // namespace nuv
