/*
 * Gives DOS-style file calls on top of host descriptors. A name is first resolved to a host path,
 * the opened descriptor is then placed in a slot of a fixed table, and the caller gets the slot's
 * number plus one as its handle. Writes gather in the slot's buffer until it fills, or until a
 * read, seek, truncation or close needs the descriptor to be up to date. The functions share the
 * slot table and one record of the last failure, with no lock around either, so calls must not run
 * at the same time.
 */
#include "platform/fs/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"
#include "platform/fs/paths.h"
#include "platform/text/failure.h"
#include "platform/text/system_reason.h"
#include "platform/text/trace.h"

namespace nuv {

namespace {

constexpr int kSlotCount = 64;

// A slot is free exactly when fd is negative; the other members have meaning only while it is
// open. Once set, failed stays set until the handle is closed.
struct Slot {
    int fd = -1;
    bool writable = false;
    std::unique_ptr<char[]> buffer; // allocated at the first buffered write
    int32_t pending = 0;            // bytes in buffer not yet written out
    bool failed = false;            // a write of this handle was refused
    std::string path;               // on the host, for the failures it meets
};

Slot slots[kSlotCount];
bool lastErrorWasExists = false;
Failure lastFailure; // of the last failed call of this layer; its reason is formed when asked
uint64_t systemWrites = 0;

// The default argument reads errno at the place of the call, so a caller relying on it must call
// this before close() or anything else that may change errno.
void NoteFailure(const std::string& where, int errorNumber = errno) {
    lastFailure = {FailureKindOf(errorNumber), where, "", errorNumber};
}

// Valid handles run from 1 to 64, so 0 and HFILE_ERROR never reach the table. The number of a
// closed handle is given out again by a later open.
Slot* SlotOf(HFILE file) {
    if (file < 1 || file > kSlotCount) {
        return nullptr;
    }
    Slot& slot = slots[file - 1];
    return slot.fd >= 0 ? &slot : nullptr;
}

// Host path of a name the file operations accept; DOS names outside c:\nuv\ are not.
std::optional<std::string> ResolveName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return std::nullopt;
    }
    return MapDosName(name);
}

// Cuts a long path to 255 bytes so that the terminating zero still fits the 256-byte field.
void RecordPath(OFSTRUCT* of, const std::string& path) {
    if (of == nullptr) {
        return;
    }
    size_t n = std::min(path.size(), sizeof of->szPathName - 1);
    std::memcpy(of->szPathName, path.data(), n);
    of->szPathName[n] = '\0';
}

// Puts fd into a free slot. A directory or a FIFO is no file here, and only a
// regular file is one to read: a log chosen by name that is a FIFO or a device
// is refused at once (opened without blocking, so that a FIFO without a writer
// cannot hang the program). The file then blocks as usual.
HFILE Attach(int fd, bool writable, const std::string& path) {
    // Takes over fd whatever happens: it ends up in a slot or is closed here. A negative fd is
    // accepted so that callers can pass the result of an open straight in, with errno still
    // telling why it failed.
    if (fd < 0) {
        NoteFailure(path);
        return HFILE_ERROR;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        NoteFailure(path);
        close(fd);
        return HFILE_ERROR;
    }
    // Directories and FIFOs are refused for every access, other special files only for reading. A
    // character device opened for writing therefore gets a handle, while the same device opened
    // with READ fails with ENODEV.
    if (!S_ISREG(st.st_mode) && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || !writable)) {
        NoteFailure(path, S_ISDIR(st.st_mode) ? EISDIR : ENODEV); // no file to read
        close(fd);
        return HFILE_ERROR;
    }
    if (!host::ClearNonBlocking(fd)) {
        NoteFailure(path);
        close(fd);
        return HFILE_ERROR;
    }
    for (int i = 0; i < kSlotCount; ++i) {
        if (slots[i].fd < 0) {
            slots[i].fd = fd;
            slots[i].writable = writable;
            slots[i].pending = 0;
            slots[i].failed = false;
            slots[i].path = path;
            return static_cast<HFILE>(i + 1);
        }
    }
    close(fd);
    NoteFailure(path, EMFILE);
    return HFILE_ERROR;
}

// The trace line of a call that opens a file: what it was given, where that
// is on the host, and its handle or why it failed.
HFILE Traced(const char* call, const char* name, const std::optional<std::string>& host,
             HFILE result) {
    // An empty host means the name itself was refused, which has no system error to quote, hence
    // the fixed text.
    trace::Say("fs", [&] {
        std::string line = std::string(call) + " " + trace::Quoted(name);
        if (host && *host != name)
            line += " = " + *host;
        line += " -> " + std::to_string(result);
        if (result == HFILE_ERROR)
            line += ": " +
                    (host ? LastFileFailure().reason : std::string("no name the program may use"));
        return line;
    });
    return result;
}

