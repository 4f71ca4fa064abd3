// POSIX steps of publish.cpp: link() (or renameat2 without replace where a file
// system has no hard links) gives the final name, an fsync of the directory makes
// the new name itself survive a power loss, and flock tells a living writer.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/fs_detail.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish_detail.h"
#include "platform/text/system_reason.h"

namespace nuv {

namespace {

using fs_detail::BaseNameOf;
using fs_detail::DirectoryOf;

void Fail(const std::string& path) {
    fs_detail::NoteFailedCall(errno, path);
}

bool HasOtherCaseTwin(const std::string& path) {
    return fs_detail::CountEntriesIgnoringCase(DirectoryOf(path), BaseNameOf(path)) > 1;
}

// A hard link, else (a file system without them) a rename that refuses an
// existing name. The temporary's own name is gone afterwards in either case.
PublishResult LinkWithoutReplace(const std::string& temporary, const std::string& path) {
    bool linked = link(temporary.c_str(), path.c_str()) == 0;
    if (!linked && errno != EEXIST) {
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) {
                return PublishResult::NameTaken;
            }
            Fail(path);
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

} // namespace

namespace publish_detail {

PublishResult GiveFinalName(const std::string& temporary, const std::string& path,
                            bool replaceExisting) {
    if (!replaceExisting) {
        return LinkWithoutReplace(temporary, path);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        Fail(path);
        return PublishResult::Failed;
    }
    return PublishResult::Published;
}

void SyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Only a regular file counts: a FIFO or a directory of that name is no temporary.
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

} // namespace publish_detail

std::string DataDirectoryProblem() {
    std::string dir = DataDirectory();
    if (!DataDirectoryIsNamed() && !MakeDataDirectory()) {
        return SystemReason(errno);
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        return SystemReason(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return SystemReason(ENOTDIR);
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        return SystemReason(errno);
    }
    return {};
}

} // namespace nuv
