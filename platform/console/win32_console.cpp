// The Windows backend of the console program's screen and keys: the Win32
// console when standard input or output is one, bytes otherwise.
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console/console.h"
#include "platform/text/cp1250.h"

namespace nuv {

namespace {

struct BreakWatch {
    bool active = false;
    HANDLE input = nullptr; // the console input, when standard input is one
    DWORD savedMode = 0;
    HANDLE control = nullptr; // set by the control handler (Ctrl-C, Ctrl-Break)
    bool exitHookSet = false;
};

BreakWatch watch;
volatile LONG controlPressed = 0;
volatile LONG hungUp = 0; // the console closed, the user logs off, the system shuts down

HANDLE consoleInput() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return in != INVALID_HANDLE_VALUE && in != nullptr && GetConsoleMode(in, &mode) ? in : nullptr;
}

// Keys one at a time, without echo; Ctrl-C is the key 0x03, not a signal.
constexpr DWORD kKeyMode = 0;

// The code page 1250 byte of a key press; -1 for a key without a character
// (a shift key, an arrow), which is not one the program asks for.
int KeyByte(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return -1;
    wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
    if (c == 0)
        return -1;
    return static_cast<unsigned char>(CodePointToCp1250(static_cast<char32_t>(c)));
}

int ReadConsoleKey(HANDLE in) {
    for (;;) {
        INPUT_RECORD record;
        DWORD n = 0;
        if (!ReadConsoleInputW(in, &record, 1, &n) || n == 0)
            return -1;
        int key = KeyByte(record);
        if (key >= 0)
            return key;
    }
}

int ReadOneByte() {
    unsigned char byte = 0;
    DWORD n = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &n, nullptr) || n != 1)
        return -1;
    return byte;
}

BOOL WINAPI OnControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedExchange(&controlPressed, 1);
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&hungUp, 1);
        break;
    default:
        return FALSE;
    }
    SetEvent(watch.control);
    return TRUE;
}

void EndWatchAtExit() {
    ConsoleEndBreakWatch();
}

} // namespace

namespace {

HANDLE StreamHandle(int stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(stream));
}

} // namespace

bool ConsoleIsTerminal(int stream) {
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

int ConsoleColumns(int stream) {
    constexpr int kDefaultColumns = 80;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info))
        return kDefaultColumns;
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : kDefaultColumns;
}

void ConsoleClearScreen() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info))
        return; // redirected output gets nothing
    std::fflush(stdout);
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD written = 0;
    COORD home{0, 0};
    FillConsoleOutputCharacterW(out, L' ', cells, home, &written);
    FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
    SetConsoleCursorPosition(out, home);
}

// Echo goes off before the prompt is flushed: a key pressed as soon as the
// prompt shows is not echoed.
int ConsoleReadKey() {
    HANDLE in = consoleInput();
    DWORD saved = 0;
    if (in == nullptr || !GetConsoleMode(in, &saved)) {
        std::fflush(stdout);
        return ReadOneByte();
    }
    SetConsoleMode(in, kKeyMode);
    std::fflush(stdout);
    int key = ReadConsoleKey(in);
    SetConsoleMode(in, saved);
    return key;
}

bool ConsoleBeginBreakWatch() {
    if (watch.active)
        return true;
    // The control handler tells of Ctrl-C (when the keys do not come from a
    // console input) and of the console closing.
    watch.control = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch.control == nullptr)
        return false;
    InterlockedExchange(&controlPressed, 0);
    SetConsoleCtrlHandler(OnControl, TRUE);
    watch.input = consoleInput();
    if (watch.input != nullptr) {
        GetConsoleMode(watch.input, &watch.savedMode);
        SetConsoleMode(watch.input, kKeyMode);
    }
    if (!watch.exitHookSet)
        watch.exitHookSet = std::atexit(EndWatchAtExit) == 0;
    watch.active = true;
    return true;
}

events::Waitable ConsoleBreakWaitable() {
    if (!watch.active)
        return events::kNoWaitable;
    return reinterpret_cast<events::Waitable>(watch.input != nullptr ? watch.input : watch.control);
}

// Takes every waiting console event; ESC or Ctrl-C among them is a break.
bool ConsoleBreakRequested() {
    if (!watch.active)
        return false;
    if (watch.input == nullptr) {
        ResetEvent(watch.control);
        return InterlockedExchange(&controlPressed, 0) != 0;
    }
    bool requested = InterlockedExchange(&controlPressed, 0) != 0;
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(watch.input, &waiting) && waiting > 0) {
        INPUT_RECORD records[32];
        DWORD n = 0;
        if (!ReadConsoleInputW(watch.input, records, 32, &n))
            break;
        for (DWORD i = 0; i < n; ++i) {
            int key = KeyByte(records[i]);
            requested = requested || key == kKeyEscape || key == kKeyCtrlC;
        }
    }
    return requested;
}

bool ConsoleHangUpRequested() {
    return hungUp != 0;
}

void ConsoleEndBreakWatch() {
    if (!watch.active)
        return;
    if (watch.input != nullptr)
        SetConsoleMode(watch.input, watch.savedMode);
    if (watch.control != nullptr) {
        SetConsoleCtrlHandler(OnControl, FALSE);
        CloseHandle(watch.control);
        watch.control = nullptr;
    }
    watch.input = nullptr;
    watch.active = false;
}

} // namespace nuv
