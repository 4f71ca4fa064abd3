// The running program's file and its sibling programs on Windows.
#include <string>

#include "platform/fs/module.h"
#include "platform/text/wide.h"

#include <windows.h>
// The program's own name for the wide call (the Windows headers make it a macro).
#undef GetModuleFileName

namespace nuv {

std::string GetModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size())
            return Narrow(std::wstring_view(path.data(), n));
        path.resize(path.size() * 2);
    }
}

// Windows has no exec: the sibling runs as a child with this console, and this
// process ends with its exit status.
std::string ExecSiblingProgram(const char* name, char* const* argv) {
    std::string self = GetModuleFileName();
    size_t slash = self.find_last_of("\\/");
    if (slash == std::string::npos)
        return std::string(name) + ": the running program's own directory is unknown";
    std::string path = self.substr(0, slash + 1) + name + ".exe";
    std::wstring command = QuotedArgument(Wide(path));
    for (char* const* arg = argv + 1; *arg != nullptr; ++arg)
        command += L" " + QuotedArgument(Wide(*arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Wide(path).c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process))
        return path + ": " + SystemMessage(GetLastError());
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    ExitProcess(status);
}

} // namespace nuv
