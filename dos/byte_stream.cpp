/*
 * Moves file bytes through a fixed buffer in each direction. A reader is filled once on opening
 * and again whenever ReadByte runs past the end; a writer gathers bytes in a temporary file, which
 * is then either published under its real name or discarded. HFILE_ERROR in the file field marks a
 * stream that is not open, and a failed flag, once set, stops further transfers.
 */
#include "dos/byte_stream.h"

namespace nuv::dos {

bool OpenByteReader(ByteReader& reader, const char* path) {
    reader.file = _lopen(path, READ);
    reader.next = 0;
    reader.end = 0;
    reader.failed = false;
    if (reader.file == HFILE_ERROR) {
        return false;
    }
    // An empty file opens successfully with end at 0; the first ReadByte then reports the end.
    int32_t got = _hread(reader.file, reader.buffer, kByteStreamBufferSize);
    if (got < 0) {
        _lclose(reader.file);
        reader.file = HFILE_ERROR;
        return false;
    }
    reader.end = got;
    return true;
}

int RefillAndReadByte(ByteReader& reader) {
    if (reader.failed || reader.file == HFILE_ERROR) {
        return -1;
    }
    int32_t got = _hread(reader.file, reader.buffer, kByteStreamBufferSize);
    if (got <= 0) {
        reader.failed = got < 0;
        reader.next = 0;
        reader.end = 0;
        return -1;
    }
    // Byte 0 is returned right here, so the next read starts at 1.
    reader.next = 1;
    reader.end = got;
    return reader.buffer[0];
}

void CloseByteReader(ByteReader& reader) {
    if (reader.file != HFILE_ERROR) {
        _lclose(reader.file);
        reader.file = HFILE_ERROR;
    }
}

bool CreateByteWriter(ByteWriter& writer, const char* path) {
    writer.file = CreateTemporaryFor(path);
    writer.used = 0;
    writer.failed = false;
    return writer.file != HFILE_ERROR;
}

bool FlushByteWriter(ByteWriter& writer) {
    if (writer.failed || writer.file == HFILE_ERROR) {
        return false;
    }
    // A short write, as on a full disk, counts as a failure.
    if (writer.used > 0 && _hwrite(writer.file, writer.buffer, writer.used) != writer.used) {
        writer.failed = true;
        return false;
    }
    writer.used = 0;
    return true;
}

PublishResult PublishByteWriter(ByteWriter& writer, const char* path, bool replaceExisting) {
    if (writer.file == HFILE_ERROR) {
        return PublishResult::Failed;
    }
    if (!FlushByteWriter(writer)) {
        DiscardByteWriter(writer);
        return PublishResult::Failed;
    }
    PublishResult result = PublishTemporary(writer.file, path, replaceExisting);
    // After NameTaken the temporary stays open with its buffer already flushed, so another call
    // with a new path only retries the naming. After the other results the handle is dropped, and
    // a later discard does nothing.
    if (result != PublishResult::NameTaken) {
        writer.file = HFILE_ERROR;
    }
    return result;
}

void DiscardByteWriter(ByteWriter& writer) {
    if (writer.file != HFILE_ERROR) {
        DiscardTemporary(writer.file);
        writer.file = HFILE_ERROR;
    }
}

} // namespace nuv::dos
