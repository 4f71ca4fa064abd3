#include "dos/log_to_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/byte_stream.h"
#include "dos/dos_program.h"
#include "dos/dos_texts.h"

namespace nuv::dos {

namespace {

constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kTab = 0x09;

// Control bytes and the single-line frame characters of code page 437 become
// spaces, its vertical bar a tab, and 0x91 the letter e.
constexpr uint8_t kToSpace[] = {0x00, 0x01, 0x02, 0x08, 0x18, 0x19, 0xB4, 0xBF,
                                0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xD9, 0xDA};
constexpr uint8_t kVerticalBar = 0xB3;
constexpr uint8_t kLetterE = 0x91;

constexpr std::array<uint8_t, 256> BuildTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    for (uint8_t byte : kToSpace) {
        table[byte] = kSpace;
    }
    table[kVerticalBar] = kTab;
    table[kLetterE] = 'e';
    return table;
}

constexpr std::array<uint8_t, 256> kTable = BuildTable();

// The paths live in 100-byte buffers: 99 characters at most.
constexpr size_t kPathMax = 99;
constexpr char kLogTemplate[] = "C:\\NUV\\%s.LOG";
constexpr char kTextTemplate[] = "C:\\NUV\\%s.TXT";

std::string BuildPath(const char* pattern, const char* name) {
    char path[kPathMax + 1];
    std::snprintf(path, sizeof path, pattern, name);
    return path;
}

// The log being converted; closed before the run ends on a failure too.
ByteReader logReader;

// A failure drops the text: no partial file is left under its name.
[[noreturn]] void EndWithReadFailure(ByteWriter& text, const char* logPath) {
    DiscardByteWriter(text);
    CloseByteReader(logReader);
    EndWithMessage(texts::kReadFailed, logPath, kExitFailed);
}

[[noreturn]] void EndWithWriteFailure(ByteWriter& text, const char* textPath) {
    std::string detail = textPath + FailureDetail(textPath);
    DiscardByteWriter(text);
    CloseByteReader(logReader);
    EndWithMessage(texts::kWriteFailed, detail.c_str(), kExitFailed);
}

// One step through the streams: a byte, or an escape and the byte after it.
// Refills and flushes happen here, so failures are reported here.
int32_t ConvertOneStep(ByteReader& log, ByteWriter& text, const char* logPath,
                       const char* textPath) {
    int byte = ReadByte(log);
    if (byte < 0) {
        EndWithReadFailure(text, logPath);
    }
    int32_t consumed = 1;
    uint8_t out = kTable[static_cast<uint8_t>(byte)];
    if (byte == kEscapeByte) {
        if (ReadByte(log) < 0) {
            EndWithReadFailure(text, logPath);
        }
        ++consumed;
        if (!WriteByte(text, kSpace)) {
            EndWithWriteFailure(text, textPath);
        }
        out = kSpace;
    }
    if (!WriteByte(text, out)) {
        EndWithWriteFailure(text, textPath);
    }
    return consumed;
}

// The same translation over the bytes that both buffers hold at once, with
// the positions in registers: every input byte gives one output byte, an
// escape pair two spaces. Stops before an escape whose partner is not there
// yet; returns the bytes consumed (and produced).
int32_t ConvertBufferedRun(ByteReader& log, ByteWriter& text, int32_t limit) {
    int32_t run = std::min({log.end - log.next, kByteStreamBufferSize - text.used, limit});
    const uint8_t* in = log.buffer + log.next;
    uint8_t* out = text.buffer + text.used;
    int32_t i = 0;
    while (i < run) {
        uint8_t byte = in[i];
        if (byte != kEscapeByte) {
            out[i] = kTable[byte];
            ++i;
            continue;
        }
        if (i + 1 == run) {
            break;
        }
        out[i] = kSpace;
        out[i + 1] = kSpace;
        i += 2;
    }
    log.next += i;
    text.used += i;
    return i;
}

} // namespace

const std::array<uint8_t, 256>& DosTranslationTable() {
    return kTable;
}

// Publishes the text under textPath; a name taken meanwhile moves it to
// nextTextName's choice, or (nullptr) the file replaces the one of that name.
void PublishText(ByteWriter& text, std::string& textPath, std::string (*nextTextName)()) {
    for (;;) {
        PublishResult result = PublishByteWriter(text, textPath.c_str(), nextTextName == nullptr);
        if (result == PublishResult::Published) {
            return;
        }
        if (result == PublishResult::Failed) {
            std::string detail = textPath + FailureDetail(textPath.c_str());
            EndWithMessage(texts::kWriteFailed, detail.c_str(), kExitFailed);
        }
        textPath = nextTextName();
        std::printf(texts::kTextMovedTo, textPath.c_str());
        std::fputs(HostPathLine(textPath).c_str(), stdout);
        std::fflush(stdout);
    }
}

