// Windows steps of publish.cpp: MoveFileEx gives the final name (it refuses a
// name that exists in any letter case, and writes the move through to the disk,
// so the directory needs no step of its own), and a lock tells a living writer.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish_detail.h"
#include "platform/text/system_reason.h"
#include "platform/text/wide.h"

#include <io.h>
#include <windows.h>

namespace nuv {

namespace publish_detail {

PublishResult GiveFinalName(const std::string& temporary, const std::string& path,
                            bool replaceExisting) {
    DWORD how = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(), how)) {
        return PublishResult::Published;
    }
    DWORD error = GetLastError();
    if (!replaceExisting && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
        return PublishResult::NameTaken;
    }
    fs_detail::NoteFailedCall(host::ErrnoOfLastError(), path);
    return PublishResult::Failed;
}

void SyncDirectory(const std::string&) {}

bool WriterIsGone(const std::string& path) {
    int fd = host::Open(path, O_RDONLY);
    if (fd < 0) {
        return false;
    }
    bool gone = host::TryLockFile(fd);
    _close(fd);
    return gone;
}

} // namespace publish_detail

std::string DataDirectoryProblem() {
    std::string dir = DataDirectory();
    if (!DataDirectoryIsNamed() && !MakeDataDirectory()) {
        return WindowsReason(GetLastError());
    }
    if (!host::Exists(dir)) {
        return SystemReason(ENOENT);
    }
    if (!host::IsDirectory(dir)) {
        return SystemReason(ENOTDIR);
    }
    if (!host::CanWriteDirectory(dir)) {
        return WindowsReason(GetLastError());
    }
    return {};
}

} // namespace nuv
