// Texts of the Windows calls: error messages and command lines.
#include <windows.h>

#include <cerrno>

#include "platform/text/system_reason.h"
#include "platform/text/wide.h"

namespace nuv {

// Turns a system error code into one-line text, and a program argument into its quoted
// command-line form; the two functions share no state.
std::string SystemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        n > 0 ? Narrow(std::wstring_view(text, n)) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

namespace {

// The Windows codes that stand for a reason of the table.
int ErrnoOfCode(unsigned long code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
        return EIO;
    default:
        return 0;
    }
}

bool IsDeviceGone(unsigned long code) {
    return code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_DEV_NOT_EXIST ||
           code == ERROR_DEVICE_REMOVED || code == ERROR_OPERATION_ABORTED;
}

} // namespace

std::string WindowsReason(unsigned long code, Language language) {
    if (language == Language::Polish) {
        if (int errorNumber = ErrnoOfCode(code); errorNumber != 0)
            return SystemReason(errorNumber, language);
        if (IsDeviceGone(code))
            return DeviceGoneReason(language);
    }
    return Cp1250ToUtf8(SystemMessage(code));
}

std::wstring QuotedArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and a quote, other runs stay.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows, so a run at the end is doubled: two backslashes become four and
    // read back as two.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

} // namespace nuv
