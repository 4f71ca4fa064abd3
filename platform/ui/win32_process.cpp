// Starting other programs on Windows: CreateProcess with a command line quoted
// as the started program reads it back; the Explorer opens a file with the
// application the user chose for its kind.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/text/wide.h"
#include "platform/ui/process.h"

namespace nuv::ui {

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
