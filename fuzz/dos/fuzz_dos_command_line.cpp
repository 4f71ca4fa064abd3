// kv318dos's command line and environment, any number of words of any bytes:
// the run ends with one of the documented outcomes, the one a model made here
// gives for the first argument (/1../4 a transmission through that port, none
// through COM2, /? and /h the usage with status 1, --help and -h with status 0,
// a word that looks like an option the usage with status 2 naming it, any
// other word the conversion of that log), after the banner and, when an
// environment entry holds "windir=", the warning. The keyboard is empty, so a
// transmission ends at its question, as the user's "no".
//
// Input: the program's path, the arguments, an empty word, the environment's
// entries, all separated by NUL bytes.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dos_program.h"
#include "dos/dos_texts.h"
#include "fuzz/dos/dos_run_harness.h"

using namespace nuv;

namespace {

std::string lower(std::string word) {
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

struct Expected {
    int exitCode = 0;
    std::string mustHold;                  // a text the output holds
    std::vector<const char*> closingFirst; // the closing message's first text; none after the usage
};

Expected modelOf(const std::vector<std::string>& args) {
    auto transmission = [](int port) {
        char prompt[64];
        std::snprintf(prompt, sizeof prompt, dos::texts::kPrompt, port);
        return Expected{dos::kExitAbandoned, prompt, {dos::texts::kUserBreak}};
    };
    if (args.size() < 2)
        return transmission(2);
    const std::string& word = args[1];
    const std::string low = lower(word);
    if (low.size() == 2 && low[0] == '/' && low[1] >= '1' && low[1] <= '4')
        return transmission(low[1] - '0');
    const std::string usage = std::string("\n") + dos::texts::kUsageTitle + "\n\nuzycie: ";
    if (low == "/?" || low == "/h")
        return {dos::kExitAfterUsage, usage, {}};
    if (low == "--help" || word == "-h")
        return {dos::kExitHelp, usage, {}};
    const bool namesLog = low.size() > 4 && low.ends_with(".log");
    if (word.starts_with("-") ||
        (word.starts_with("/") && word.find('/', 1) == std::string::npos && !namesLog))
        return {dos::kExitUsageError,
                std::string("\n") + dos::texts::kUnknownOption + word + "\n\nuzycie: ",
                {}};
    // The data directory is empty: there is no such log.
    return {dos::kExitFailed, dos::texts::kBanner, {dos::texts::kNoFile, dos::texts::kReadFailed}};
}

// A word that may name a file of the host outside the fuzzer's directories.
bool mayNameAHostFile(const std::string& word) {
    if (word.find("..") != std::string::npos)
        return true;
    if (word.find('/') == std::string::npos)
        return false;
    std::error_code ignored;
    for (const std::string& name : {word, word + ".LOG", word + ".log"}) {
        if (std::filesystem::symlink_status(name, ignored).type() !=
            std::filesystem::file_type::not_found)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (fuzzing::DosFuzzDataDir(), true);
    (void)ready;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    if (size > 0) {
        std::vector<std::string>* into = &args;
        into->emplace_back();
        for (size_t i = 0; i < size; ++i) {
            if (data[i] != '\0') {
                into->back() += static_cast<char>(data[i]);
            } else if (into == &args && !args.empty() && args.back().empty()) {
                args.pop_back();
                into = &environment;
                into->emplace_back();
            } else {
                into->emplace_back();
            }
        }
    }
    if (args.size() >= 2 && mayNameAHostFile(args[1]))
        return 0;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    bool windows = false;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
        windows = windows || entry.find(dos::texts::kWindowsMarker) != std::string::npos;
    }
    envp.push_back(nullptr);

    fuzzing::ClearDosFuzzDirs();
    fuzzing::DosRunOutcome run = fuzzing::RunDosPiece(
        "", [&] { dos::RunDosProgram(static_cast<int>(args.size()), argv.data(), envp.data()); });
    const Expected want = modelOf(args);
    if (!run.ended || run.exitCode != want.exitCode)
        fuzzing::FuzzFailure("one of the documented outcomes, the one for these words", run);
    if (!run.output.starts_with(std::string("\n\n") + dos::texts::kBanner + "\n\n\n"))
        fuzzing::FuzzFailure("the banner first", run);
    if ((run.output.find(dos::texts::kWindowsWarning) != std::string::npos) != windows)
        fuzzing::FuzzFailure("the warning exactly when an entry holds \"windir=\"", run);
    if (run.output.find(want.mustHold) == std::string::npos)
        fuzzing::FuzzFailure("the text of this outcome", run);
    if (!want.closingFirst.empty()) {
        bool closed = false;
        for (const char* first : want.closingFirst)
            closed = closed || fuzzing::EndsWithClosing(run.output, {first});
        if (!closed)
            fuzzing::FuzzFailure("the closing message of this outcome", run);
    } else if (!run.output.ends_with(std::string(std::end(dos::texts::kUsageLines)[-1]) + "\n")) {
        fuzzing::FuzzFailure("the usage ends the run without a closing message", run);
    }
    std::error_code ignored;
    if (!std::filesystem::is_empty(fuzzing::DosFuzzDataDir(), ignored))
        fuzzing::FuzzFailure("nothing here writes a file", run);
    return 0;
}
