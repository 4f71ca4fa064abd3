/*
 * Finds a dialog of this process by a control it holds and reports its caption, the control's
 * enabled state and the cursor. Taking a picture is an exchange through files: the dialog's
 * rectangle goes out as name.rect, and the code then waits for name.png to appear in the same
 * directory. The dialog is looked up afresh for each query, so no window handle outlives a call.
 */
#include "tests/windows/native_screen.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tests/windows/dialog_search.h"

namespace nuv::testing::screen {

namespace {

HWND dialogWith(int controlId) {
    return FindTopDialog([controlId](HWND window) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        return process == GetCurrentProcessId() && GetDlgItem(window, controlId) != nullptr;
    });
}

bool fileThere(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

DialogOnScreen FindDialogWith(int controlId) {
    DialogOnScreen shown;
    HWND dialog = dialogWith(controlId);
    if (dialog == nullptr)
        return shown;
    shown.shown = true;
    wchar_t caption[256];
    int n = GetWindowTextW(dialog, caption, 256);
    // GetWindowTextW gives 0 both for an empty caption and on failure; both end as an empty
    // string. A caption over 255 characters is cut.
    shown.caption.assign(caption, static_cast<size_t>(n > 0 ? n : 0));
    shown.controlEnabled = IsWindowEnabled(GetDlgItem(dialog, controlId)) != FALSE;
    return shown;
}

bool WaitCursorShown() {
    return GetCursor() == LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)); // IDC_WAIT
}

bool PicturesAsked() {
    return GetEnvironmentVariableW(L"NUV_SCREENSHOT_DIR", nullptr, 0) > 0;
}

bool PictureDialogWith(int controlId, const char* name) {
    wchar_t dir[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"NUV_SCREENSHOT_DIR", dir, MAX_PATH);
    HWND dialog = dialogWith(controlId);
    RECT r{};
    // A length of MAX_PATH or more means the directory did not fit, so dir cannot be used.
    if (n == 0 || n >= MAX_PATH || dialog == nullptr || !GetWindowRect(dialog, &r))
        return false;
    std::wstring base = std::wstring(dir, n) + L"\\" + std::wstring(name, name + strlen(name));
    // A dialog from (100, 50) to (400, 250) is written as "300x200+100+50".
    char geometry[64];
    int length = std::snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld\n", r.right - r.left,
                               r.bottom - r.top, r.left, r.top);
    // The text is written under .tmp and renamed after the handle is closed, so whoever watches
    // for .rect does not meet a half-written file.
    HANDLE file =
        CreateFileW((base + L".tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(file, geometry, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
    MoveFileW((base + L".tmp").c_str(), (base + L".rect").c_str());
    // The thread that waits here is the program's: what it painted reaches the
    // display when the system looks at its queue, which removes nothing here.
    ULONGLONG deadline = GetTickCount64() + 20000;
    while (!fileThere(base + L".png") && GetTickCount64() < deadline) {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(20);
    }
    return fileThere(base + L".png");
}

} // namespace nuv::testing::screen
