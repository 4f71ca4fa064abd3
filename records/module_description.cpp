/*
 * Follows the offsets in an executable's headers to its description and copies that text out.
 * ReadModuleDescription owns the file handle and the buffer's state on failure, so readDescription
 * can return from any step without cleaning up. Each read relies on the file position set just
 * before it.
 */
#include "records/module_description.h"

#include "platform/fs/files.h"

namespace nuv {
namespace {

constexpr int32_t kRelocationTableWord = 24;
constexpr int32_t kNewHeaderWord = 60;
constexpr int32_t kNonResidentTableWord = 44; // from the NE header
constexpr uint16_t kNewFormatMinimum = 64;
constexpr uint16_t kNeSignature = 0x454E; // "NE"

bool seekTo(HFILE file, int32_t position) {
    return _llseek(file, position, 0) != -1;
}

// The low byte comes first: bytes 4E 45 give 0x454E. On a short read word keeps its old value.
bool readWord(HFILE file, uint16_t& word) {
    uint8_t bytes[2];
    if (_hread(file, bytes, 2) != 2)
        return false;
    word = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return true;
}

int16_t readDescription(HFILE file, char* buffer, int16_t capacity) {
    uint16_t word = 0;
    if (!seekTo(file, kRelocationTableWord))
        return -2;
    if (!readWord(file, word))
        return -3;
    if (word < kNewFormatMinimum)
        return 0;
    if (!seekTo(file, kNewHeaderWord))
        return -4;
    uint16_t neHeader = 0;
    if (!readWord(file, neHeader))
        return -5;
    if (!seekTo(file, neHeader))
        return -6;
    if (!readWord(file, word))
        return -7;
    if (word != kNeSignature)
        return 0;
    if (!seekTo(file, neHeader + kNonResidentTableWord))
        return -8;
    uint16_t table = 0;
    if (!readWord(file, table))
        return -9;
    // This offset counts from the start of the file, so neHeader is not added as it was for the
    // field holding it.
    if (!seekTo(file, table))
        return -10;
    uint8_t length = 0;
    if (_hread(file, &length, 1) != 1)
        return -11;
    // Equality fails too, since the terminator needs a byte: capacity 20 takes at most 19
    // characters.
    if (length >= capacity)
        return -12;
    if (_hread(file, buffer, length) != length)
        return -13;
    buffer[length] = '\0';
    return length;
}

} // namespace

int16_t ReadModuleDescription(const char* path, char* buffer, int16_t capacity) {
    if (capacity > 0)
        buffer[0] = '\0';
    HFILE file = _lopen(path, 0);
    if (file == HFILE_ERROR)
        return -1;
    int16_t result = readDescription(file, buffer, capacity);
    _lclose(file);
    // A read cut short may already have put bytes into the buffer, so it is emptied again.
    if (result <= 0 && capacity > 0)
        buffer[0] = '\0';
    return result;
}

} // namespace nuv
