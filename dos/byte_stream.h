// Byte-at-a-time reading and writing of files through a buffer, so a loop that
// takes and gives one byte per step costs one file call per buffer.
#pragma once

#include <cstdint>

#include "platform/fs/files.h"

namespace nuv {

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

// Creates the file or empties an existing one. false when it cannot.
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
// Writes what is buffered and closes; false when any write failed.
bool CloseByteWriter(ByteWriter& writer);

} // namespace nuv
