// Windows backend of publish.h: the temporary is created exclusively, locked
// while its writer lives, written through to the disk and given its final name
// with MoveFileEx, which refuses a name that exists in any letter case.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish.h"
#include "platform/text/wide.h"

#include <io.h>
#include <windows.h>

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
    fs_detail::NoteFailedCall(host::ErrnoOfLastError());
}

// A temporary whose lock can be taken has no living writer.
bool WriterIsGone(const std::string& path) {
    int fd = host::Open(path, O_RDONLY);
    if (fd < 0) {
        return false;
    }
    bool gone = host::TryLockFile(fd);
    _close(fd);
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
            fs_detail::JoinPath(dir, kTemporaryPrefix + std::to_string(host::ProcessId()) + "-" +
                                         std::to_string(++temporaryCounter) + ".tmp");
        int fd = host::Open(temporary, O_RDWR | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            fs_detail::NoteFailedCall(errno);
            return HFILE_ERROR;
        }
        host::TryLockFile(fd); // ours alone: marks the writer as alive
        HFILE file = fs_detail::AttachDescriptor(fd);
        if (file == HFILE_ERROR || file >= kHandleCount) {
            host::RemoveFile(temporary);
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
    if (!host::SyncData(fs_detail::DescriptorOf(file))) {
        fs_detail::NoteFailedCall(errno);
        DiscardTemporary(file);
        return PublishResult::Failed;
    }
    DWORD how = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(Wide(*temporary).c_str(), Wide(*path).c_str(), how)) {
        DWORD error = GetLastError();
        if (!replaceExisting && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
            return PublishResult::NameTaken;
        }
        Fail();
        DiscardTemporary(file);
        return PublishResult::Failed;
    }
    temporary->clear();
    if (_lclose(file) == HFILE_ERROR) {
        return PublishResult::Failed; // not reached after a successful flush
    }
    return PublishResult::Published;
}

void DiscardTemporary(HFILE file) {
    if (std::string* temporary = TemporaryPathOf(file)) {
        host::RemoveFile(*temporary);
        temporary->clear();
    }
    _lclose(file);
}

int RemoveDeadTemporaries() {
    std::string dir = DataDirectory();
    int removed = 0;
    for (const std::string& entry : host::ListDirectory(dir)) {
        if (entry.rfind(kTemporaryPrefix, 0) != 0) {
            continue;
        }
        std::string path = fs_detail::JoinPath(dir, entry);
        if (WriterIsGone(path) && host::RemoveFile(path)) {
            ++removed;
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

std::string DataDirectoryProblem() {
    std::string dir = DataDirectory();
    if (!DataDirectoryIsNamed() && !MakeDataDirectory()) {
        return SystemMessage(GetLastError());
    }
    if (!host::Exists(dir)) {
        return std::strerror(ENOENT);
    }
    if (!host::IsDirectory(dir)) {
        return std::strerror(ENOTDIR);
    }
    if (!host::CanWriteDirectory(dir)) {
        return SystemMessage(GetLastError());
    }
    return {};
}

} // namespace nuv
