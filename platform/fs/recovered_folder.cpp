/*
 * Stores a received stream as a file of its own in a folder below the data directory, and finds
 * out whether the data directory already holds the same bytes. KeepInRecoveredFolder makes the
 * folder, builds a name from the stream's start time and words, looks for a free suffix, then
 * writes a temporary and publishes it without replacing anything. The handle of that temporary
 * stays with it from creation until it is published or discarded. DataFileHolding only reads: it
 * narrows the directory by name and size before it compares contents.
 */
#include "platform/fs/recovered_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/fs/files.h"
#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish.h"
#include "platform/text/system_reason.h"

namespace nuv {

namespace {

constexpr char kDataDosName[] = "c:\\nuv\\";
// Must lead to the same place as kRecoveredFolderName: MakeFolder creates the directory by its
// host path, while the files in it are opened through this DOS name.
constexpr char kFolderDosName[] = "c:\\nuv\\recovered\\";
constexpr char kExtension[] = ".LOG";
constexpr int kMostSuffixes = 999;

// Only letters and digits of a word go into a name: a port or kind never makes a
// path of its own.
std::string NameWord(const std::string& word) {
    // Dropping separators and dots also keeps the underscores between the parts unambiguous:
    // "COM-1" becomes "COM1", and a word with nothing left becomes "unknown" rather than an empty
    // part.
    std::string out;
    for (char c : word) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out.empty() ? "unknown" : out;
}

std::string StartText(int64_t startTime) {
    std::time_t when = static_cast<std::time_t>(startTime);
    std::tm parts{};
    // Stays as it is when the local time cannot be had, so the name keeps its shape. Either text
    // is 19 characters and fits with its terminator.
    char text[32] = "0000-00-00_00-00-00";
    if (host::LocalTime(when, parts)) {
        std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &parts);
    }
    return text;
}

std::string DosNameWithSuffix(const std::string& name, int suffix) {
    // Relies on name ending in kExtension, as KeptStreamName's result does. Suffixes below 2 give
    // the plain name; 2 turns "x_COM1.LOG" into "x_COM1-2.LOG".
    std::string stem = name.substr(0, name.size() - (sizeof kExtension - 1));
    std::string numbered = suffix < 2 ? name : stem + "-" + std::to_string(suffix) + kExtension;
    return kFolderDosName + numbered;
}

bool MakeFolder(std::string& reason) {
    std::string folder = RecoveredFolder();
    if (host::IsDirectory(folder) || host::MakeDirectory(folder)) {
        return true;
    }
    reason = folder + ": " + SystemReason(errno);
    return false;
}

} // namespace

std::string RecoveredFolder() {
    return fs_detail::JoinPath(DataDirectory(), kRecoveredFolderName);
}

std::string KeptStreamName(const KeptStream& stream) {
    return StartText(stream.startTime) + "_" + NameWord(stream.program) + "_" +
           NameWord(stream.kind) + "_" + NameWord(stream.port) + kExtension;
}

namespace {

// A DOS name of eight and three plain characters: the numbered files have such names.
bool IsShortName(const std::string& name) {
    // The split is at the first dot, so a second dot falls into the extension and fails the plain
    // test. A temporary's name begins with a dot and fails through its empty stem.
    size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto plain = [](const std::string& part) {
        return std::all_of(part.begin(), part.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    };
    return !stem.empty() && stem.size() <= 8 && extension.size() <= 3 && plain(stem) &&
           plain(extension);
}

bool HoldsExactly(const std::string& dosName, const uint8_t* bytes, size_t count) {
    HFILE file = _lopen(dosName.c_str(), READ);
    if (file == HFILE_ERROR) {
        return false;
    }
    // One byte more than expected is asked for, so a file that has grown since its size was taken
    // gives a different count and does not match.
    std::vector<uint8_t> content(count + 1);
    int32_t got = count > 0 ? _hread(file, content.data(), static_cast<int32_t>(count + 1)) : 0;
    _lclose(file);
    return got == static_cast<int32_t>(count) && std::equal(bytes, bytes + count, content.begin());
}

} // namespace

std::string DataFileHolding(const uint8_t* bytes, size_t count) {
    // Without this an empty stream would match any empty file with a short name.
    if (count == 0) {
        return "";
    }
    for (const std::string& name : host::ListDirectory(DataDirectory())) {
        std::string dosName = kDataDosName + name;
        if (IsShortName(name) && FileSizeOf(dosName.c_str()) == static_cast<int64_t>(count) &&
            HoldsExactly(dosName, bytes, count)) {
            return HostPath(dosName);
        }
    }
    return "";
}

bool KeepInRecoveredFolder(const KeptStream& stream, std::string& hostPath, std::string& reason) {
    if (!MakeFolder(reason)) {
        return false;
    }
    std::string name = KeptStreamName(stream);
    int suffix = 1;
    std::string dosName = DosNameWithSuffix(name, suffix);
    // This test only saves attempts: a name free here can be taken before publication, so
    // PublishTemporary has the last word.
    while (NameInUse(dosName.c_str()) && suffix < kMostSuffixes) {
        dosName = DosNameWithSuffix(name, ++suffix);
    }
    HFILE file = CreateTemporaryFor(dosName.c_str());
    if (file == HFILE_ERROR) {
        reason = HostPath(dosName) + ": " + LastFileErrorReason();
        return false;
    }
    auto count = static_cast<int32_t>(stream.count);
    if (count > 0 && _hwrite(file, stream.bytes, count) != count) {
        reason = HostPath(dosName) + ": " + LastFileErrorReason();
        DiscardTemporary(file);
        return false;
    }
    // NameTaken leaves the handle open with its contents, so the bytes are written once and only
    // the name changes from turn to turn.
    for (;;) {
        PublishResult result = PublishTemporary(file, dosName.c_str());
        if (result == PublishResult::Published) {
            hostPath = HostPath(dosName);
            return true;
        }
        if (result == PublishResult::Failed || suffix >= kMostSuffixes) {
            reason = HostPath(dosName) + ": " + LastFileErrorReason();
            // After Failed the handle is already closed and must not be used again; after
            // NameTaken it is still this function's to discard.
            if (result != PublishResult::Failed) {
                DiscardTemporary(file);
            }
            return false;
        }
        dosName = DosNameWithSuffix(name, ++suffix); // another program took the name meanwhile
    }
}

} // namespace nuv
