/*
 * Checks all arguments first and exports afterwards, so a wrong word anywhere means that no file
 * is written. The extension alone decides, through kindOf, whether a name is accepted and which
 * exporter gets it. One failed file does not stop the ones after it.
 */
#include "app/export_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/exports.h"
#include "viewer/channel_export.h"

namespace nuv {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: kv318com export FILE... [--out DIR]\n"
    "  Writes a copy of each stored file for other tools into the data directory's\n"
    "  export folder (or into DIR), replacing an earlier export of the same file:\n"
    "    ARDO###W.LOG  the Ardo channels as CSV, ARDO###W.csv: a header row, the\n"
    "                  sample index, VOL, CO2, O2 and EKG as signed values\n"
    "    MINI###W.TXT  the text in UTF-8 with LF line ends, MINI###W.utf8.txt\n"
    "  A FILE without a directory lies in the data directory. The stored files\n"
    "  themselves stay as they are.\n";

enum class Kind { ArdoLog, Text, Unknown };

// Takes what follows the last dot, in lower case: "ARDO001W.LOG" gives "log", and a name without a
// dot gives an empty extension and so Unknown. The conversion covers A to Z alone and does not
// depend on the locale.
Kind kindOf(const std::string& name) {
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "log")
        return Kind::ArdoLog;
    if (ext == "txt")
        return Kind::Text;
    return Kind::Unknown;
}

int usageError(const std::string& why) {
    std::fprintf(stderr, "kv318com export: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
}

} // namespace

// The output directory applies to all files wherever --out stands among them; if it is given
// twice, the last one counts. An empty outDir is passed on when the option is absent.
int RunExportCommand(int argc, const char* const* args) {
    std::vector<std::string> files;
    std::string outDir;
    for (int i = 0; i < argc; ++i) {
        std::string word = args[i];
        if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (word == "--out" && i + 1 < argc) {
            outDir = args[++i];
        } else if (word.rfind("--out=", 0) == 0 && word.size() > 6) {
            outDir = word.substr(6);
        } else if (word.rfind("--out", 0) == 0 || (word.size() > 1 && word[0] == '-')) {
            // Reached by "--out" as the last word and by "--out=" with nothing after it, which the
            // two branches above let through. A lone "-" is not taken as an option here; kindOf
            // refuses it next.
            return usageError(word.rfind("--out", 0) == 0 ? "--out needs a directory"
                                                          : "unknown option '" + word + "'");
        } else if (kindOf(word) == Kind::Unknown) {
            return usageError("'" + word + "' is neither a log (.LOG) nor a text file (.TXT)");
        } else {
            files.push_back(word);
        }
    }
    if (files.empty())
        return usageError("no file named");
    int status = 0;
    for (const std::string& file : files) {
        ExportResult r = kindOf(file) == Kind::ArdoLog ? ExportArdoLog(file, outDir)
                                                       : ExportTextFile(file, outDir);
        if (r.ok) {
            std::printf("exported: %s\n", r.path.c_str());
        } else {
            std::fprintf(stderr, "kv318com export: %s\n", r.problem.c_str());
            // Stays set for the rest of the loop, so a later success does not hide an earlier
            // failure.
            status = kExitFailed;
        }
    }
    return status;
}

} // namespace nuv
