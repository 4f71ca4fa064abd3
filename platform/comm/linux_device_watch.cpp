// inotify on the folders on the way to the device: the nearest one that exists
// (/dev/serial/by-id goes away with the last USB adapter, and /dev/serial with
// it), and for a link whose device has gone, the folder of the device too (a
// pty's /dev/pts). Every event moves the watches to what exists now.
//
// Nothing that happens between two looks may be missed: a watch renewed for
// the same path after a failed attempt keeps its inotify queue (what changed
// during the attempt wakes it again), moving the watches adds the new ones
// before it drops the old, and a folder that comes or goes while a watch is
// being placed is seen (watchNearest).
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/comm/device_watch.h"
#include "platform/events/reactor.h"

namespace nuv::comm {
namespace {

constexpr const char kAnySerialPort[] = "/dev/serial/by-id/";
constexpr uint32_t kEvents =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Watch {
    int fd = -1;
    events::WatchId reactorId = -1;
    std::string path;
    std::vector<int> folders;
    std::function<void()> maybeBack;
    events::TimerId atOnce = -1;
};
Watch watch;

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

std::string nearestExistingFolder(const std::string& path) {
    std::string folder = parentOf(path);
    while (!isDirectory(folder) && folder != "/" && folder != ".")
        folder = parentOf(folder);
    return folder;
}

// Where a link points, relative targets taken from the link's folder; empty for no link.
std::string linkTarget(const std::string& path) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return "";
    target[n] = '\0';
    return target[0] == '/' ? std::string(target) : parentOf(path) + "/" + target;
}

// Watches the nearest folder that exists on the way to path. The look and the
// watch are two steps: a folder that went away between them is looked for again
// further up, and one that came between them (so that its coming makes no event)
// is watched too. A folder already watched keeps its descriptor: inotify gives
// the same one back. IN_MASK_ADD, since a watch whose mask is replaced misses
// an event that comes while the kernel puts the new mask in place.
// 0, or why no folder could be watched.
int watchNearest(const std::string& path, std::vector<int>& folders) {
    std::string watched;
    int error = 0;
    for (int tries = 0; tries < 16; ++tries) {
        std::string folder = nearestExistingFolder(path);
        if (folder == watched)
            return 0;
        int wd = inotify_add_watch(watch.fd, folder.c_str(), kEvents | IN_MASK_ADD);
        if (wd < 0) {
            error = errno;
            continue;
        }
        if (std::find(folders.begin(), folders.end(), wd) == folders.end())
            folders.push_back(wd);
        watched = folder;
        error = 0;
    }
    return error;
}

// 0, or why the way to the device cannot be watched.
int placeWatches() {
    std::vector<int> now;
    int error = watchNearest(watch.path, now);
    if (std::string target = linkTarget(watch.path); !target.empty())
        watchNearest(target, now);
    for (int wd : watch.folders) {
        if (std::find(now.begin(), now.end(), wd) == now.end())
            inotify_rm_watch(watch.fd, wd);
    }
    watch.folders = std::move(now);
    return error;
}

bool present(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0;
}

// A copy runs: the callback may stop or replace the watch.
void tell() {
    std::function<void()> maybeBack = watch.maybeBack;
    if (maybeBack)
        maybeBack();
}

void onEvents() {
    alignas(inotify_event) char buffer[4096];
    while (read(watch.fd, buffer, sizeof buffer) > 0) {
    }
    placeWatches();
    tell();
}

} // namespace

bool WatchForDevice(const std::string& path, std::function<void()> maybeBack, std::string& reason,
                    bool lookAtOnce) {
    std::string watched = path.empty() ? std::string(kAnySerialPort) : path;
    if (watch.fd >= 0 && watch.path == watched) {
        // The same device again, after an attempt that failed: what the queue
        // holds came during that attempt.
        if (watch.atOnce >= 0)
            events::CancelTimer(watch.atOnce);
        watch.atOnce = -1;
    } else {
        StopWatchingForDevice();
        watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch.fd < 0) {
            reason = std::string("cannot watch for the device: ") + std::strerror(errno);
            return false;
        }
        watch.path = watched;
        watch.reactorId = events::WatchFd(watch.fd, onEvents);
    }
    watch.maybeBack = std::move(maybeBack);
    if (int error = placeWatches(); error != 0) {
        StopWatchingForDevice();
        reason = std::string("cannot watch for the device: ") + std::strerror(error);
        return false;
    }
    // The device may have come between its loss and this watch.
    if (lookAtOnce && (path.empty() || present(path))) {
        watch.atOnce = events::StartTimer(0, [] {
            watch.atOnce = -1;
            tell();
        });
    }
    return true;
}

bool DeviceShown(const std::string& path) {
    return !path.empty() && present(path);
}

void StopWatchingForDevice() {
    if (watch.atOnce >= 0)
        events::CancelTimer(watch.atOnce);
    if (watch.reactorId >= 0)
        events::UnwatchFd(watch.reactorId);
    if (watch.fd >= 0)
        close(watch.fd);
    watch = Watch{};
}

} // namespace nuv::comm
