// Screen and keyboard of the console program.
//
// The program writes its texts to standard output with stdio; this layer only
// clears the screen, reads single keys and tells the program, while it waits on
// a serial port, whether the user asked to stop (ESC or Ctrl-C).
#pragma once

#include "platform/events/reactor.h"

namespace nuv {

inline constexpr int kKeyEscape = 0x1B;
inline constexpr int kKeyCtrlC = 0x03;

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Whether the stream (kStandardOutput, kStandardError) is a terminal, and its
// width in columns (80 when it cannot tell).
bool ConsoleIsTerminal(int stream);
int ConsoleColumns(int stream);

// Clears the screen and puts the cursor top left, only when standard output is
// a terminal: redirected output gets no control codes.
void ConsoleClearScreen();

// One key without echo. From a terminal: the first byte of the next key press,
// read with echo and line editing off (Ctrl-C comes as the byte 0x03). When
// standard input is not a terminal: its next byte. -1 when input has ended.
int ConsoleReadKey();

// Watching the keyboard while the program waits on something else.
//
// ConsoleBeginBreakWatch switches the terminal (if standard input is one) to
// unbuffered input without echo and without signal keys, and catches SIGINT, so
// that ESC and Ctrl-C reach the program instead of ending it; it also catches
// SIGHUP (the terminal was closed) and SIGTERM (on Windows: the console's input
// without line editing and echo, Ctrl-C as a key; the console closing, logoff
// and shutdown as the hang-up). ConsoleBreakWaitable is one waitable that
// becomes ready when a key or a signal may be waiting (kNoWaitable while no
// watch runs); the waiting loop hands it to its wait and, when it fires, asks
// ConsoleBreakRequested (ESC, Ctrl-C, SIGINT), which takes what waits without
// blocking, and then ConsoleHangUpRequested (SIGHUP or SIGTERM came; it stays
// so). Standard input that has ended stops counting, so it never keeps the
// waitable ready. ConsoleEndBreakWatch restores the terminal and the signals; it
// also runs at exit.
bool ConsoleBeginBreakWatch();
events::Waitable ConsoleBreakWaitable();
bool ConsoleBreakRequested();
bool ConsoleHangUpRequested();
void ConsoleEndBreakWatch();

} // namespace nuv
