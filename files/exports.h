// Copies of stored files for today's tools, in the data directory's export folder.
//
// The numbered files stay as they are (code page 1250, CR LF, raw logs): the
// analysers' software and the laboratory's other tools read them so. An export
// is a copy beside them, in c:\nuv\export\, where no program takes it for an
// examination: an Ardo log as CSV (viewer/channel_export.h), a text file as
// UTF-8 with LF line ends. Exporting a file again replaces its earlier export
// in one step; a reader sees the old copy or the new one, never a part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuv {

// The folder below the data directory, as the program names it.
inline constexpr char kExportFolder[] = "c:\\nuv\\export";

struct ExportResult {
    bool ok = false;
    std::string path;    // the host path of the export (also when it failed)
    std::string problem; // why it failed: the host path and the system's reason
};

// The stored file a name stands for: a name without a directory (ARDO000W.LOG)
// lies in the data directory; a DOS name or a host path is taken as it is.
std::string StoredFileName(const std::string& name);

// Reads the whole stored file, at most limit bytes; false with the reason in
// problem when it cannot be read or is larger.
bool ReadStoredFile(const std::string& name, size_t limit, std::string& bytes,
                    std::string& problem);

// The name of the export of a stored file: its own name without the extension,
// then suffix (".csv").
std::string ExportNameOf(const std::string& storedName, std::string_view suffix);

// Writes bytes as fileName into outDir (a host path; empty: the export folder,
// created when missing), replacing an earlier export of that name in one step.
ExportResult PublishExport(const std::string& bytes, const std::string& fileName,
                           const std::string& outDir);

// A text file's bytes (code page 1250, CR LF) as UTF-8 with LF line ends. A CR
// that no LF follows stays; the five bytes that code page 1250 leaves unused
// become the code points of the same number, so no byte is lost.
std::string TextForToday(std::string_view cp1250);

// kv318com export MINI###W.TXT: the UTF-8 copy, named MINI###W.utf8.txt.
ExportResult ExportTextFile(const std::string& name, const std::string& outDir);

} // namespace nuv
