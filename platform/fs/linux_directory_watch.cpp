// The Linux backend of the directory watch: inotify on the directory, read
// without waiting. The kernel queues an event before the call that changed the
// name returns, so what a look reads covers every change made before it on
// this machine. A network file system's changes by other machines come with no
// event: there no watch is kept, and every look says "not known".
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fs/directory_watch_detail.h"

namespace nuv::watch_detail {

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;
// After these the watch no longer stands for the directory at its path.
constexpr uint32_t kWatchLost =
    IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// File systems whose names other machines change (statfs f_type).
constexpr uint32_t kSharedFileSystems[] = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x65735546, // FUSE (sshfs, smbnetfs and the like)
    0x01021997, // 9P
    0x00C36400, // Ceph
    0x5346414F, // AFS
    0x73757245, // Coda
    0x7461636F, // OCFS2
    0x01161970, // GFS2
};

struct Watch {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
};

// Made at its first use: it may be stopped while the program's statics are made.
Watch& theWatch() {
    static Watch watch;
    return watch;
}

bool isShared(const std::string& dir) {
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0)
        return true; // nothing known of it: no promise either
    for (uint32_t type : kSharedFileSystems) {
        if (static_cast<uint32_t>(fs.f_type) == type)
            return true;
    }
    return false;
}

} // namespace

bool StartWatch(const std::string& dir) {
    StopWatch();
    Watch& watch = theWatch();
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || isShared(dir))
        return false;
    watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd < 0)
        return false;
    if (inotify_add_watch(watch.fd, dir.c_str(), kEvents) < 0) {
        StopWatch();
        return false;
    }
    watch.device = st.st_dev;
    watch.inode = st.st_ino;
    return true;
}

bool StillWatching(const std::string& dir) {
    const Watch& watch = theWatch();
    struct stat st;
    return watch.fd >= 0 && stat(dir.c_str(), &st) == 0 && st.st_dev == watch.device &&
           st.st_ino == watch.inode;
}

bool TakeChanges(const std::function<void(bool added, const std::string& name)>& each) {
    Watch& watch = theWatch();
    if (watch.fd < 0)
        return false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(watch.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 && errno == EAGAIN;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & kWatchLost) != 0)
                return false;
            if (event->len > 0)
                each((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0, event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void StopWatch() {
    Watch& watch = theWatch();
    if (watch.fd >= 0)
        close(watch.fd);
    watch = Watch{};
}

} // namespace nuv::watch_detail
