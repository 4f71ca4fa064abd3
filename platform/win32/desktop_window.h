// The desktop program's window on Windows: installs the Windows renderer and
// runs the program on it.
#pragma once

namespace nuv::win32 {

// Runs program() with its dialogs on the desktop and answers its exit value.
int RunWithDesktopWindow(int argc, char** argv, int (*program)());

} // namespace nuv::win32
