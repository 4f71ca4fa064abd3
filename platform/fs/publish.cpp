// Temporaries and their publication (publish.h), the same on every system:
// the temporary's name, the retry over taken names and the order of the steps.
// What the system does at each step is in publish_detail.h's backends.
#include "platform/fs/publish.h"

#include <cerrno>
#include <optional>
#include <string>

#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish_detail.h"
#include "platform/fs/recovered_folder.h"
#include "platform/text/trace.h"

namespace nuv {

namespace {

using fs_detail::BaseNameOf;
using fs_detail::DirectoryOf;

constexpr char kTemporaryPrefix[] = ".nuvtmp-";
constexpr int kHandleCount = 65; // handles are 1..64
constexpr int kNameAttempts = 100;

std::string temporaryPaths[kHandleCount];
unsigned temporaryCounter = 0;

std::string* TemporaryPathOf(HFILE file) {
    if (file < 1 || file >= kHandleCount || temporaryPaths[file].empty()) {
        return nullptr;
    }
    return &temporaryPaths[file];
}

// ".nuvtmp-PID-N.tmp": the process id keeps two runs apart, the counter two
// temporaries of one run.
std::string NextTemporaryName(const std::string& dir) {
    return fs_detail::JoinPath(dir, kTemporaryPrefix + std::to_string(host::ProcessId()) + "-" +
                                        std::to_string(++temporaryCounter) + ".tmp");
}

// CreateTemporaryFor without its trace line.
HFILE createTemporaryFor(const char* name) {
    std::optional<std::string> path = name != nullptr ? MapDosName(name) : std::nullopt;
    if (!path || path->empty()) {
        fs_detail::NoteFailedCall(ENOENT);
        return HFILE_ERROR;
    }
    std::string dir = DirectoryOf(*path);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string temporary = NextTemporaryName(dir);
        int fd = host::Open(temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
        if (fd < 0 && errno == EEXIST) {
            continue; // left by an earlier run of the same process id
        }
        if (fd < 0) {
            fs_detail::NoteFailedCall(errno, temporary);
            return HFILE_ERROR;
        }
        host::TryLockFile(fd); // ours alone: marks the writer as alive
        HFILE file = fs_detail::AttachDescriptor(fd, temporary);
        if (file == HFILE_ERROR || file >= kHandleCount) {
            host::RemoveFile(temporary);
            return HFILE_ERROR;
        }
        temporaryPaths[file] = temporary;
        return file;
    }
    fs_detail::NoteFailedCall(EEXIST, dir);
    return HFILE_ERROR;
}

// PublishTemporary without its trace line.
PublishResult publishTemporary(HFILE file, const char* name, bool replaceExisting) {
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
    // The data first, then the name: a name never stands for a file the disk lacks.
    if (!host::SyncData(fs_detail::DescriptorOf(file))) {
        fs_detail::NoteFailedCall(errno, *temporary);
        DiscardTemporary(file);
        return PublishResult::Failed;
    }
    PublishResult result = publish_detail::GiveFinalName(*temporary, *path, replaceExisting);
    if (result == PublishResult::NameTaken) {
        return result; // the caller tries the next number with the same handle
    }
    if (result == PublishResult::Failed) {
        DiscardTemporary(file);
        return result;
    }
    temporary->clear();
    publish_detail::SyncDirectory(DirectoryOf(*path));
    if (_lclose(file) == HFILE_ERROR) {
        return PublishResult::Failed; // not reached after a successful sync
    }
    return PublishResult::Published;
}

const char* resultName(PublishResult result) {
    switch (result) {
    case PublishResult::Published:
        return "published";
    case PublishResult::NameTaken:
        return "name taken";
    case PublishResult::Failed:
        break;
    }
    return "failed";
}

} // namespace

HFILE CreateTemporaryFor(const char* name) {
    HFILE file = createTemporaryFor(name);
    trace::Say("fs", [&] {
        std::string* temporary = TemporaryPathOf(file);
        return "CreateTemporaryFor " + trace::Quoted(name) + " -> " + std::to_string(file) +
               (file == HFILE_ERROR    ? ": " + LastFileErrorReason()
                : temporary != nullptr ? " = " + *temporary
                                       : "");
    });
    return file;
}

PublishResult PublishTemporary(HFILE file, const char* name, bool replaceExisting) {
    PublishResult result = publishTemporary(file, name, replaceExisting);
    trace::Say("fs", [&] {
        return "PublishTemporary " + std::to_string(file) + " " + trace::Quoted(name) + " -> " +
               resultName(result) +
               (result == PublishResult::Failed ? ": " + LastFileErrorReason() : "");
    });
    return result;
}

void DiscardTemporary(HFILE file) {
    if (std::string* temporary = TemporaryPathOf(file)) {
        host::RemoveFile(*temporary);
        temporary->clear();
    }
    _lclose(file);
}

int RemoveDeadTemporaries() {
    int removed = 0;
    for (const std::string& dir : {DataDirectory(), RecoveredFolder()}) {
        for (const std::string& entry : host::ListDirectory(dir)) {
            if (entry.rfind(kTemporaryPrefix, 0) != 0) {
                continue;
            }
            std::string path = fs_detail::JoinPath(dir, entry);
            if (publish_detail::WriterIsGone(path) && host::RemoveFile(path)) {
                ++removed;
            }
        }
    }
    return removed;
}

bool NameInUse(const char* name) {
    std::optional<std::string> path = name != nullptr ? MapDosName(name) : std::nullopt;
    if (!path) {
        return false;
    }
    return host::Exists(*path) ||
           !fs_detail::FindEntryIgnoringCase(DirectoryOf(*path), BaseNameOf(*path)).empty();
}

} // namespace nuv
