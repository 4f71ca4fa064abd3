// Windows: a COM port that comes back shows in the system's device names
// (QueryDosDevice), looked at once a second while the device is away.
#include <windows.h>

#include "platform/comm/device_watch.h"
#include "platform/events/reactor.h"
#include "platform/text/wide.h"

namespace nuv::comm {
namespace {

constexpr int64_t kLookEveryMs = 1000;

struct Watch {
    std::string name; // "COM7"; empty: any port
    std::function<void()> maybeBack;
    events::TimerId timer = -1;
};
Watch watch;

// "\\.\COM7" and "COM7" name the same port.
std::string portNameOf(const std::string& path) {
    const std::string prefix = "\\\\.\\";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

bool present(const std::string& name) {
    if (name.empty())
        return true; // the caller looks for any port
    wchar_t target[512];
    return QueryDosDeviceW(Wide(name).c_str(), target, 512) != 0;
}

void look();

void schedule(int64_t ms) {
    watch.timer = events::StartTimer(ms, look);
}

void look() {
    watch.timer = -1;
    if (!present(watch.name)) {
        schedule(kLookEveryMs);
        return;
    }
    std::function<void()> maybeBack = watch.maybeBack; // it may stop the watch
    schedule(kLookEveryMs);
    if (maybeBack)
        maybeBack();
}

} // namespace

bool WatchForDevice(const std::string& path, std::function<void()> maybeBack, std::string&) {
    StopWatchingForDevice();
    watch.name = portNameOf(path);
    watch.maybeBack = std::move(maybeBack);
    schedule(0);
    return true;
}

void StopWatchingForDevice() {
    if (watch.timer >= 0)
        events::CancelTimer(watch.timer);
    watch = Watch{};
}

} // namespace nuv::comm
