// The POSIX side of LineOutput: writes that never block, on a description of
// the output's own where it is shared (a pipe, a terminal), and a watch of the
// descriptor for room.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/console/output_sink.h"
#include "platform/events/reactor.h"

namespace nuv::console::detail {

struct Sink {
    int fd = -1;
    int writeFd = -1; // a description of its own without blocking, or fd
    bool ownFd = false;
    bool socket = false;
    bool toggleNonBlocking = false; // no description of its own: O_NONBLOCK per write
    int watch = -1;
    int retryTimer = -1;
};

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

// Pipes and terminals are shared with the shell and the other programs of a
// pipeline: their open description must not be switched to non-blocking, so the
// output gets a description of its own. Regular files do not block; sockets are
// asked per call. false: a pipe whose reader has gone already.
bool openNonBlocking(Sink& sink) {
    sink.writeFd = sink.fd;
    struct stat s {};
    if (fstat(sink.fd, &s) != 0)
        return true;
    if (S_ISSOCK(s.st_mode)) {
        sink.socket = true;
        return true;
    }
    if (!S_ISFIFO(s.st_mode) && !S_ISCHR(s.st_mode))
        return true;
    std::string self = "/proc/self/fd/" + std::to_string(sink.fd);
    int own = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        sink.writeFd = own;
        sink.ownFd = true;
    } else if (errno == ENXIO) {
        return false;
    } else {
        sink.toggleNonBlocking = true;
    }
    return true;
}

long writeNow(Sink& sink, const char* bytes, size_t size) {
    if (sink.socket)
        return send(sink.writeFd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (!sink.toggleNonBlocking)
        return write(sink.writeFd, bytes, size);
    int flags = fcntl(sink.writeFd, F_GETFL);
    fcntl(sink.writeFd, F_SETFL, flags | O_NONBLOCK);
    long n = write(sink.writeFd, bytes, size);
    int saved = errno;
    fcntl(sink.writeFd, F_SETFL, flags);
    errno = saved;
    return n;
}

} // namespace

void SinkDeleter::operator()(Sink* sink) const {
    StopWaiting(*sink);
    if (sink->ownFd)
        close(sink->writeFd);
    delete sink;
}

SinkPtr OpenSink(int fd, std::string& reason) {
    if (!isOpen(fd)) {
        reserve(fd);
        reason = "not open";
        return nullptr;
    }
    SinkPtr sink(new Sink);
    sink->fd = fd;
    if (!openNonBlocking(*sink)) {
        reason = std::strerror(EPIPE);
        return nullptr;
    }
    return sink;
}

long WriteToSink(Sink& sink, const char* bytes, size_t size, std::string& reason) {
    for (;;) {
        long n = writeNow(sink, bytes, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        reason = std::strerror(errno);
        return -1;
    }
}

void WhenRoom(Sink& sink, std::function<void()> onRoom) {
    StopWaiting(sink);
    // Level-triggered: the watch goes before onRoom runs, which may watch again.
    Sink* s = &sink;
    sink.watch = events::WatchFdWritable(sink.writeFd, [s, onRoom] {
        StopWaiting(*s);
        onRoom();
    });
    if (sink.watch >= 0)
        return;
    sink.retryTimer = events::StartTimer(kRetryMs, [s, onRoom] {
        s->retryTimer = -1;
        onRoom();
    });
}

void StopWaiting(Sink& sink) {
    if (sink.watch >= 0)
        events::UnwatchFd(sink.watch);
    sink.watch = -1;
    if (sink.retryTimer >= 0)
        events::CancelTimer(sink.retryTimer);
    sink.retryTimer = -1;
}

std::string LateFailure(const Sink&) {
    return {};
}

bool Delivered(const Sink&) {
    return true;
}

} // namespace nuv::console::detail
