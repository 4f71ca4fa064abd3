// The desktop program's window: sets up Qt, installs the Qt renderer and runs the
// program on it. Free of Qt, so the program's entry can call it.
#pragma once

namespace nuv::qt {

// Exit status of a program that cannot open its window: no display.
inline constexpr int kNoDisplay = 2;

// Runs program() with its windows on the desktop and answers its exit value. With
// no display to show them on, says so in one line on stderr and answers kNoDisplay.
int RunWithDesktopWindow(int argc, char** argv, int (*program)());

} // namespace nuv::qt
