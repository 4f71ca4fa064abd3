// The service side of a console program. The service manager's dispatcher
// keeps the main thread; the program runs on the thread it gives ServiceMain,
// and the control handler, called on the main thread, only raises SIGTERM in
// the program's reactor and says that the stop is under way.
#include "platform/win32/service.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <mutex>

#include "platform/events/reactor.h"
#include "platform/text/wide.h"

#include <windows.h>

namespace nuv::win32 {

namespace {

// How long a stop may take before the manager thinks the service hangs: a
// reception that is broken off saves what arrived first.
constexpr DWORD kStopWaitHintMs = 60 * 1000;

struct Service {
    std::string diaryPath;
    const std::function<int()>* body = nullptr;
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex statusLock; // the handler reports from the dispatcher's thread
    SERVICE_STATUS status{};
    int result = 1;
};

Service* running = nullptr;

void report(DWORD state, DWORD exitCode = NO_ERROR, DWORD serviceCode = 0) {
    std::lock_guard<std::mutex> held(running->statusLock);
    SERVICE_STATUS& s = running->status;
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = exitCode;
    s.dwServiceSpecificExitCode = serviceCode;
    s.dwWaitHint = state == SERVICE_STOP_PENDING ? kStopWaitHintMs : 0;
    s.dwCheckPoint =
        state == SERVICE_STOP_PENDING || state == SERVICE_START_PENDING ? s.dwCheckPoint + 1 : 0;
    SetServiceStatus(running->handle, &s);
}

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING);
        events::RequestTermination();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The C runtime's stream on a descriptor: one that started without a console
// holds none (-2), and neither freopen nor _dup2 gives it one. msvcrt's FILE is
// the structure of its headers.
void attachStream(FILE* stream, int fd) {
#ifndef _UCRT
    if (_fileno(stream) < 0)
        stream->_file = fd;
#endif
    std::setvbuf(stream, nullptr, _IONBF, 0); // each line in the diary at once
}

// Standard output and error onto the end of the diary: descriptors 1 and 2 and
// the streams on them. Both are duplicates of one handle opened for
// FILE_APPEND_DATA alone, so each write lands at the end whoever wrote last.
DWORD openDiary(const std::string& path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return ERROR_TOO_MANY_OPEN_FILES;
    }
    bool ok = _dup2(fd, 1) == 0 && _dup2(fd, 2) == 0;
    _close(fd);
    if (!ok)
        return ERROR_TOO_MANY_OPEN_FILES;
    attachStream(stdout, 1);
    attachStream(stderr, 2);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(L"", onControl, nullptr);
    if (handle == nullptr)
        return;
    {
        std::lock_guard<std::mutex> held(running->statusLock); // the handler may run already
        running->handle = handle;
    }
    report(SERVICE_START_PENDING);
    if (DWORD error = openDiary(running->diaryPath); error != NO_ERROR) {
        running->result = 1;
        report(SERVICE_STOPPED, error);
        return;
    }
    report(SERVICE_RUNNING);
    running->result = (*running->body)();
    std::fflush(stdout);
    std::fflush(stderr);
    if (running->result == 0)
        report(SERVICE_STOPPED);
    else
        report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, static_cast<DWORD>(running->result));
}

} // namespace

int RunAsService(const std::string& diaryPath, const std::function<int()>& body) {
    Service service;
    service.diaryPath = diaryPath;
    service.body = &body;
    running = &service;
    // A service of its own process: the manager ignores the name.
    wchar_t name[] = L"";
    SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    bool dispatched = StartServiceCtrlDispatcherW(table) != 0;
    running = nullptr;
    return dispatched ? service.result : kNotAService;
}

} // namespace nuv::win32
