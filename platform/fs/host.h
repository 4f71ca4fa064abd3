// The host system's file calls that platform/fs needs, one POSIX and one Windows
// backend. Paths are host paths in the program's code page (1250); on Windows
// they go to the wide-character API. Descriptors are C runtime descriptors, read
// and written with read/write/lseek/close; files are always binary.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#ifndef O_NONBLOCK
#define O_NONBLOCK 0 // Windows: opening a file never waits for a writer
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0 // Windows: the program makes no links to follow
#endif

namespace nuv::host {

// The separator this system's paths are joined with, and whether c is one.
char PathSeparator();
bool IsPathSeparator(char c);
// Whether the system's own paths start with a drive letter (Windows): then a
// name on a drive other than c:\nuv\ is a real path, not a foreign DOS name.
bool PathsHaveDriveLetters();

// open() with flags from <fcntl.h>; the descriptor is not inherited by programs
// started later. -1 with errno on failure (EEXIST for O_EXCL on an existing name).
// On Windows the file may be renamed and removed while it is open, as on POSIX.
int Open(const std::string& path, int flags, int mode = 0666);

// Lets reads and writes of fd wait again (an open with O_NONBLOCK).
bool ClearNonBlocking(int fd);

// write(): the bytes written (fewer when the disk filled up), or -1 with errno
// (ENOSPC for a full disk). On Windows the system's own write: the C runtime's
// says EINVAL where the disk filled during a write and forgets what it wrote.
int64_t Write(int fd, const void* data, size_t count);

// Whether something (a file, a directory, a link) has this name.
bool Exists(const std::string& path);
// The name of the entry that name stands for in dir, in its stored case (a
// system whose names are case-insensitive finds it in any case); empty when
// there is none.
std::string EntryName(const std::string& dir, const std::string& name);
bool IsDirectory(const std::string& path);
// Whether the program may create files in dir.
bool CanWriteDirectory(const std::string& dir);
// The target of a symbolic link, else path itself.
std::string FollowLink(const std::string& path);
// The names in dir without "." and ".."; empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir);

// Creates one directory; true when it exists afterwards.
bool MakeDirectory(const std::string& path);
// Creates dir and its missing parents, private to the owner (POSIX: mode 0700;
// an existing one of the owner's that others can read is closed to them, a
// shared sticky one like /tmp left as it is). true when dir is a directory.
bool MakePrivateDirectories(const std::string& dir);
bool RemoveFile(const std::string& path);
// Gives the file `from` the name `to`, replacing a file of that name in one step.
bool RenameReplacing(const std::string& from, const std::string& to);

// Writes the file (SyncData: its data, without the times) through to the disk.
bool SyncFile(int fd);
bool SyncData(int fd);
// Takes the lock that tells this file's writer lives, without waiting; it ends
// with the descriptor. false when another descriptor holds it.
bool TryLockFile(int fd);
// Takes the lock on the whole file that writers sharing it take turns with
// (POSIX flock, Windows LockFileEx), waiting for it; it ends with the descriptor.
bool LockFileWaiting(int fd);
// Cuts the file at length.
bool TruncateFile(int fd, int64_t length);
// Takes room on the disk for the first bytes of the file without changing its
// length (Linux: FALLOC_FL_KEEP_SIZE; Windows: the file's allocation size), so
// that writes up to there cannot fail for want of space. false with errno when
// the file system cannot reserve room.
bool ReserveRoom(int fd, int64_t bytes);
// POSIX permission bits of an open file (Windows keeps none: nothing to do).
bool SetFileMode(int fd, unsigned mode);
unsigned FileMode(int fd);

// Writers of one directory take turns: a lock held until UnlockDirectory.
// -1 when it cannot be had.
intptr_t LockDirectory(const std::string& dir);
void UnlockDirectory(intptr_t lock);

// The data directory c:\nuv\ stands for when NUV_DATA_DIR is not set
// (~/nuv; on Windows the real C:\NUV), and the per-user directory of the
// settings file when the program's own directory cannot be written
// (~/.config/nuv; on Windows %APPDATA%\NUV).
std::string DefaultDataDirectory();
std::string UserSettingsDirectory();
// Where reception journals live when NUV_STATE_DIR is not set:
// $XDG_STATE_HOME/nuv, else ~/.local/state/nuv; on Windows %LOCALAPPDATA%\NUV.
std::string DefaultStateDirectory();

// The local time of when; false when the system cannot tell.
bool LocalTime(std::time_t when, std::tm& parts);

int ProcessId();

#ifdef _WIN32
// The errno that stands for the system's last error (GetLastError).
int ErrnoOfLastError();
#endif

} // namespace nuv::host
