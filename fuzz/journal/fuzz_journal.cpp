// Journal files of any content, as a dead run, a full disk or a stray file may
// leave them in the state directory, read at every start: a file is a journal
// only with its header line, the bytes after that line are the received bytes
// exactly, the header's fields are single words of that line, and its start
// time reads as a date or "?".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/journal.h"

namespace {

// The line holds " name=value" with value ending at a space or at the line's end.
bool holdsField(const std::string& line, const std::string& name, const std::string& value) {
    std::string field = " " + name + "=" + value;
    size_t at = line.find(" " + name + "=");
    return at != std::string::npos && line.compare(at, field.size(), field) == 0 &&
           (at + field.size() == line.size() || line[at + field.size()] == ' ');
}

bool singleWord(const std::string& value) {
    return value.find(' ') == std::string::npos && value.find('\n') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    nuv::JournalHeader header;
    std::vector<uint8_t> bytes;
    bool parsed = nuv::ParseJournalFile(file, header, bytes);
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    if (!parsed)
        return 0;
    if (end == nullptr)
        std::abort(); // a journal has a whole header line
    std::string line(data, end);
    if (line.rfind("NUVJ1", 0) != 0)
        std::abort();
    if (bytes != std::vector<uint8_t>(end + 1, data + size))
        std::abort(); // the bytes after the line, every one
    if (header.kind.empty() || !singleWord(header.kind) || !singleWord(header.port))
        std::abort();
    if (!holdsField(line, "kind", header.kind) ||
        (!header.port.empty() && !holdsField(line, "port", header.port)))
        std::abort();
    std::string when = nuv::JournalStartText(header);
    if (when != "?" && when.size() != 19)
        std::abort(); // "2026-12-23 18:20:05", or "?" for a time no calendar has
    return 0;
}
