// Byte-at-a-time reading and writing of files through a buffer, so a loop that
// takes and gives one byte per step costs one file call per buffer.
#pragma once

#include <cstdint>

#include "platform/fs/files.h"
#include "platform/fs/publish.h"

namespace nuv::dos {

inline constexpr int32_t kByteStreamBufferSize = 64 * 1024;

struct ByteReader {
    HFILE file = HFILE_ERROR;
    int32_t next = 0;
    int32_t end = 0;
    bool failed = false;
    uint8_t buffer[kByteStreamBufferSize];
};

struct ByteWriter {
    HFILE file = HFILE_ERROR;
    int32_t used = 0;
    bool failed = false;
    uint8_t buffer[kByteStreamBufferSize];
};

// Opens the file and reads its first buffer: a name that opens but cannot be
// read (a directory) is no file to read. false then, with nothing left open.
bool OpenByteReader(ByteReader& reader, const char* path);
// Refills the buffer; the next byte, or -1 at the end of the file or on a failure.
int RefillAndReadByte(ByteReader& reader);
// The next byte, or -1 at the end of the file or on a failure.
inline int ReadByte(ByteReader& reader) {
    if (reader.next < reader.end) {
        return reader.buffer[reader.next++];
    }
    return RefillAndReadByte(reader);
}
void CloseByteReader(ByteReader& reader);

// Starts a file that will be published as path: the bytes go to a temporary in
// its directory until PublishByteWriter. false (LastFileErrorReason) when it cannot.
bool CreateByteWriter(ByteWriter& writer, const char* path);
bool FlushByteWriter(ByteWriter& writer);
// false when the bytes before could not be written.
inline bool WriteByte(ByteWriter& writer, uint8_t byte) {
    if (writer.used == kByteStreamBufferSize && !FlushByteWriter(writer)) {
        return false;
    }
    writer.buffer[writer.used++] = byte;
    return true;
}
// Writes what is buffered, flushes the file to the disk and gives it the name
// path (replacing a file of that name only with replaceExisting). NameTaken
// leaves the writer open for another name.
PublishResult PublishByteWriter(ByteWriter& writer, const char* path, bool replaceExisting);
// Drops the file: nothing of it stays on the disk.
void DiscardByteWriter(ByteWriter& writer);

} // namespace nuv::dos
