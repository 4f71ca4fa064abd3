// The Windows backend of the directory watch: ReadDirectoryChangesW on the
// directory, asked without waiting (an overlapped request that is looked at
// and asked again at each look). The system keeps the changes between two
// requests for the handle; a request that comes back empty means it lost some.
// A share's server reports its other clients' changes too.
#include <windows.h>

#include <cstdint>

#include "platform/fs/directory_watch_detail.h"
#include "platform/text/wide.h"

namespace nuv::watch_detail {

namespace {

constexpr DWORD kBufferSize = 32 * 1024; // a network share refuses more than 64 KiB
constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

struct Identity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const Identity&) const = default;
};

struct Watch {
    Identity identity;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped{};
    bool pending = false;
    alignas(DWORD) uint8_t buffer[kBufferSize];
};

// Made at its first use: it may be stopped while the program's statics are made.
Watch& theWatch() {
    static Watch watch;
    return watch;
}

HANDLE openDirectory(const std::string& dir, DWORD access, DWORD flags) {
    return CreateFileW(Wide(dir).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool identityOf(const std::string& dir, Identity& identity) {
    HANDLE h = openDirectory(dir, FILE_READ_ATTRIBUTES, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok)
        identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

bool ask() {
    Watch& watch = theWatch();
    watch.overlapped = OVERLAPPED{};
    watch.overlapped.hEvent = watch.event;
    watch.pending = ReadDirectoryChangesW(watch.handle, watch.buffer, kBufferSize, FALSE, kChanges,
                                          nullptr, &watch.overlapped, nullptr) != 0;
    return watch.pending;
}

} // namespace

bool StartWatch(const std::string& dir) {
    StopWatch();
    Watch& watch = theWatch();
    if (!identityOf(dir, watch.identity))
        return false;
    watch.handle = openDirectory(dir, FILE_LIST_DIRECTORY, FILE_FLAG_OVERLAPPED);
    watch.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch.handle == INVALID_HANDLE_VALUE || watch.event == nullptr || !ask()) {
        StopWatch();
        return false;
    }
    return true;
}

bool StillWatching(const std::string& dir) {
    const Watch& watch = theWatch();
    Identity identity;
    return watch.handle != INVALID_HANDLE_VALUE && identityOf(dir, identity) &&
           identity == watch.identity;
}

bool TakeChanges(const std::function<void(bool added, const std::string& name)>& each) {
    Watch& watch = theWatch();
    if (watch.handle == INVALID_HANDLE_VALUE)
        return false;
    for (;;) {
        DWORD bytes = 0;
        if (!GetOverlappedResult(watch.handle, &watch.overlapped, &bytes, FALSE))
            return GetLastError() == ERROR_IO_INCOMPLETE;
        watch.pending = false;
        if (bytes == 0)
            return false; // more changes than the system kept
        for (DWORD at = 0;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watch.buffer + at);
            std::string name =
                Narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(WCHAR)));
            if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME)
                each(true, name);
            if (info->Action == FILE_ACTION_REMOVED || info->Action == FILE_ACTION_RENAMED_OLD_NAME)
                each(false, name);
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
        if (!ask())
            return false;
    }
}

void StopWatch() {
    Watch& watch = theWatch();
    if (watch.handle != INVALID_HANDLE_VALUE) {
        if (watch.pending) {
            CancelIoEx(watch.handle, &watch.overlapped);
            DWORD unused = 0;
            GetOverlappedResult(watch.handle, &watch.overlapped, &unused, TRUE);
        }
        CloseHandle(watch.handle);
    }
    if (watch.event != nullptr)
        CloseHandle(watch.event);
    watch.identity = {};
    watch.handle = INVALID_HANDLE_VALUE;
    watch.event = nullptr;
    watch.pending = false;
}

} // namespace nuv::watch_detail
