// The Linux backend of the removal watch: inotify on the directory for names
// deleted or renamed away, read without waiting at each look. The kernel queues
// an event before the call that removed the name returns, so a look sees every
// removal made before it on this machine; a network file system's removals by
// other machines come with no event, and there every look says "not known".
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fs/removal_watch.h"

namespace nuv {

namespace {

constexpr uint32_t kEvents = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// After these the watch no longer stands for the directory at its path.
constexpr uint32_t kWatchLost =
    IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// File systems whose names other machines change (statfs f_type).
constexpr long kSharedFileSystems[] = {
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
    std::string dir;
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1; // -1 on a shared file system, or when inotify cannot be had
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
    for (long type : kSharedFileSystems) {
        if (static_cast<uint32_t>(fs.f_type) == static_cast<uint32_t>(type))
            return true;
    }
    return false;
}

void closeWatch() {
    Watch& watch = theWatch();
    if (watch.fd >= 0)
        close(watch.fd);
    watch = Watch{};
}

// A new watch on dir, whose identity is st; the look that made it knows nothing.
void startWatch(const std::string& dir, const struct stat& st) {
    Watch& watch = theWatch();
    closeWatch();
    watch.dir = dir;
    watch.device = st.st_dev;
    watch.inode = st.st_ino;
    if (isShared(dir))
        return;
    watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd >= 0 && inotify_add_watch(watch.fd, dir.c_str(), kEvents) < 0) {
        close(watch.fd);
        watch.fd = -1;
    }
}

// Reads every queued event; false when one says the watch lost its directory or events.
bool readEvents(std::vector<std::string>& names) {
    Watch& watch = theWatch();
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(watch.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN;
        if (n == 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & kWatchLost) != 0)
                return false;
            if (event->len > 0)
                names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace

Removals TakeRemovals(const std::string& dir) {
    Watch& watch = theWatch();
    Removals removals;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        closeWatch();
        return removals;
    }
    // Another directory, or another one at the same path (replaced, or a file
    // system mounted over it): its removals were never watched.
    if (dir != watch.dir || st.st_dev != watch.device || st.st_ino != watch.inode) {
        startWatch(dir, st);
        return removals;
    }
    if (watch.fd < 0)
        return removals;
    if (!readEvents(removals.names)) {
        startWatch(dir, st);
        removals.names.clear();
        return removals;
    }
    removals.known = true;
    return removals;
}

void StopRemovalWatch() {
    closeWatch();
}

} // namespace nuv
