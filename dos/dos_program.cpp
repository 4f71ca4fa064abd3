#include "dos/dos_program.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos_texts.h"
#include "dos/end_program.h"
#include "dos/log_to_text.h"
#include "dos/reception_row.h"
#include "dos/transmission.h"
#include "platform/console/console.h"
#include "platform/events/reactor.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"

namespace nuv::dos {

namespace {

// The program name buffer holds 99 characters.
constexpr size_t kProgramNameMax = 99;

// The program's own path, kept from the start for the usage text.
const char* programPath = "";

enum class Action { Transmit, Usage };

struct Option {
    const char* text;
    Action action;
    int16_t portIndex;
};

constexpr Option kOptions[] = {
    {"/1", Action::Transmit, 0}, {"/2", Action::Transmit, 1}, {"/3", Action::Transmit, 2},
    {"/4", Action::Transmit, 3}, {"/?", Action::Usage, 0},    {"/h", Action::Usage, 0},
};

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

const Option* FindOption(const char* argument) {
    for (const Option& option : kOptions) {
        if (EqualIgnoringCase(argument, option.text)) {
            return &option;
        }
    }
    return nullptr;
}

// The name after the last directory separator or drive colon, without the first
// ".EXE" (case-sensitive, as the DOS loader writes it). The host's '/' counts
// as a separator too, since that is how the program is started here.
std::string ProgramName(const char* path) {
    std::string name = path;
    size_t cut = name.find_last_of("\\:/");
    if (cut != std::string::npos) {
        name.erase(0, cut + 1);
    }
    size_t extension = name.find(".EXE");
    if (extension != std::string::npos) {
        name.erase(extension, 4);
    }
    if (name.size() > kProgramNameMax) {
        name.resize(kProgramNameMax);
    }
    return name;
}

bool EndsInLogExtension(const std::string& name) {
    return name.size() > 4 && EqualIgnoringCase(name.c_str() + name.size() - 4, ".LOG");
}

// Words that look like options but are none: "-x", "--foo", "/5". A word that
// begins with '/' is a host path when it holds another '/' or names a .log.
bool LooksLikeAnOption(const char* argument) {
    std::string word = argument;
    if (word.starts_with("-"))
        return true;
    return word.starts_with("/") && word.find('/', 1) == std::string::npos &&
           !EndsInLogExtension(word);
}

// The warning is for a DOS program in a Windows DOS box. The native Windows
// program is none, and every Windows sets windir.
bool RunsInsideWindows(char** envp) {
#ifdef _WIN32
    (void)envp;
#else
    for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strstr(*entry, texts::kWindowsMarker) != nullptr) {
            return true;
        }
    }
#endif
    return false;
}

} // namespace

void ShowBanner(char** envp) {
    ConsoleClearScreen();
    std::printf("\n\n%s\n\n\n", texts::kBanner);
    if (RunsInsideWindows(envp)) {
        std::fputs(texts::kWindowsWarning, stdout);
    }
    std::fflush(stdout);
}

void ShowUsage(const char* first, const char* second) {
    ShowUsageAndEnd(first, second, kExitAfterUsage);
}

void ShowUsageAndEnd(const char* first, const char* second, int exitCode) {
    std::printf(texts::kUsageHead, first, second, ProgramName(programPath).c_str());
    for (const char* line : texts::kUsageLines) {
        std::printf("%s\n", line);
    }
    std::fflush(stdout);
    EndProgram(exitCode);
}

void EndWithMessage(const char* first, const char* second, int exitCode) {
    FinishReceptionRow(exitCode, false); // a transmission's text that could not be written
    std::printf(texts::kClosing, first, second);
    std::fflush(stdout);
    EndProgram(exitCode);
}

int64_t FileLength(const char* path) {
    return FileSizeOf(path);
}

std::string FailureDetail(const char* path) {
    return "\n" + HostPath(path) + ": " + LastFileErrorReason();
}

std::string HostPathLine(const std::string& name) {
#ifdef _WIN32
    (void)name;
    return "";
#else
    std::string host = HostPath(name);
    return host == name ? "" : "\n" + host;
#endif
}

void RunDosProgram(int argc, char** argv, char** envp) {
    // A reader that has gone (| head) ends the printing, not the run and its files.
    events::IgnoreBrokenPipe();
    programPath = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
    ShowBanner(envp);
    const Option* option = argc < 2 ? nullptr : FindOption(argv[1]);
    // Words that ask for the usage, or are no option, show it and do nothing else.
    if (option == nullptr && argc >= 2 &&
        (EqualIgnoringCase(argv[1], "--help") || std::strcmp(argv[1], "-h") == 0)) {
        ShowUsageAndEnd(texts::kUsageTitle, "", kExitHelp);
    }
    if (option == nullptr && argc >= 2 && LooksLikeAnOption(argv[1])) {
        ShowUsageAndEnd(texts::kUnknownOption, argv[1], kExitUsageError);
    }
    if (option == nullptr || option->action != Action::Usage) {
        RecoverDosJournals();
    }
    if (argc < 2) {
        RunTransmission(kNoPortGiven);
    }
    if (option == nullptr) {
        ConvertNamedLog(argv[1]);
    }
    if (option->action == Action::Usage) {
        ShowUsage(texts::kUsageTitle, "");
    }
    RunTransmission(option->portIndex);
}

} // namespace nuv::dos
