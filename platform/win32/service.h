// A console program run by the Windows service manager: the entry point that
// the manager calls, its stop and shutdown delivered as SIGTERM, and the
// program's standard output and error appended to a file, since a service has
// neither a console nor anyone reading a pipe.
#pragma once

#include <functional>
#include <string>

namespace nuv::win32 {

// What RunAsService answers when the process was not started by the service
// manager (run from a console, say).
inline constexpr int kNotAService = -1;

// Connects to the service manager and runs body on the service's thread,
// reporting the service running while it runs and stopped, with body's status,
// when it returns. A stop, or the system shutting down, reaches body's reactor
// as SIGTERM (events::WatchTerminationSignals). Standard output and error are
// appended to diaryPath (created when missing); a diary that cannot be opened
// stops the service before body runs, with the system's error as the service's
// exit code (sc query shows it), and RunAsService answers 1. Returns body's
// status, or kNotAService.
int RunAsService(const std::string& diaryPath, const std::function<int()>& body);

} // namespace nuv::win32
