// The system calls of the Windows serial backend, through one table: the
// backend calls nothing of the port's but these, so a test can stand in for a
// port that wine cannot give (one that another program holds, an adapter
// pulled out mid-reception, a driver whose WaitCommEvent works).
//
// Include it last: <windows.h> defines macros with the names of the driver's
// own declarations (comm.h).
#pragma once

#include <windows.h>

namespace nuv::comm {

struct Win32CommCalls {
    decltype(&::CreateFileW) createFile;
    decltype(&::CloseHandle) closeHandle;
    decltype(&::GetFileType) getFileType;
    decltype(&::ReadFile) readFile;
    decltype(&::WriteFile) writeFile;
    decltype(&::GetOverlappedResult) getOverlappedResult;
    decltype(&::CancelIo) cancelIo;
    decltype(&::ClearCommError) clearCommError;
    decltype(&::SetCommMask) setCommMask;
    decltype(&::WaitCommEvent) waitCommEvent;
    decltype(&::GetCommState) getCommState;
    decltype(&::SetCommState) setCommState;
    decltype(&::SetCommTimeouts) setCommTimeouts;
    decltype(&::EscapeCommFunction) escapeCommFunction;
};

// The table in use; a test replaces entries and puts the system's back with
// ResetWin32CommCalls().
Win32CommCalls& Win32Calls();
void ResetWin32CommCalls();

} // namespace nuv::comm
