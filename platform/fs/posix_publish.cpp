// POSIX backend of publish.h: O_EXCL temporaries locked with flock, fdatasync,
// link() (or renameat2 without replace where a file system has no hard links),
// and an fsync of the directory so the new name itself survives a power loss.
#include "platform/fs/publish.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/fs/fs_detail.h"
#include "platform/fs/paths.h"

namespace nuv {

namespace {

using fs_detail::BaseNameOf;
using fs_detail::DirectoryOf;

constexpr char kTemporaryPrefix[] = ".nuvtmp-";
constexpr int kHandleCount = 65; // handles are 1..64

std::string temporaryPaths[kHandleCount];
unsigned temporaryCounter = 0;

std::string* TemporaryPathOf(HFILE file) {
    if (file < 1 || file >= kHandleCount || temporaryPaths[file].empty()) {
        return nullptr;
    }
    return &temporaryPaths[file];
}

void Fail() {
    fs_detail::NoteFailedCall(errno);
}

// The directory entry itself reaches the disk: a new name survives a power loss.
void SyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool HasOtherCaseTwin(const std::string& path) {
    return fs_detail::CountEntriesIgnoringCase(DirectoryOf(path), BaseNameOf(path)) > 1;
}

// Gives the temporary the final name without replacing anything: a hard link,
// else (a file system without them) a rename that refuses an existing name.
// The temporary's own name is gone afterwards in either case.
PublishResult LinkWithoutReplace(const std::string& temporary, const std::string& path) {
    bool linked = link(temporary.c_str(), path.c_str()) == 0;
    if (!linked && errno != EEXIST) {
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) {
                return PublishResult::NameTaken;
            }
            Fail();
            return PublishResult::Failed;
        }
    } else if (!linked) {
        return PublishResult::NameTaken;
    }
    // Another program may have published the name in another case meanwhile:
    // then this one steps back and takes another number.
    if (HasOtherCaseTwin(path)) {
        if (linked) {
            unlink(path.c_str());
        } else {
            rename(path.c_str(), temporary.c_str());
        }
        return PublishResult::NameTaken;
    }
    if (linked) {
        unlink(temporary.c_str());
    }
    return PublishResult::Published;
}

// A temporary whose lock can be taken has no living writer.
bool WriterIsGone(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool gone = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return gone;
}

} // namespace

HFILE CreateTemporaryFor(const char* name) {
    std::optional<std::string> path = name != nullptr ? MapDosName(name) : std::nullopt;
    if (!path || path->empty()) {
        fs_detail::NoteFailedCall(ENOENT);
        return HFILE_ERROR;
    }
    std::string dir = DirectoryOf(*path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary =
            fs_detail::JoinPath(dir, kTemporaryPrefix + std::to_string(getpid()) + "-" +
                                         std::to_string(++temporaryCounter) + ".tmp");
        int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            Fail();
            return HFILE_ERROR;
        }
        flock(fd, LOCK_EX | LOCK_NB); // ours alone: marks the writer as alive
        HFILE file = fs_detail::AttachDescriptor(fd);
        if (file == HFILE_ERROR || file >= kHandleCount) {
            unlink(temporary.c_str());
            return HFILE_ERROR;
        }
        temporaryPaths[file] = temporary;
        return file;
    }
    fs_detail::NoteFailedCall(EEXIST);
    return HFILE_ERROR;
}

PublishResult PublishTemporary(HFILE file, const char* name, bool replaceExisting) {
    std::string* temporary = TemporaryPathOf(file);
    std::optional<std::string> path = name != nullptr ? MapDosName(name) : std::nullopt;
    if (temporary == nullptr || !path) {
        fs_detail::NoteFailedCall(EINVAL);
        return PublishResult::Failed;
    }
    if (!fs_detail::WriteOutBuffer(file)) {
        DiscardTemporary(file);
        return PublishResult::Failed;
    }
    if (fdatasync(fs_detail::DescriptorOf(file)) != 0) {
        Fail();
        DiscardTemporary(file);
        return PublishResult::Failed;
    }
    PublishResult result = PublishResult::Published;
    if (replaceExisting) {
        if (rename(temporary->c_str(), path->c_str()) != 0) {
            Fail();
            result = PublishResult::Failed;
        }
    } else {
        result = LinkWithoutReplace(*temporary, *path);
    }
    if (result == PublishResult::NameTaken) {
        return result;
    }
    if (result == PublishResult::Failed) {
        DiscardTemporary(file);
        return result;
    }
    temporary->clear();
    SyncDirectory(DirectoryOf(*path));
    if (_lclose(file) == HFILE_ERROR) {
        return PublishResult::Failed; // not reached after a successful sync
    }
    return PublishResult::Published;
}

void DiscardTemporary(HFILE file) {
    if (std::string* temporary = TemporaryPathOf(file)) {
        unlink(temporary->c_str());
        temporary->clear();
    }
    _lclose(file);
}

int RemoveDeadTemporaries() {
    std::string dir = DataDirectory();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) != 0) {
            continue;
        }
        std::string path = fs_detail::JoinPath(dir, e->d_name);
        if (WriterIsGone(path) && unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    closedir(d);
    return removed;
}

bool NameInUse(const char* name) {
    std::optional<std::string> path = name != nullptr ? MapDosName(name) : std::nullopt;
    if (!path) {
        return false;
    }
    struct stat st;
    return lstat(path->c_str(), &st) == 0 ||
           !fs_detail::FindEntryIgnoringCase(DirectoryOf(*path), BaseNameOf(*path)).empty();
}

std::string DataDirectoryProblem() {
    std::string dir = DataDirectory();
    if (!DataDirectoryIsNamed() && !MakeDataDirectory()) {
        return std::strerror(errno);
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        return std::strerror(errno);
    }
    return {};
}

} // namespace nuv
