/*
 * Runs the program between Install and Uninstall and passes its exit value back unchanged.
 */
#include "platform/win32/desktop_window.h"

#include "platform/win32/win32_renderer.h"

namespace nuv::win32 {

int RunWithDesktopWindow(int, char**, int (*program)()) {
    Install();
    int result = program();
    Uninstall();
    return result;
}

} // namespace nuv::win32
