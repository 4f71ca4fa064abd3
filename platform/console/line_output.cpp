#include "platform/console/line_output.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/events/reactor.h"

namespace nuv::console {
namespace {

// When the descriptor cannot be watched for room, it is tried again after this.
constexpr int64_t kRetryMs = 50;

bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Keeps the number of a descriptor that is not open from being handed to the
// next file the program opens (a port, a saved file) and then written to.
void reserve(int fd) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
    }
}

} // namespace

LineOutput::LineOutput(int fd, const char* name) : fd_(fd), name_(name) {
    if (!isOpen(fd_)) {
        reserve(fd_);
        fail(EBADF);
        return;
    }
    openNonBlocking();
}

LineOutput::~LineOutput() {
    stopWaiting();
    if (ownFd_)
        close(writeFd_);
}

// Pipes and terminals are shared with the shell and the other programs of a
// pipeline: their open description must not be switched to non-blocking, so the
// output gets a description of its own. Regular files do not block; sockets are
// asked per call.
void LineOutput::openNonBlocking() {
    writeFd_ = fd_;
    struct stat s {};
    if (fstat(fd_, &s) != 0)
        return;
    if (S_ISSOCK(s.st_mode)) {
        socket_ = true;
        return;
    }
    if (!S_ISFIFO(s.st_mode) && !S_ISCHR(s.st_mode))
        return;
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int own = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        writeFd_ = own;
        ownFd_ = true;
    } else if (errno == ENXIO) {
        fail(EPIPE); // a pipe whose reader has gone already
    } else {
        toggleNonBlocking_ = true;
    }
}

void LineOutput::replaceable(std::string text) {
    add(std::move(text), true);
}

void LineOutput::keep(std::string text) {
    add(std::move(text), false);
}

void LineOutput::add(std::string text, bool replaceable) {
    if (gone() || text.empty())
        return;
    bool backBegun = pieces_.size() == 1 && sentOfFront_ > 0;
    if (replaceable && !pieces_.empty() && pieces_.back().replaceable && !backBegun) {
        pieces_.back().text = std::move(text);
        return;
    }
    pieces_.push_back(Piece{std::move(text), replaceable});
    if (watch_ < 0 && retryTimer_ < 0)
        writeSome();
}

long LineOutput::writeNow(const char* bytes, size_t size) {
    if (socket_)
        return send(writeFd_, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (!toggleNonBlocking_)
        return write(writeFd_, bytes, size);
    int flags = fcntl(writeFd_, F_GETFL);
    fcntl(writeFd_, F_SETFL, flags | O_NONBLOCK);
    long n = write(writeFd_, bytes, size);
    int saved = errno;
    fcntl(writeFd_, F_SETFL, flags);
    errno = saved;
    return n;
}

// As much as the descriptor takes now; the rest waits for room.
void LineOutput::writeSome() {
    while (!pieces_.empty()) {
        const std::string& text = pieces_.front().text;
        long n = writeNow(text.data() + sentOfFront_, text.size() - sentOfFront_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            fail(errno);
            return;
        }
        if (n <= 0) {
            waitForRoom();
            return;
        }
        sentOfFront_ += static_cast<size_t>(n);
        if (sentOfFront_ == text.size()) {
            pieces_.pop_front();
            sentOfFront_ = 0;
        }
    }
    stopWaiting(); // the watch is level-triggered: an idle output is not watched
}

void LineOutput::waitForRoom() {
    if (watch_ >= 0 || retryTimer_ >= 0)
        return;
    watch_ = events::watchFdWritable(writeFd_, [this] { writeSome(); });
    if (watch_ >= 0)
        return;
    retryTimer_ = events::startTimer(kRetryMs, [this] {
        retryTimer_ = -1;
        writeSome();
    });
}

void LineOutput::stopWaiting() {
    if (watch_ >= 0)
        events::unwatchFd(watch_);
    watch_ = -1;
    if (retryTimer_ >= 0)
        events::cancelTimer(retryTimer_);
    retryTimer_ = -1;
}

void LineOutput::fail(int error) {
    stopWaiting();
    pieces_.clear();
    sentOfFront_ = 0;
    goneReason_ = name_ + ": " + (error == EBADF ? "not open" : std::strerror(error));
}

} // namespace nuv::console
