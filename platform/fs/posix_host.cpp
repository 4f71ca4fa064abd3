// The POSIX backend of the host file calls.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fs/host.h"

namespace nuv::host {
namespace {

// $HOME, else the user's home from the password database, else ".".
std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    // Reached when HOME is unset or empty; the entry is that of the real user ID, not the
    // effective one.
    const passwd* pw = getpwuid(getuid());
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0') {
        return pw->pw_dir;
    }
    return ".";
}

// Creates dir and its missing parents, each private to the owner.
bool MakeOwnersDirectories(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    size_t slash = dir.find_last_of('/');
    std::string parent =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    // Parents are made first, because mkdir creates just the last component. The recursion ends at
    // a directory that exists, at "/" or at ".": for /a/b/c with only /a there, b is made, then c.
    if (parent != dir && parent != "." && parent != "/" && !MakeOwnersDirectories(parent)) {
        return false;
    }
    // EEXIST counts as success, since another process may have made the directory after the stat
    // above.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

char PathSeparator() {
    return '/';
}

bool IsPathSeparator(char c) {
    return c == '/';
}

bool PathsHaveDriveLetters() {
    return false;
}

int Open(const std::string& path, int flags, int mode) {
    // O_CLOEXEC is added to every open, so a program started by exec does not inherit the
    // descriptor.
    return open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool ClearNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    // Writes back the flags just read with one bit cleared, so that others such as O_APPEND
    // survive.
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int64_t Write(int fd, const void* data, size_t count) {
    // May write fewer than count bytes, and returns -1 with errno set on failure; there is no
    // retry here, not even after EINTR.
    return ::write(fd, data, count);
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &st) == 0;
}

std::string EntryName(const std::string& dir, const std::string& name) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return Exists(path + name) ? name : std::string();
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanWriteDirectory(const std::string& dir) {
    return access(dir.c_str(), W_OK) == 0;
}

// Gives the target of a symbolic link, so that a rename onto the result replaces the target and
// leaves the link in place. A path that is no link, or whose target cannot be resolved, comes back
// unchanged.
std::string FollowLink(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string target = real;
    std::free(real);
    return target;
}

// Names come in the order readdir gives them, unsorted. A directory that cannot be opened gives an
// empty list, the same as an empty one.
std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
        return names;
    }
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    return names;
}

bool MakeDirectory(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool MakePrivateDirectories(const std::string& dir) {
    if (!MakeOwnersDirectories(dir)) {
        return false;
    }
    // A directory of our own that others can read is closed to them; a shared
    // one (sticky, like /tmp) is left as it is.
    struct stat st;
    // Mode 0755 has group and other bits (0755 & 0077 is 0055), so it becomes 0700. The chmod is
    // best effort: its failure does not change the result.
    if (stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & S_ISVTX) == 0 &&
        (st.st_mode & 0077) != 0) {
        chmod(dir.c_str(), 0700);
    }
    return true;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    // rename swaps the name in one step: others see either the old file or the new one at to,
    // never a gap.
    return rename(from.c_str(), to.c_str()) == 0;
}

bool SyncFile(int fd) {
    return fsync(fd) == 0;
}

// Unlike SyncFile, may leave out metadata that reading the data back does not need, such as the
// modification time.
bool SyncData(int fd) {
    return fdatasync(fd) == 0;
}

bool TryLockFile(int fd) {
    // LOCK_NB makes this return false at once when another open of the file holds the lock, where
    // LockFileWaiting sleeps until it is free.
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool LockFileWaiting(int fd) {
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool TruncateFile(int fd, int64_t length) {
    return ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool ReserveRoom(int fd, int64_t bytes) {
#ifdef FALLOC_FL_KEEP_SIZE
    for (;;) {
        // KEEP_SIZE reserves the blocks without moving the end of the file, so a reader does not
        // find zeros after the last byte written.
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
#else
    (void)fd;
    (void)bytes;
    // Sets errno as a failed system call would, so that a caller can report a reason here too.
    errno = EOPNOTSUPP;
    return false;
#endif
}

bool SetFileMode(int fd, unsigned mode) {
    return fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

unsigned FileMode(int fd) {
    struct stat st;
    // The mask drops the file type bits and keeps permissions, setuid, setgid and sticky; 0666
    // stands in when the mode cannot be read.
    return fstat(fd, &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0666u;
}

// The lock ends with the descriptor.
intptr_t LockDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // A signal can interrupt the wait, so EINTR tries again; any other error closes the descriptor
    // before -1 is returned.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

void UnlockDirectory(intptr_t lock) {
    // Accepts the -1 of a failed LockDirectory and does nothing with it.
    if (lock >= 0) {
        close(static_cast<int>(lock));
    }
}

std::string DefaultDataDirectory() {
    return HomeDirectory() + "/nuv";
}

std::string UserSettingsDirectory() {
    return HomeDirectory() + "/.config/nuv";
}

std::string DefaultStateDirectory() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored like an unset one, because it would depend on the
    // current directory.
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/nuv";
    }
    return HomeDirectory() + "/.local/state/nuv";
}

bool LocalTime(std::time_t when, std::tm& parts) {
    return localtime_r(&when, &parts) != nullptr;
}

int ProcessId() {
    return static_cast<int>(getpid());
}

} // namespace nuv::host
