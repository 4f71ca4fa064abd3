// Starting other programs on Windows: CreateProcess with a command line quoted
// as the started program reads it back; the Explorer opens a file with the
// application the user chose for its kind.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/events/reactor.h"
#include "platform/text/wide.h"
#include "platform/ui/process.h"

namespace nuv::ui {
namespace {

struct Watched {
    HANDLE process = nullptr;
    events::WatchId watch = -1;
    bool ended = false; // by EndProgram
};
std::map<ProgramId, Watched> watched;
ProgramId nextId = 0;

std::wstring commandLine(const std::vector<std::string>& words) {
    std::wstring command;
    for (const std::string& word : words)
        command += (command.empty() ? L"" : L" ") + QuotedArgument(Wide(word));
    return command;
}

void ended(ProgramId id, const std::function<void(int)>& onEnd) {
    auto it = watched.find(id);
    if (it == watched.end())
        return;
    DWORD code = 0;
    bool known = GetExitCodeProcess(it->second.process, &code) && !it->second.ended;
    events::UnwatchFd(it->second.watch);
    CloseHandle(it->second.process);
    watched.erase(it);
    onEnd(known ? static_cast<int>(code) : -1);
}

HANDLE inheritable(const std::wstring& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ProgramId StartWatchedProgram(const std::vector<std::string>& words, const std::string& outputPath,
                              std::function<void(int status)> onEnd, std::string& reason) {
    if (words.empty()) {
        reason = "no program named";
        return -1;
    }
    HANDLE input = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output = inheritable(Wide(outputPath), GENERIC_WRITE, CREATE_ALWAYS);
    std::wstring command = commandLine(words);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    bool started = input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
                   CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &startup, &process);
    DWORD error = GetLastError();
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    if (!started) {
        reason = SystemMessage(error);
        return -1;
    }
    CloseHandle(process.hThread);
    ProgramId id = nextId++;
    // A process handle is signalled once it has ended: the watch goes at once.
    events::WatchId watch = events::WatchFd(reinterpret_cast<events::Waitable>(process.hProcess),
                                            [id, onEnd = std::move(onEnd)] { ended(id, onEnd); });
    watched[id] = Watched{process.hProcess, watch, false};
    return id;
}

void EndProgram(ProgramId id) {
    auto it = watched.find(id);
    if (it == watched.end())
        return;
    it->second.ended = true;
    TerminateProcess(it->second.process, 1);
}

namespace detail {

bool StartProgram(const std::vector<std::string>& words, const std::string& directory) {
    if (words.empty())
        return false;
    std::wstring command;
    for (const std::string& word : words)
        command += (command.empty() ? L"" : L" ") + QuotedArgument(Wide(word));
    std::wstring dir = Wide(directory);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &startup, &process))
        return false;
    // The program runs on by itself; Windows keeps no zombie to reap.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::vector<std::string> DefaultOpener(const std::string& file) {
    if (!ProgramInstalled("explorer"))
        return {};
    return {"explorer", file};
}

} // namespace detail

// Found as CreateProcess finds it: a path as it is, a bare name along the
// search path, with ".exe" added when it has no extension.
bool ProgramInstalled(std::string_view program) {
    if (program.empty())
        return false;
    wchar_t found[MAX_PATH];
    std::wstring name = Wide(program);
    DWORD n = SearchPathW(nullptr, name.c_str(), L".exe", MAX_PATH, found, nullptr);
    return n > 0 && n < MAX_PATH && (GetFileAttributesW(found) & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace nuv::ui
