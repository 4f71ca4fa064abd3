// Windows: a COM port that is away is tried once a second: the caller's attempt
// to open it is the look (the system's list of device names is not told of
// every port that comes back, under wine not of a port linked anew, and it
// cannot say whether the port can be opened).
#include "platform/comm/device_watch.h"
#include "platform/events/reactor.h"

namespace nuv::comm {
namespace {

constexpr int64_t kLookEveryMs = 1000;

struct Watch {
    std::function<void()> maybeBack;
    events::TimerId timer = -1;
};
Watch watch;

void look();

void schedule(int64_t ms) {
    watch.timer = events::StartTimer(ms, look);
}

void look() {
    watch.timer = -1;
    std::function<void()> maybeBack = watch.maybeBack; // it may stop the watch
    schedule(kLookEveryMs);
    if (maybeBack)
        maybeBack();
}

} // namespace

bool WatchForDevice(const std::string&, std::function<void()> maybeBack, std::string&,
                    bool lookAtOnce) {
    StopWatchingForDevice();
    watch.maybeBack = std::move(maybeBack);
    schedule(lookAtOnce ? 0 : kLookEveryMs);
    return true;
}

bool DeviceShown(const std::string&) {
    return false;
}

void StopWatchingForDevice() {
    if (watch.timer >= 0)
        events::CancelTimer(watch.timer);
    watch = Watch{};
}

} // namespace nuv::comm
