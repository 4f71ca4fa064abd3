// The Linux backend of the open watch: an inotify watch for IN_OPEN on the
// device node, read from the reactor.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "platform/comm/open_watch.h"
#include "platform/events/reactor.h"

namespace nuv::comm {
namespace {

class InotifyOpenWatch final : public OpenWatch {
  public:
    InotifyOpenWatch(int fd, std::function<void()> onOpen) : fd_(fd), onOpen_(std::move(onOpen)) {
        watch_ = events::WatchFd(fd_, [this] { readEvents(); });
    }
    ~InotifyOpenWatch() override {
        events::UnwatchFd(watch_);
        close(fd_);
    }
    InotifyOpenWatch(const InotifyOpenWatch&) = delete;
    InotifyOpenWatch& operator=(const InotifyOpenWatch&) = delete;

  private:
    void readEvents() {
        // Every open waiting is one batch: a program that opens the device
        // ten times is told once.
        alignas(inotify_event) char events[4096];
        bool opened = false;
        for (;;) {
            ssize_t n = read(fd_, events, sizeof events);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                opened = opened || (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (opened)
            onOpen_();
    }

    int fd_;
    std::function<void()> onOpen_;
    events::WatchId watch_ = -1;
};

} // namespace

std::unique_ptr<OpenWatch> WatchDeviceOpens(const std::string& path, std::function<void()> onOpen) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (inotify_add_watch(fd, path.c_str(), IN_OPEN) < 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyOpenWatch>(fd, std::move(onOpen));
}

} // namespace nuv::comm