int AccessFlags(int access) {
    switch (access) {
    case READ:
        return O_RDONLY;
    case WRITE:
        return O_WRONLY;
    case READ_WRITE:
        return O_RDWR;
    default:
        return -1;
    }
}

// Loops because the system may take only part of the data: if 40000 of 65536 bytes are accepted,
// the next round offers the remaining 25536. An interrupted call is repeated with nothing
// advanced.
bool WriteAll(int fd, const char* data, size_t count, const std::string& path) {
    while (count > 0) {
        ++systemWrites;
        int64_t n = host::Write(fd, data, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing without an error sets no errno, so one is supplied;
            // otherwise the failure would carry an unrelated number.
            if (n == 0) {
                errno = ENOSPC;
            }
            NoteFailure(path);
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The buffer is emptied even when the write fails, because part of it may already be in the file
// and a second try would repeat those bytes. A later call then finds nothing pending and returns
// true, so the lasting sign of the loss is failed, not this result.
bool Flush(Slot& slot) {
    if (slot.pending == 0) {
        return true;
    }
    bool ok = WriteAll(slot.fd, slot.buffer.get(), static_cast<size_t>(slot.pending), slot.path);
    slot.pending = 0;
    if (!ok) {
        slot.failed = true;
    }
    return ok;
}

// The descriptor's position lags behind by the buffered bytes, so they go out first. With 100
// bytes buffered at the start of a file, the position is 0 before the flush and 100 after it, and
// the cut belongs at 100.
int32_t Truncate(Slot& slot) {
    if (!Flush(slot)) {
        return -1;
    }
    off_t here = lseek(slot.fd, 0, SEEK_CUR);
    if (here < 0 || !host::TruncateFile(slot.fd, here)) {
        return -1;
    }
    return 0;
}

int32_t WriteBytes(Slot& slot, const char* data, int32_t count) {
    if (!slot.writable || slot.failed) {
        return -1;
    }
    // With 65000 bytes pending, 536 more still fit, while 1000 more cause a flush first.
    // Subtracting pending, which lies between 0 and the buffer size, cannot overflow as adding a
    // large count to it could.
    if (count > kFileWriteBufferSize - slot.pending && !Flush(slot)) {
        return -1;
    }
    // Data as large as the buffer skips it. Nothing can be pending here, since any pending byte
    // would have made the test above flush, so the order of the bytes is kept.
    if (count >= kFileWriteBufferSize) {
        if (!WriteAll(slot.fd, data, static_cast<size_t>(count), slot.path)) {
            slot.failed = true;
            return -1;
        }
        return count;
    }
    if (!slot.buffer) {
        slot.buffer = std::make_unique_for_overwrite<char[]>(kFileWriteBufferSize);
    }
    std::memcpy(slot.buffer.get() + slot.pending, data, static_cast<size_t>(count));
    slot.pending += count;
    return count;
}

// OpenFile without its trace line; path: the host path of name, once known.
HFILE openFile(const char* name, OFSTRUCT* of, uint16_t mode, std::optional<std::string>& path) {
    lastErrorWasExists = false;
    // Clears the record first, so a refused name leaves an empty path and not that of an earlier
    // file.
    RecordPath(of, "");
    path = ResolveName(name);
    if (!path) {
        return HFILE_ERROR;
    }
    RecordPath(of, *path);
    const bool create = (mode & OF_CREATE) != 0;
    // A pure existence test opens nothing; the 1 it returns means yes and is not a handle to
    // close.
    if ((mode & OF_EXIST) != 0 && !create) {
        if (host::Exists(*path))
            return 1;
        NoteFailure(*path, ENOENT);
        return HFILE_ERROR;
    }
    int access = mode & 0x3;
    if (create && access == READ) {
        access = READ_WRITE; // an emptied file is there to be written
    }
    int flags = AccessFlags(access);
    // Access bits of 3 match none of the three modes and end here.
    if (flags < 0) {
        return HFILE_ERROR;
    }
    if (create) {
        flags |= O_CREAT | O_TRUNC;
    }
    HFILE file = Attach(host::Open(*path, flags | O_NONBLOCK), access != READ, *path);
    // With OF_CREATE as well, the file really is created or emptied, then closed again, and the
    // answer is 1 as for the plain test.
    if (file != HFILE_ERROR && (mode & OF_EXIST) != 0) {
        _lclose(file);
        return 1;
    }
    return file;
}

} // namespace

HFILE OpenFile(const char* name, OFSTRUCT* of, uint16_t mode) {
    std::optional<std::string> path;
    HFILE file = openFile(name, of, mode, path);
    return Traced("OpenFile", name, path, file);
}

HFILE _lopen(const char* path, int mode) {
    lastErrorWasExists = false;
    std::optional<std::string> host = ResolveName(path);
    int flags = AccessFlags(mode & 0x3);
    if (!host || flags < 0) {
        return Traced("_lopen", path, host, HFILE_ERROR);
    }
    return Traced("_lopen", path, host,
                  Attach(host::Open(*host, flags | O_NONBLOCK), (mode & 0x3) != READ, *host));
}

int64_t FileSizeOf(const char* name) {
    std::optional<std::string> host = ResolveName(name);
    if (!host) {
        return -1;
    }
    // Measures what the system holds: bytes still in the buffer of an open handle are not counted
    // until they are written out.
    int fd = host::Open(*host, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, because the directory test below may change errno.
        int error = errno;
        // Windows refuses to open a folder as "access denied": say what it is.
        NoteFailure(*host, host::IsDirectory(*host) ? EISDIR : error);
        return -1;
    }
    struct stat st;
    int64_t size = -1;
    if (fstat(fd, &st) != 0)
        NoteFailure(*host);
    else if (!S_ISREG(st.st_mode))
        NoteFailure(*host, S_ISDIR(st.st_mode) ? EISDIR : EINVAL); // no file of bytes to read
    else
        size = st.st_size;
    close(fd);
    return size;
}

HFILE _lcreat(const char* path, int attribute) {
    lastErrorWasExists = false;
    std::optional<std::string> host = ResolveName(path);
    if (!host) {
        return Traced("_lcreat", path, host, HFILE_ERROR);
    }
    // The permissions concern later opens of a newly created file. The creating descriptor is
    // writable even with 0444, so the caller can still fill a read-only file.
    int permissions = (attribute & 0x1) != 0 ? 0444 : 0666;
    return Traced("_lcreat", path, host,
                  Attach(host::Open(*host, O_RDWR | O_CREAT | O_TRUNC, permissions), true, *host));
}

namespace {

// CreateNewFile without its trace line.
HFILE createNewFile(const char* path, std::optional<std::string>& host) {
    lastErrorWasExists = false;
    host = ResolveName(path);
    if (!host) {
        return HFILE_ERROR;
    }
    // O_EXCL makes the test and the creation one step, but only for this exact spelling. The count
    // that follows covers the other spellings: our own entry makes 1, so LOG1.TXT beside log1.txt
    // gives 2 and the new file is withdrawn.
    int fd = host::Open(*host, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) {
        NoteFailure(*host);
        lastErrorWasExists = (errno == EEXIST);
        return HFILE_ERROR;
    }
    // Another program may have created the name in another case between our case
    // resolution and the creation: then neither keeps its file under this name.
    if (fs_detail::CountEntriesIgnoringCase(fs_detail::DirectoryOf(*host),
                                            fs_detail::BaseNameOf(*host)) > 1) {
        close(fd);
        host::RemoveFile(*host);
        NoteFailure(*host, EEXIST);
        lastErrorWasExists = true;
        return HFILE_ERROR;
    }
    return Attach(fd, true, *host);
}

} // namespace

HFILE CreateNewFile(const char* path) {
    std::optional<std::string> host;
    HFILE file = createNewFile(path, host);
    return Traced("CreateNewFile", path, host, file);
}

bool MakeFolder(const char* name) {
    std::optional<std::string> host = ResolveName(name);
    if (!host) {
        NoteFailure("", ENOENT);
        return false;
    }
    if (host::IsDirectory(*host)) {
        return true;
    }
    // errno is kept before the next directory test can replace it. That second test decides the
    // result, so a folder another program made in the meantime counts as success.
    int why = host::MakeDirectory(*host) ? 0 : errno;
    if (host::IsDirectory(*host)) {
        return true;
    }
    // Something other than a directory under that name is reported as EEXIST ahead of the system's
    // own number; ENOENT serves when there is no number at all.
    NoteFailure(*host, host::Exists(*host) ? EEXIST : (why != 0 ? why : ENOENT));
    return false;
}

bool LastFileErrorWasExists() {
    return lastErrorWasExists;
}

int32_t _hread(HFILE file, void* buffer, int32_t count) {
    Slot* slot = SlotOf(file);
    if (slot == nullptr || count < 0 || (buffer == nullptr && count > 0)) {
        return -1;
    }
    // Buffered bytes must reach the file first, or the read would start at a position that does
    // not include them.
    if (!Flush(*slot)) {
        return -1;
    }
    char* out = static_cast<char*>(buffer);
    int32_t done = 0;
    // Repeats short reads until count is met or the file ends: asking for 100 bytes with 30 left
    // returns 30.
    while (done < count) {
        ssize_t n = read(slot->fd, out + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t _hwrite(HFILE file, const void* buffer, int32_t count) {
    Slot* slot = SlotOf(file);
    if (slot == nullptr || count < 0 || (buffer == nullptr && count > 0)) {
        return -1;
    }
    // A count of 0 needs no buffer and goes to the truncation, so it returns 0 on success like an
    // empty write.
    if (count == 0) {
        return slot->writable ? Truncate(*slot) : -1;
    }
    int32_t written = WriteBytes(*slot, static_cast<const char*>(buffer), count);
    if (written < 0) {
        trace::Say("fs", [&] {
            return "_hwrite " + std::to_string(file) + " " + std::to_string(count) +
                   " -> -1: " + LastFileErrorReason();
        });
    }
    return written;
}

// A 16-bit count is at most 65535, one below the buffer size, so these writes always pass through
// the buffer.
uint16_t _lwrite(HFILE file, const void* buffer, uint16_t count) {
    int32_t written = _hwrite(file, buffer, count);
    return written < 0 ? static_cast<uint16_t>(0xFFFF) : static_cast<uint16_t>(written);
}

int32_t _llseek(HFILE file, int32_t offset, int origin) {
    Slot* slot = SlotOf(file);
    if (slot == nullptr || origin < FILE_BEGIN || origin > FILE_END) {
        return -1;
    }
    // An offset from the current position or the end is right only once the buffered bytes are in
    // the file.
    if (!Flush(*slot)) {
        return -1;
    }
    // Indexed by origin, which the range test above keeps within 0 to 2; the order must match the
    // FILE_ constants.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t position = lseek(slot->fd, offset, kWhence[origin]);
    if (position < 0 || position > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(position);
}

HFILE _lclose(HFILE file) {
    Slot* slot = SlotOf(file);
    if (slot == nullptr) {
        return HFILE_ERROR;
    }
    // Both tests are needed: after an earlier refused write the buffer is empty and the flush
    // succeeds, and only failed still tells of the lost bytes.
    bool ok = Flush(*slot) && !slot->failed;
    // An interrupted close is not repeated, since Linux has already released the descriptor and
    // its number may belong to another file by then.
    if (close(slot->fd) != 0 && errno != EINTR) {
        NoteFailure(slot->path);
        ok = false;
    }
    // The slot is freed even when the close reports failure, so the handle must not be closed a
    // second time. Dropping the buffer keeps free slots from holding 64 KiB each.
    slot->fd = -1;
    slot->buffer.reset();
    slot->pending = 0;
    slot->failed = false;
    slot->path.clear();
    trace::Say("fs", [&] {
        return "_lclose " + std::to_string(file) +
               (ok ? " -> 0" : " -> -1: " + LastFileErrorReason());
    });
    return ok ? 0 : HFILE_ERROR;
}

std::string LastFileErrorReason() {
    // EIO stands in when no number was noted, so the caller gets a reason in every case.
    return SystemReason(lastFailure.errorNumber != 0 ? lastFailure.errorNumber : EIO);
}

Failure LastFileFailure() {
    Failure failure = lastFailure;
    if (failure.kind == FailureKind::None)
        failure.kind = FailureKind::Device; // a failure the system gave no number for
    failure.reason = LastFileErrorReason();
    return failure;
}

namespace fs_detail {

// The descriptor still belongs to the slot and must not be closed by the caller. It does not show
// buffered bytes; WriteOutBuffer has to come first where they matter.
int DescriptorOf(HFILE file) {
    Slot* slot = SlotOf(file);
    return slot != nullptr ? slot->fd : -1;
}

bool WriteOutBuffer(HFILE file) {
    Slot* slot = SlotOf(file);
    return slot != nullptr && Flush(*slot) && !slot->failed;
}

// Hands fd over for good: it is closed here if no handle can be given. The handle counts as
// writable, so fd must have been opened for writing.
HFILE AttachDescriptor(int fd, const std::string& path) {
    return Attach(fd, true, path);
}

void NoteFailedCall(int errorNumber, const std::string& where) {
    NoteFailure(where, errorNumber);
}

} // namespace fs_detail

// Counts attempts, including interrupted and refused ones. Ten one-byte writes followed by a close
// normally add 1.
uint64_t FileSystemWriteCount() {
    return systemWrites;
}

} // namespace nuv
