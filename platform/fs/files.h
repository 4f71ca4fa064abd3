// File operations with the results of the Windows 3.1 file functions.
//
// Every name goes through HostPath (platform/fs/paths.h); a DOS name outside
// c:\nuv\ is refused. A handle is a small number (1 or more) naming a slot of
// a table; a bad or closed handle gives the error result, never a crash.
//
// Writes collect in a buffer per handle, so a file written one byte per call
// costs one system call per buffer, not per byte. Reads, seeks and truncation
// first write out what is buffered. A write that the disk refuses (full disk,
// I/O error) fails the write call that hands the buffer to the system; once
// that happened every later write on the handle fails too and _lclose returns
// HFILE_ERROR, so a refused write is never reported as success.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/failure.h"

namespace nuv {

using HFILE = int16_t;
inline constexpr HFILE HFILE_ERROR = -1;

struct OFSTRUCT {
    char szPathName[256]; // host path of the file last opened with this record
};

// OpenFile modes. The low two bits are the access; other bits are ignored.
inline constexpr uint16_t OF_READ = 0x0000;
inline constexpr uint16_t OF_WRITE = 0x0001;
inline constexpr uint16_t OF_READWRITE = 0x0002;
inline constexpr uint16_t OF_CREATE = 0x1000;
inline constexpr uint16_t OF_EXIST = 0x4000;

// _lopen access modes.
inline constexpr int READ = 0;
inline constexpr int WRITE = 1;
inline constexpr int READ_WRITE = 2;

// _llseek origins.
inline constexpr int FILE_BEGIN = 0;
inline constexpr int FILE_CURRENT = 1;
inline constexpr int FILE_END = 2;

// Bytes a handle collects before it writes them out.
inline constexpr int32_t kFileWriteBufferSize = 64 * 1024;

// OF_EXIST: 1 when the file exists, -1 when not; nothing stays open.
// OF_CREATE: creates the file or empties an existing one, opened read-write
// unless OF_WRITE asks for write only. Otherwise opens an existing file with
// the access of the low bits. A handle or HFILE_ERROR. of may be null.
HFILE OpenFile(const char* name, OFSTRUCT* of, uint16_t mode);

// Opens an existing file with access READ, WRITE or READ_WRITE, without waiting
// for a writer or reader (a FIFO opens at once and reads nothing).
HFILE _lopen(const char* path, int mode);

// Creates the file, or empties an existing one, open for reading and writing.
// Attribute 0 is a normal file; bit 0 (read-only) creates it without write permission.
HFILE _lcreat(const char* path, int attribute);

// Creates the file only when no file of that name exists in any letter case.
// HFILE_ERROR when it exists (then LastFileErrorWasExists() is true) or on
// another failure. Two programs choosing output names never pick the same one.
HFILE CreateNewFile(const char* path);
bool LastFileErrorWasExists();

// Bytes read (0 at the end of the file), -1 on failure.
int32_t _hread(HFILE file, void* buffer, int32_t count);

// Bytes written, -1 on failure. A count of 0 cuts the file at the current position.
int32_t _hwrite(HFILE file, const void* buffer, int32_t count);

// As _hwrite; 0xFFFF on failure.
uint16_t _lwrite(HFILE file, const void* buffer, uint16_t count);

// The new position from the start of the file, -1 on failure.
int32_t _llseek(HFILE file, int32_t offset, int origin);

// 0, or HFILE_ERROR for a bad handle or when any write on the handle failed.
HFILE _lclose(HFILE file);

// The size of a regular file; -1 when name is no regular file or cannot be
// opened. Opening never waits (a FIFO is no file here).
int64_t FileSizeOf(const char* name);

// Creates the directory name (one level) when it is missing. true when it is a
// directory afterwards; else LastFileErrorReason says why ("File exists" for a
// file of that name).
bool MakeFolder(const char* name);

// Why the last failed call of this layer failed, in the system's words
// ("No space left on device").
std::string LastFileErrorReason();

// The same as one value: the kind of failure, the host path it happened on
// (empty when the call had none) and the reason.
Failure LastFileFailure();

// System write calls made by this layer since the start (tests see the buffering).
uint64_t FileSystemWriteCount();

} // namespace nuv