void ConvertLogToText(const char* logPath, std::string& textPath, std::string (*nextTextName)()) {
    std::printf(texts::kConverting, logPath, textPath.c_str());
    std::fputs(HostPathLine(textPath).c_str(), stdout);
    std::fflush(stdout);

    ByteReader& log = logReader;
    static ByteWriter text;
    // Only a regular file is a log: a FIFO or a directory of that name is none.
    int64_t length = FileLength(logPath);
    if (length < 0 || !OpenByteReader(log, logPath)) {
        EndWithMessage(texts::kNoFile, logPath, kExitFailed);
    }
    // A named text replaces a file, never a directory or anything else of that name.
    if (nextTextName == nullptr && NameInUse(textPath.c_str()) &&
        FileLength(textPath.c_str()) < 0) {
        CloseByteReader(log);
        EndWithMessage(texts::kNoFile, textPath.c_str(), kExitFailed);
    }
    if (!CreateByteWriter(text, textPath.c_str())) {
        std::string detail = textPath + FailureDetail(textPath.c_str());
        CloseByteReader(log);
        EndWithMessage(texts::kNoFile, detail.c_str(), kExitFailed);
    }
    int64_t processed = 0;
    while (processed < length) {
        int64_t left = length - processed;
        int32_t limit = left < INT32_MAX ? static_cast<int32_t>(left) : INT32_MAX;
        processed += ConvertBufferedRun(log, text, limit);
        if (processed < length) {
            processed += ConvertOneStep(log, text, logPath, textPath.c_str());
        }
    }
    CloseByteReader(log);
    PublishText(text, textPath, nextTextName);
}

namespace {

constexpr size_t kExtensionLength = 4;
constexpr size_t kHostPathMax = 255; // a path buffer's room

// ".LOG" in any case at the end of name.
bool HasLogExtension(const std::string& name) {
    if (name.size() <= kExtensionLength) {
        return false;
    }
    std::string ext = name.substr(name.size() - kExtensionLength);
    for (char& c : ext) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return ext == ".LOG";
}

// A host path: an absolute one with a '/' ("/home/lab/x.log", "D:/logs/x.log").
bool IsHostPath(const std::string& name) {
    if (name.find('/') == std::string::npos) {
        return false;
    }
    bool drive = name.size() > 2 && std::isalpha(static_cast<unsigned char>(name[0])) &&
                 name[1] == ':' && (name[2] == '/' || name[2] == '\\');
    return name[0] == '/' || drive;
}

// A host path names the log itself, PATH.LOG or PATH; the text
// goes beside it, its extension in lower case when the log's is.
[[noreturn]] void ConvertHostLog(const std::string& name) {
    bool named = HasLogExtension(name);
    std::string stem = named ? name.substr(0, name.size() - kExtensionLength) : name;
    std::string logPath = named ? name : name + ".LOG";
    if (logPath.size() > kHostPathMax) {
        EndWithMessage(texts::kNoFile, logPath.substr(0, kHostPathMax).c_str(), kExitFailed);
    }
    bool lower = named && name.ends_with(".log");
    std::string textPath = stem + (lower ? ".txt" : ".TXT");
    ConvertLogToText(logPath.c_str(), textPath, nullptr);
    EndWithMessage(texts::kConversionDone, "", kExitSucceeded);
}

} // namespace

void ConvertNamedLog(const char* name) {
    std::string given = name;
    if (IsHostPath(given)) {
        ConvertHostLog(given);
    }
    // A relative name's directory part is inside the data directory, with '/'
    // as with '\'.
    std::replace(given.begin(), given.end(), '/', '\\');
    // PLIK.LOG names the log PLIK, unless PLIK.LOG.LOG is there: the name then
    // is the log's name without its extension, as every name is.
    if (HasLogExtension(given) && FileLength(BuildPath(kLogTemplate, given.c_str()).c_str()) < 0) {
        given.resize(given.size() - kExtensionLength);
    }
    name = given.c_str();
    std::string logPath = BuildPath(kLogTemplate, name);
    if (std::strlen(name) > kLogNameMax) {
        EndWithMessage(texts::kNoFile, logPath.c_str(), kExitFailed);
    }
    std::string textPath = BuildPath(kTextTemplate, name);
    ConvertLogToText(logPath.c_str(), textPath, nullptr);
    EndWithMessage(texts::kConversionDone, "", kExitSucceeded);
}

} // namespace nuv::dos
