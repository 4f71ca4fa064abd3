/*
 * Turns the first argument into an action: with none, the process is handed to the sibling window
 * program; a known word runs its command; everything else ends with the usage text on stderr and
 * status 2. A command receives argc - 2 and argv + 2, so its args[0] is the first word after its
 * own name. The parsing helpers keep no state and answer through return values and reference
 * parameters.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/export_command.h"
#include "app/ports_command.h"
#include "app/receive_command.h"
#include "app/station_command.h"
#include "common/text.h"
#include "platform/fs/module.h"
#include "records/transfer_vocabulary.h"

namespace nuv {
namespace {

constexpr char kWindowProgram[] = "kv318com-window";
constexpr int kNoWindow = 2; // as the window program's status without a display

const char kUsage[] =
    "usage: kv318com                  open the desktop window\n"
    "       kv318com receive TYPE [--save] [--idle-stop SECONDS]\n"
    "                                 receive one transmission without a window\n"
    "                                 (TYPE: kv318, kv146 or ardo; see kv318com receive --help)\n"
    "       kv318com export FILE... [--out DIR]\n"
    "                                 an Ardo log as CSV, a text file as UTF-8, into\n"
    "                                 the data directory's export folder\n"
    "       kv318com ports            list COM1 to COM9 as this PC resolves them\n"
    "       kv318com --help | --version\n";

bool isHelp(const char* word) {
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

// A return from ExecSiblingProgram means the window program did not take over, so the string it
// gives back is printed as the reason.
int openWindow(char** argv) {
    std::string why = ExecSiblingProgram(kWindowProgram, argv);
    std::fprintf(stderr,
                 "kv318com: the desktop window cannot start (%s); 'kv318com receive TYPE' "
                 "runs a reception without one\n",
                 why.c_str());
    return kNoWindow;
}

} // namespace

// Looks up in two steps, word to type code and then code to row, so the result follows the order
// of kTransferTypes and not that of kNames. A type without a row there also gives -1.
int TransferTypeRowNamed(std::string_view word) {
    struct Name {
        const char* word;
        uint16_t type;
    };
    constexpr Name kNames[] = {{"kv318", kTypeKv318}, {"kv146", kTypeKv146}, {"ardo", kTypeArdo}};
    for (const Name& name : kNames) {
        if (!EqualIgnoringCase(word, name.word))
            continue;
        for (int row = 0; row < kTransferTypeRows; ++row) {
            if (kTransferTypes[row].type == name.type)
                return row;
        }
    }
    return -1;
}

std::string ParseIdleStopSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    // Refuses text without a number, trailing characters ("5s" stops at the s) and values above
    // 1e6. Writing !(seconds > 0) instead of seconds <= 0 also catches NaN. The parameter seconds
    // is overwritten even when the text is refused.
    if (end == text.c_str() || *end != '\0' || !(seconds > 0) || seconds > 1e6)
        return "--idle-stop wants seconds > 0, got '" + text + "'";
    return "";
}

bool TakeOptionValue(std::string_view name, int argc, const char* const* args, int& i,
                     std::string& value) {
    std::string_view word = args[i];
    if (word == name) {
        // Moves i onto the value, so the caller's own increment then passes it. As the last word
        // the option still counts as found, with an empty value that the caller must check.
        value = i + 1 < argc ? args[++i] : "";
        return true;
    }
    // For name "--out" and word "--out=dir", word[5] is '=' and the value starts at index 6. The
    // length test keeps that index inside the word, and the '=' test keeps "--outer" from
    // matching.
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
        value = std::string(word.substr(name.size() + 1));
        return true;
    }
    return false;
}

int RunKv318com(int argc, char** argv) {
    if (argc < 2)
        return openWindow(argv);
    const char* word = argv[1];
    if (std::strcmp(word, "receive") == 0)
        return RunReceiveCommand(argc - 2, argv + 2);
    if (std::strcmp(word, "export") == 0)
        return RunExportCommand(argc - 2, argv + 2);
    if (std::strcmp(word, "station") == 0)
        return RunStation(argc - 2, argv + 2);
    if (std::strcmp(word, "ports") == 0)
        return RunPortsCommand(argc - 2, argv + 2);
    if (isHelp(word)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(word, "--version") == 0) {
        std::printf("kv318com %s\n", NUV_VERSION);
        return 0;
    }
    std::fprintf(stderr, "kv318com: unknown %s '%s'\n", word[0] == '-' ? "option" : "command",
                 word);
    std::fputs(kUsage, stderr);
    return kExitUsageError;
}

} // namespace nuv
