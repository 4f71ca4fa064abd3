// Drives the desktop program's real Windows dialogs from outside, the way a user
// or a test robot reaches them: kv318com.exe runs in a job of its own; its
// dialogs are found by caption, clicked with BM_CLICK, typed into with
// WM_SETTEXT and read back with GetWindowText. Runs under wine with a display.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nuv::testing {

constexpr DWORD kWaitMs = 60000;
constexpr DWORD kBoxWaitMs = 20000; // a box comes at once, at worst after a reception's end
constexpr int kKv318Row = 0;
constexpr int kKv146Row = 1;
constexpr int kArdoRow = 2;
constexpr int kCalibrationRow = 3;

std::wstring ownDirectory();
std::wstring windowText(HWND window);
// Edit fields keep their text to themselves: asked with WM_GETTEXT.
std::wstring fieldText(HWND edit);
std::string narrow(const std::wstring& text);
std::wstring wide(const std::string& ascii);
std::wstring lower(std::wstring text);
bool startsWith(const std::wstring& text, const std::wstring& start);
bool contains(const std::wstring& text, const std::wstring& part);
std::string readFile(const std::wstring& path);
void writeFile(const std::wstring& path, const std::string& bytes);
int lineCount(const std::string& text);
// -1 while the file is not there.
long long fileSize(const std::wstring& path);
// Polls until done() or the deadline; the program runs in its own process.
bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitMs);

// Environment variables for the program: name, value (empty: set empty; "-": removed).
using Variables = std::vector<std::pair<std::string, std::string>>;

// A message box as the screen shows it: caption, message, buttons in order.
struct ShownBox {
    bool found = false;
    std::wstring caption;
    std::wstring text;
    std::vector<std::wstring> buttons;
};
// Everything the box says, for a failure's message.
std::string described(const ShownBox& box);

// kv318com.exe without arguments in a folder of its own with its data directory
// (nuv), its settings (KV318COM.INI) and its journals there; the editor is this
// test program under a short name, which writes the file it was given into
// edited.txt. Ended, with the window program it started, after each test.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Device on COM1 and no other port.
    void start(const std::string& device);
    static Variables onlyPort(const std::string& device);
    // NUV_DATA_DIR, NUV_INI and NUV_STATE_DIR as SetUp made them (unless named
    // here), then these variables.
    void startWith(const Variables& variables);
    // The same without waiting for the main dialog (a box may come before it).
    void launch(const Variables& variables);
    // The program's main dialog, once it is there.
    HWND mainDialog() const;

    // Ends the program as TearDown does; the next start has journals of its
    // own, so that it recovers nothing of this one.
    void endProgram();

    // A dialog of another process (the window program is kv318com.exe's child)
    // whose caption starts so; nullptr until there is one.
    static HWND findDialog(const std::wstring& captionStart);
    HWND dialogNamed(const std::wstring& captionStart) const;
    // The message box the program shows over one of its dialogs (nullptr: any
    // box of the program, one over its hidden main window at start-up too);
    // nullptr until there is one.
    static HWND messageBoxOver(HWND owner);
    // The box's message: the text of its static that holds one.
    static std::wstring boxText(HWND box);
    // Waits for the box over the owner, reads it and closes it with its button
    // `answer` (else OK, else Cancel); not found when none came within the time.
    static ShownBox takeMessageBox(HWND owner, int answer = IDOK, DWORD timeoutMs = kBoxWaitMs);
    // The message of the box over the owner, closed with OK.
    static std::wstring answerMessageBox(HWND owner);
    // No box over the owner stays or comes within a moment.
    static bool noMessageBoxOver(HWND owner);

    static std::wstring text(HWND dialog, int id) { return windowText(GetDlgItem(dialog, id)); }
    static bool enabled(HWND dialog, int id) {
        return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
    }
    static void click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
    // The row chosen as a click chooses it: the selection, then its notification.
    static void chooseRow(HWND dialog, int id, int row);
    static bool waitForText(HWND dialog, int id, const std::wstring& wanted,
                            DWORD timeoutMs = kWaitMs);
    static bool waitForField(HWND dialog, int id, const std::wstring& wanted);
    // The controls once no transmission runs. They change in the same frame as
    // the status line, which this program may read a moment before them.
    bool waitForIdleControls(bool save, bool edit) const;
    // The program's process has ended (End, or a refusal to start).
    bool programEnded(DWORD timeoutMs = kWaitMs) const;

    std::wstring root_, data_, marker_;
    std::wstring state_; // NUV_STATE_DIR
    PROCESS_INFORMATION program_{};
    HANDLE job_ = nullptr;
    HWND main_ = nullptr;
};

} // namespace nuv::testing
