// Finding the program's real dialogs on the screen, for the Windows tests.
#pragma once

#include <windows.h>

#include <functional>

namespace nuv::testing {

// The first visible dialog (class #32770) in the Z order, the top one, that
// `accept` takes; nullptr when there is none.
inline HWND FindTopDialog(const std::function<bool(HWND)>& accept) {
    struct Search {
        const std::function<bool(HWND)>* accept;
        HWND found;
    } search{&accept, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t className[16];
            GetClassNameW(window, className, 16);
            if (!IsWindowVisible(window) || lstrcmpW(className, L"#32770") != 0 ||
                !(*s->accept)(window))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace nuv::testing
