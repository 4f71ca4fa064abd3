// The Windows backend of the host file calls: wide-character paths, C runtime
// descriptors opened binary and not inherited, MoveFileEx for the replacing
// rename, a named mutex for the directory lock.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fs/host.h"
#include "platform/text/wide.h"

namespace nuv::host {
namespace {

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Wide(path).c_str());
}

// A directory of the environment (APPDATA, LOCALAPPDATA) with NUV below it.
std::string EnvironmentDirectory(const wchar_t* variable, const char* fallback) {
    const wchar_t* value = _wgetenv(variable);
    std::string dir = value != nullptr && value[0] != L'\0' ? Narrow(value) : fallback;
    return dir + "\\NUV";
}

} // namespace

char PathSeparator() {
    return '\\';
}

bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

bool PathsHaveDriveLetters() {
    return true;
}

// The errno of a failed call, as open() would set it.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

DWORD Disposition(int flags) {
    if ((flags & O_CREAT) != 0) {
        if ((flags & O_EXCL) != 0)
            return CREATE_NEW;
        return (flags & O_TRUNC) != 0 ? CREATE_ALWAYS : OPEN_ALWAYS;
    }
    return (flags & O_TRUNC) != 0 ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// CreateFile with every share mode, so that an open file may be renamed and
// removed (a journal, a temporary being published), then a C runtime descriptor
// for it: binary, not inherited.
int Open(const std::string& path, int flags, int mode) {
    int access = flags & (O_RDONLY | O_WRONLY | O_RDWR);
    DWORD desired = access == O_WRONLY ? GENERIC_WRITE
                    : access == O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                       : GENERIC_READ;
    DWORD attributes = (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    HANDLE h = CreateFileW(Wide(path).c_str(), desired,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           Disposition(flags), attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    int crtFlags = _O_BINARY | _O_NOINHERIT |
                   (access == O_WRONLY ? _O_WRONLY
                    : access == O_RDWR ? _O_RDWR
                                       : _O_RDONLY);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crtFlags);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

// Windows files never open without waiting.
bool ClearNonBlocking(int) {
    return true;
}

int64_t Write(int fd, const void* data, size_t count) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) && written == 0) {
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    return written;
}

bool Exists(const std::string& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

// FindFirstFile on a name without wildcards gives the entry as it is stored.
std::string EntryName(const std::string& dir, const std::string& name) {
    if (name.find_first_of("*?") != std::string::npos)
        return "";
    std::string path = dir.empty() || IsPathSeparator(dir.back()) ? dir + name : dir + "\\" + name;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(Wide(path).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return "";
    FindClose(find);
    return Narrow(entry.cFileName);
}

bool IsDirectory(const std::string& path) {
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows says little about rights before one tries: a file is created and
// removed at once.
bool CanWriteDirectory(const std::string& dir) {
    std::wstring probe = Wide(dir + "\\.nuv-write-test-" + std::to_string(ProcessId()));
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

std::string FollowLink(const std::string& path) {
    return path;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    std::wstring pattern = Wide((dir.empty() ? std::string(".") : dir) + "\\*");
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Narrow(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

bool MakeDirectory(const std::string& path) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Windows keeps a user's profile directories to the user: nothing to close.
bool MakePrivateDirectories(const std::string& dir) {
    if (IsDirectory(dir))
        return true;
    size_t slash = dir.find_last_of("\\/");
    if (slash != std::string::npos && slash > 2 && !MakePrivateDirectories(dir.substr(0, slash)))
        return false;
    if (MakeDirectory(dir))
        return true;
    errno = ErrnoOf(GetLastError());
    return false;
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(Wide(path).c_str()) != 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool SyncFile(int fd) {
    return _commit(fd) == 0;
}

bool SyncData(int fd) {
    return _commit(fd) == 0;
}

// The whole file, for as long as the handle lives.
bool TryLockFile(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED from{};
    return h != INVALID_HANDLE_VALUE &&
           LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &from);
}

bool LockFileWaiting(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED from{};
    return h != INVALID_HANDLE_VALUE &&
           LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from);
}

bool TruncateFile(int fd, int64_t length) {
    return _chsize_s(fd, length) == 0;
}

// The allocation size is room kept for the file; its end of file stays.
bool ReserveRoom(int fd, int64_t bytes) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = bytes;
    if (h == INVALID_HANDLE_VALUE ||
        !SetFileInformationByHandle(h, FileAllocationInfo, &room, sizeof room)) {
        errno = ErrnoOf(GetLastError());
        return false;
    }
    return true;
}

bool SetFileMode(int, unsigned) {
    return true;
}

unsigned FileMode(int) {
    return 0666;
}

// One mutex per directory, named by its path in upper case (Windows names are
// case-insensitive); backslashes are not allowed in a mutex name.
intptr_t LockDirectory(const std::string& dir) {
    std::wstring name = L"Local\\nuv-settings-";
    for (wchar_t c : Wide(dir))
        name += c == L'\\' || c == L'/' || c == L':' ? L'_' : static_cast<wchar_t>(towupper(c));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr)
        return -1;
    DWORD result = WaitForSingleObject(mutex, INFINITE);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return -1;
    }
    return reinterpret_cast<intptr_t>(mutex);
}

void UnlockDirectory(intptr_t lock) {
    if (lock == -1)
        return;
    HANDLE mutex = reinterpret_cast<HANDLE>(lock);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

std::string DefaultDataDirectory() {
    return "C:\\NUV";
}

std::string UserSettingsDirectory() {
    return EnvironmentDirectory(L"APPDATA", "C:");
}

std::string DefaultStateDirectory() {
    return EnvironmentDirectory(L"LOCALAPPDATA", "C:");
}

bool LocalTime(std::time_t when, std::tm& parts) {
    return localtime_s(&parts, &when) == 0;
}

int ErrnoOfLastError() {
    return ErrnoOf(GetLastError());
}

int ProcessId() {
    return static_cast<int>(GetCurrentProcessId());
}

} // namespace nuv::host
