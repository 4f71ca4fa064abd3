#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/export_command.h"
#include "app/ports_command.h"
#include "app/receive_command.h"
#include "platform/fs/module.h"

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

int openWindow(char** argv) {
    std::string why = ExecSiblingProgram(kWindowProgram, argv);
    std::fprintf(stderr,
                 "kv318com: the desktop window cannot start (%s); 'kv318com receive TYPE' "
                 "runs a reception without one\n",
                 why.c_str());
    return kNoWindow;
}

} // namespace

int RunKv318com(int argc, char** argv) {
    if (argc < 2)
        return openWindow(argv);
    const char* word = argv[1];
    if (std::strcmp(word, "receive") == 0)
        return RunReceiveCommand(argc - 2, argv + 2);
    if (std::strcmp(word, "export") == 0)
        return RunExportCommand(argc - 2, argv + 2);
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
