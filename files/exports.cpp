/*
 * Turns a stored file into a copy for other tools. ExportTextFile runs the whole path: it resolves
 * the name, reads the file into memory, converts the text and hands it to PublishExport, which
 * writes a temporary and then puts it under the export's name. ReadStoredFile and PublishExport
 * handle plain bytes, so another export can put its own conversion between them. Failures come
 * back as text that starts with a host path.
 */
#include "files/exports.h"

#include <cstdint>

#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish.h"
#include "platform/text/cp1250.h"
#include "platform/text/system_reason.h"

namespace nuv {
namespace {

constexpr char kTextSuffix[] = ".utf8.txt";
// Text files are the printer text of one transmission: at most the transfer
// buffer, so far less than this.
constexpr size_t kTextLimit = 64u * 1024 * 1024;

std::string failure(const std::string& path, const std::string& reason) {
    return path + ": " + reason;
}

bool hasDirectory(const std::string& name) {
    // A drive letter without any slash is enough, so such a name gets no data directory put in
    // front.
    return name.find_first_of("/\\") != std::string::npos || HasDriveLetter(name);
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string StoredFileName(const std::string& name) {
    return hasDirectory(name) ? name : std::string("c:\\nuv\\") + name;
}

bool ReadStoredFile(const std::string& name, size_t limit, std::string& bytes,
                    std::string& problem) {
    std::string path = HostPath(name);
    int64_t size = FileSizeOf(name.c_str());
    if (size < 0) {
        problem = failure(path, LastFileErrorReason());
        return false;
    }
    // Negative sizes have returned above, so the cast keeps the value; a size equal to limit
    // passes.
    if (static_cast<uint64_t>(size) > limit) {
        problem =
            failure(path, std::to_string(size) +
                              InMessageLanguage(" bytes, more than the ", "\u00A0B, więcej niż ") +
                              std::to_string(limit) +
                              InMessageLanguage(" that such a file holds",
                                                "\u00A0B, które mieści taki plik"));
        return false;
    }
    HFILE file = _lopen(name.c_str(), READ);
    if (file == HFILE_ERROR) {
        problem = failure(path, LastFileErrorReason());
        return false;
    }
    // One byte more than the size: a file that grew meanwhile is not taken whole.
    bytes.resize(static_cast<size_t>(size) + 1);
    int32_t got = _hread(file, bytes.data(), static_cast<int32_t>(bytes.size()));
    // Taken before _lclose, which could replace the last error.
    std::string reason = got < 0 ? LastFileErrorReason() : "";
    _lclose(file);
    // For a size of 100 the read asks for 101 bytes: getting 101 means the file grew, fewer than
    // 100 that it shrank, and both are refused.
    if (got != size) {
        problem = failure(path, got < 0 ? reason
                                        : InMessageLanguage("the file changed while it was read",
                                                            "plik zmienił się w czasie odczytu"));
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    return true;
}

std::string ExportNameOf(const std::string& storedName, std::string_view suffix) {
    std::string name = baseName(HostPath(storedName));
    size_t dot = name.rfind('.');
    // Cuts the last extension only, so A.B.TXT leaves A.B; a name whose only dot comes first stays
    // whole.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name + std::string(suffix);
}

ExportResult PublishExport(const std::string& bytes, const std::string& fileName,
                           const std::string& outDir) {
    ExportResult result;
    std::string dir = outDir.empty() ? std::string(kExportFolder) : outDir;
    // The export folder is a DOS name, while outDir is a host path and needs the host's way of
    // joining.
    std::string name = outDir.empty() ? dir + "\\" + fileName : JoinHostPath(dir, fileName);
    result.path = HostPath(name);
    if (outDir.empty() && !MakeFolder(dir.c_str())) {
        result.problem = failure(HostPath(dir), LastFileErrorReason());
        return result;
    }
    HFILE file = CreateTemporaryFor(name.c_str());
    if (file == HFILE_ERROR) {
        result.problem = failure(result.path, LastFileErrorReason());
        return result;
    }
    // Empty bytes skip the write and are published as an empty file. The reason is read before
    // DiscardTemporary can change it.
    if (!bytes.empty() && _hwrite(file, bytes.data(), static_cast<int32_t>(bytes.size())) !=
                              static_cast<int32_t>(bytes.size())) {
        result.problem = failure(result.path, LastFileErrorReason());
        DiscardTemporary(file);
        return result;
    }
    if (PublishTemporary(file, name.c_str(), true) != PublishResult::Published) {
        result.problem = failure(result.path, LastFileErrorReason());
        return result;
    }
    result.ok = true;
    return result;
}

std::string TextForToday(std::string_view cp1250) {
    std::string out;
    // A quarter is added for letters that need several bytes in UTF-8: 4000 bytes reserve 5000,
    // and out can still grow beyond that.
    out.reserve(cp1250.size() + cp1250.size() / 4);
    for (size_t i = 0; i < cp1250.size(); ++i) {
        uint8_t byte = static_cast<uint8_t>(cp1250[i]);
        // Drops only the CR directly before an LF: CR CR LF becomes CR LF, and a CR as the last
        // byte stays.
        if (byte == '\r' && i + 1 < cp1250.size() && cp1250[i + 1] == '\n')
            continue; // the LF that follows ends the line
        char32_t cp = Cp1250ToCodePoint(byte);
        // Byte 0x81, for example, becomes U+0081, written as C2 81.
        AppendUtf8(out, cp == 0xFFFD ? static_cast<char32_t>(byte) : cp);
    }
    return out;
}

ExportResult ExportTextFile(const std::string& name, const std::string& outDir) {
    std::string stored = StoredFileName(name);
    std::string bytes;
    ExportResult result;
    if (!ReadStoredFile(stored, kTextLimit, bytes, result.problem))
        return result;
    return PublishExport(TextForToday(bytes), ExportNameOf(stored, kTextSuffix), outDir);
}

} // namespace nuv
