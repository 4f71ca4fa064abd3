// The desktop program's real Windows dialogs, driven from outside the way a user
// or a test robot reaches them: kv318com-window.exe runs with simulated devices
// on its ports; this program finds its dialogs, clicks with BM_CLICK, chooses
// list rows with the list box's messages, types with WM_SETTEXT and reads back
// what the dialogs show with GetWindowText. Runs under wine with a display.
//
// With NUV_SCREENSHOT_DIR set, pictures of the main screens are taken (run.sh).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "resources/controls.h"

using namespace nuv;

namespace {

constexpr DWORD kWaitMs = 60000;
constexpr DWORD kPollMs = 20;
constexpr int kKv318Row = 0;
constexpr int kArdoRow = 2;
constexpr int kCalibrationRow = 3;

std::wstring ownDirectory() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, n);
    return self.substr(0, self.find_last_of(L"\\/") + 1);
}

std::wstring windowText(HWND window) {
    wchar_t text[1024];
    int n = GetWindowTextW(window, text, 1024);
    return std::wstring(text, static_cast<size_t>(n > 0 ? n : 0));
}

// Edit fields keep their text to themselves: asked with WM_GETTEXT.
std::wstring fieldText(HWND edit) {
    wchar_t text[256] = {};
    DWORD_PTR got = 0;
    SendMessageTimeoutW(edit, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        kWaitMs, &got);
    return std::wstring(text, got);
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

bool startsWith(const std::wstring& text, const std::wstring& start) {
    return text.compare(0, start.size(), start) == 0;
}

std::string readFile(const std::wstring& path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
}

int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

// Polls until done() or the deadline; the program runs in its own process.
bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= deadline)
            return done();
        Sleep(kPollMs);
    }
    return true;
}

struct Search {
    std::wstring captionStart;
    HWND except;
    HWND found;
};

// A visible dialog of another process (the window program is kv318com.exe's
// child) whose caption starts so; the first in the Z order, the top one.
BOOL CALLBACK matchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[64];
    GetClassNameW(window, className, 64);
    if (process != GetCurrentProcessId() && window != search->except && IsWindowVisible(window) &&
        std::wstring(className) == L"#32770" &&
        startsWith(windowText(window), search->captionStart)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Asks for a picture of the window as the screen shows it: its place goes into
// NUV_SCREENSHOT_DIR\name.rect, and the script that runs the tests (which sees
// the display) answers with name.png beside it. The program's thread stands
// still meanwhile.
// False when no picture was asked for or the window was gone.
bool screenshot(HWND window, const char* name) {
    char dir[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("NUV_SCREENSHOT_DIR", dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    Sleep(300); // the frame after the last change is on the screen
    DWORD threadId = GetWindowThreadProcessId(window, nullptr);
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId);
    if (thread == nullptr)
        return false;
    SuspendThread(thread);
    RECT r{};
    bool shown = IsWindowVisible(window) && GetWindowRect(window, &r) && r.right > r.left &&
                 r.bottom > r.top;
    bool taken = false;
    if (shown) {
        std::wstring base =
            std::wstring(dir, dir + n) + L"\\" + std::wstring(name, name + strlen(name));
        char geometry[64];
        std::snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld\n", r.right - r.left,
                      r.bottom - r.top, r.left, r.top);
        writeFile(base + L".tmp", geometry);
        MoveFileW((base + L".tmp").c_str(), (base + L".rect").c_str());
        taken = waitUntil([&] { return !readFile(base + L".png").empty(); }, 20000);
    }
    ResumeThread(thread);
    CloseHandle(thread);
    return taken;
}

bool shots() {
    return GetEnvironmentVariableA("NUV_SCREENSHOT_DIR", nullptr, 0) > 0;
}

class Win32Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int run = 0;
        root_ = std::wstring(temp) + L"nuv-dialogs-" + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++run);
        data_ = root_ + L"\\nuv";
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(data_.c_str(), nullptr));
        marker_ = root_ + L"\\edited.txt";
        // The editor is this program under a short name (the program's command
        // lines are short), started in the settings file's directory.
        ASSERT_TRUE(CopyFileW((ownDirectory() + L"win32_dialogs_test.exe").c_str(),
                              (root_ + L"\\ed.exe").c_str(), FALSE));
        writeFile(root_ + L"\\KV318COM.INI",
                  "[Communication]\r\nCOM=1\r\nTXT_Edit=ed.exe --edited edited.txt %s\r\n");
    }

    void TearDown() override {
        if (program_.hProcess != nullptr) {
            // kv318com.exe and the window program it started, whatever state they are in.
            TerminateJobObject(job_, 9);
            WaitForSingleObject(program_.hProcess, kWaitMs);
            CloseHandle(program_.hProcess);
            CloseHandle(program_.hThread);
        }
        if (job_ != nullptr)
            CloseHandle(job_);
    }

    // kv318com.exe without arguments, with the device on COM1 and no other port.
    void start(const std::string& device) {
        SetEnvironmentVariableW(L"NUV_DATA_DIR", data_.c_str());
        SetEnvironmentVariableW(L"NUV_INI", (root_ + L"\\KV318COM.INI").c_str());
        // Its own reception journals: a run this test ended by force is no other's to recover.
        SetEnvironmentVariableW(L"NUV_STATE_DIR", root_.c_str());
        for (int n = 1; n <= 9; ++n)
            SetEnvironmentVariableA(("NUV_COM" + std::to_string(n)).c_str(),
                                    n == 1 ? device.c_str() : "sim:no-such-device");
        std::wstring command = L"\"" + ownDirectory() + L"kv318com.exe\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        job_ = CreateJobObjectW(nullptr, nullptr);
        ASSERT_NE(job_, nullptr);
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                   CREATE_SUSPENDED, nullptr, root_.c_str(), &startup, &program_));
        ASSERT_TRUE(AssignProcessToJobObject(job_, program_.hProcess));
        ResumeThread(program_.hThread);
        main_ = dialogNamed(L"NUV KV318");
        ASSERT_NE(main_, nullptr) << "the main dialog opened";
    }

    static HWND findDialog(const std::wstring& captionStart, HWND except = nullptr) {
        Search search{captionStart, except, nullptr};
        EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND dialogNamed(const std::wstring& captionStart) const {
        HWND found = nullptr;
        waitUntil([&] { return (found = findDialog(captionStart)) != nullptr; });
        return found;
    }

    static std::wstring text(HWND dialog, int id) { return windowText(GetDlgItem(dialog, id)); }
    static bool enabled(HWND dialog, int id) {
        return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
    }
    static void click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
    // The row chosen as a click chooses it: the selection, then its notification.
    static void chooseRow(HWND dialog, int id, int row) {
        HWND list = GetDlgItem(dialog, id);
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    }
    static bool waitForText(HWND dialog, int id, const std::wstring& wanted,
                            DWORD timeoutMs = kWaitMs) {
        return waitUntil([&] { return text(dialog, id) == wanted; }, timeoutMs);
    }
    static bool waitForField(HWND dialog, int id, const std::wstring& wanted) {
        return waitUntil([&] { return fieldText(GetDlgItem(dialog, id)) == wanted; });
    }

    // The controls once no transmission runs. They change in the same frame as
    // the status line, which this program may read a moment before them.
    bool waitForIdleControls(bool save, bool edit) const {
        return waitUntil([&] {
            return enabled(main_, kIdTypeList) && enabled(main_, kIdEnd) &&
                   enabled(main_, kIdSaveData) == save && enabled(main_, kIdEditData) == edit &&
                   !enabled(main_, kIdBreak);
        });
    }

    // The keys as the user presses them, to the main dialog in the foreground.
    void pressCtrlShiftD() {
        SetForegroundWindow(main_);
        ASSERT_TRUE(waitUntil([this] { return GetForegroundWindow() == main_; }));
        INPUT keys[6] = {};
        const WORD sequence[6] = {VK_CONTROL, VK_SHIFT, 'D', 'D', VK_SHIFT, VK_CONTROL};
        for (int i = 0; i < 6; ++i) {
            keys[i].type = INPUT_KEYBOARD;
            keys[i].ki.wVk = sequence[i];
            keys[i].ki.dwFlags = i >= 3 ? KEYEVENTF_KEYUP : 0;
        }
        ASSERT_EQ(SendInput(6, keys, sizeof keys[0]), 6u);
    }

    std::wstring root_, data_, marker_;
    PROCESS_INFORMATION program_{};
    HANDLE job_ = nullptr;
    HWND main_ = nullptr;
};

} // namespace

TEST_F(Win32Dialogs, Kv318TextReceptionFromTheListToSaveAndEdit) {
    start("sim:kv318-text?pace=fast&seed=7&tests=3&trailing=50");
    EXPECT_EQ(SendMessageW(GetDlgItem(main_, kIdTypeList), LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(text(main_, kIdStatusLine), L"Inactive.");
    chooseRow(main_, kIdTypeList, kKv318Row);
    ASSERT_TRUE(waitForText(main_, kIdStatusLine, L"End!")) << narrow(text(main_, kIdStatusLine));
    EXPECT_TRUE(waitForIdleControls(true, false));

    click(main_, kIdSaveData);
    const std::wstring saved = L"Badania zosta\u0142y zapisane do pliku C:\\NUV\\MINI000W.TXT";
    ASSERT_TRUE(waitForText(main_, kIdStatusLine, saved)) << narrow(text(main_, kIdStatusLine));
    EXPECT_TRUE(waitUntil([this] { return enabled(main_, kIdEditData); }));
    std::string textFile = readFile(data_ + L"\\MINI000W.TXT");
    EXPECT_EQ(lineCount(textFile) > 10, true) << "the cleaned printer text of three tests";
    EXPECT_FALSE(readFile(data_ + L"\\MINI000W.LOG").empty()) << "the stream as received";

    click(main_, kIdEditData);
    ASSERT_TRUE(waitUntil([this] { return !readFile(marker_).empty(); }))
        << "the editor was started";
    std::string edited = readFile(marker_);
    EXPECT_EQ(edited.substr(edited.size() - 12), "MINI000W.TXT") << edited;

    click(main_, kIdEnd);
    EXPECT_EQ(WaitForSingleObject(program_.hProcess, kWaitMs), WAIT_OBJECT_0) << "End ends it";
}

TEST_F(Win32Dialogs, BreakEscapeAndCloseBoxEndAPacedReceptionAtOnce) {
    start("sim:kv318-text?tests=50"); // 9600 bit/s: runs for a while
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Break", [this] { click(main_, kIdBreak); }},
        {"ESC", [this] { PostMessageW(GetDlgItem(main_, kIdTypeList), WM_KEYDOWN, VK_ESCAPE, 1); }},
        {"close box", [this] { PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooseRow(main_, kIdTypeList, kKv318Row);
        ASSERT_TRUE(waitUntil([this] {
            return enabled(main_, kIdBreak) && startsWith(text(main_, kIdStatusLine), L"Test");
        })) << narrow(text(main_, kIdStatusLine));
        if (!shot) {
            EXPECT_TRUE(screenshot(main_, "main-dialog-reception") || !shots());
            shot = true;
        }
        ULONGLONG actAt = GetTickCount64();
        c.act();
        ASSERT_TRUE(waitForText(main_, kIdStatusLine, L"User break!", 5000))
            << narrow(text(main_, kIdStatusLine));
        EXPECT_LT(GetTickCount64() - actAt, 1000u) << "acted at once";
        EXPECT_TRUE(waitForIdleControls(true, true));
        EXPECT_TRUE(IsWindowVisible(main_)) << "only End closes the dialog";
    }
}

TEST_F(Win32Dialogs, CalibrationSavesAndDeletesSamplesThroughItsButtons) {
    start("sim:calibration?pace=fast&rate=200&seed=3"); // samples until the port closes
    chooseRow(main_, kIdTypeList, kCalibrationRow);
    HWND calib = dialogNamed(L"Kalibracja");
    ASSERT_NE(calib, nullptr);
    ASSERT_TRUE(waitUntil([calib] { return startsWith(text(calib, kIdCalibSample), L"(  "); }))
        << narrow(text(calib, kIdCalibSample));

    const std::wstring calibFile = root_ + L"\\CALIB.TXT";
    auto linesBecome = [&](int lines) {
        return waitUntil([&] { return lineCount(readFile(calibFile)) == lines; });
    };
    click(calib, kIdCalibSave);
    EXPECT_TRUE(linesBecome(1));
    click(calib, kIdCalibSave);
    EXPECT_TRUE(linesBecome(2));
    click(calib, kIdCalibDelete);
    click(calib, kIdCalibSave);
    EXPECT_TRUE(linesBecome(2)) << "the new line took the deleted one's place";
    Sleep(200);
    EXPECT_EQ(lineCount(readFile(calibFile)), 2);

    click(calib, kIdCalibHex);
    EXPECT_TRUE(waitUntil([calib] {
        return SendMessageW(GetDlgItem(calib, kIdCalibHex), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }));
    EXPECT_TRUE(waitUntil([calib] {
        return text(calib, kIdCalibSample).find(L"0x") != std::wstring::npos;
    })) << narrow(text(calib, kIdCalibSample));
    EXPECT_TRUE(screenshot(calib, "calibration") || !shots());

    click(calib, kIdCalibEnd);
    EXPECT_TRUE(waitUntil([calib] { return !IsWindowVisible(calib); }));
    EXPECT_TRUE(waitForText(main_, kIdStatusLine, L"End!")) << narrow(text(main_, kIdStatusLine));
}

TEST_F(Win32Dialogs, ArdoReceptionSavedWithProgressAndShownAsAChart) {
    start("sim:ardo?pace=fast&seed=3");
    chooseRow(main_, kIdTypeList, kArdoRow);
    ASSERT_TRUE(waitUntil([this] { return enabled(main_, kIdSaveData); }))
        << narrow(text(main_, kIdStatusLine));

    click(main_, kIdSaveData);
    const std::wstring log = data_ + L"\\ARDO000W.LOG";
    // The whole transfer buffer (400 KiB) the simulated Ardo filled.
    ASSERT_TRUE(waitUntil([&] { return readFile(log).size() == 409600u; }))
        << readFile(log).size() << " bytes " << narrow(text(main_, kIdStatusLine));

    click(main_, kIdEditData);
    HWND chart = dialogNamed(L"Wykres danych Ardo - C:\\NUV\\ARDO000W.LOG");
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(waitForField(chart, kIdChartStep, L"1"));
    EXPECT_TRUE(waitForField(chart, kIdChartScale, L"1.000000"));
    EXPECT_EQ(text(chart, kIdChartTotal), L"Liczba wszystkich pr\u00f3bek X: 32768.");

    for (const wchar_t* name : {L"Wykres CO2.", L"Wykres O2.", L"Przebieg EKG.", L"Wykres VOL."}) {
        click(chart, kIdChartChannel);
        EXPECT_TRUE(waitForText(chart, kIdChartChannel, name)) << narrow(name);
    }

    // A new scale typed, then the field left: the chart takes it.
    SendMessageW(GetDlgItem(chart, kIdChartScale), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"0,5"));
    SendMessageW(chart, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(chart, kIdChartStep)),
                 TRUE);
    EXPECT_TRUE(waitForField(chart, kIdChartScale, L"0.500000"))
        << narrow(fieldText(GetDlgItem(chart, kIdChartScale)));

    std::wstring before = text(chart, kIdChartRange);
    PostMessageW(chart, WM_HSCROLL, SB_PAGEDOWN,
                 reinterpret_cast<LPARAM>(GetDlgItem(chart, kIdChartScroll)));
    EXPECT_TRUE(waitUntil([&] { return text(chart, kIdChartRange) != before; }));
    EXPECT_TRUE(startsWith(text(chart, kIdChartRange), L"Zakres widocznych X: <"))
        << narrow(text(chart, kIdChartRange));

    // The README's screen: the ECG at a scale that fits the plot.
    for (int press = 0; press < 3; ++press)
        click(chart, kIdChartChannel);
    EXPECT_TRUE(waitForText(chart, kIdChartChannel, L"Przebieg EKG."));
    SendMessageW(GetDlgItem(chart, kIdChartScale), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"0,1"));
    SendMessageW(chart, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(chart, kIdChartStep)),
                 TRUE);
    EXPECT_TRUE(waitForField(chart, kIdChartScale, L"0.100000"));
    EXPECT_TRUE(screenshot(chart, "chart") || !shots());

    click(chart, kIdChartOk);
    EXPECT_TRUE(waitUntil([chart] { return !IsWindowVisible(chart); }));
    EXPECT_TRUE(waitUntil([this] { return IsWindowEnabled(main_) != FALSE; }));
}

TEST_F(Win32Dialogs, CtrlShiftDStartsTheDtrMode) {
    start("sim:no-such-device"); // no port opens: the error shows in the status line at once
    pressCtrlShiftD();
    EXPECT_TRUE(waitForText(main_, kIdStatusLine, L"Connect error!"))
        << narrow(text(main_, kIdStatusLine));
    EXPECT_TRUE(waitForIdleControls(false, false));
}

// The mode's loop dispatches nothing: each block is on the screen at once, and
// ESC reaches it through the key's state.
TEST_F(Win32Dialogs, DtrModeShowsEachBlockAndEndsOnEscape) {
    start("sim:dtr2?bytes=0x12,0x34");
    pressCtrlShiftD();
    HWND dtr = dialogNamed(L"Transmisja:  DTR - 2 bajty");
    ASSERT_NE(dtr, nullptr);
    EXPECT_TRUE(waitForText(dtr, kIdDtrBlock, L"  0:018  1:052")) << narrow(text(dtr, kIdDtrBlock));
    PostMessageW(dtr, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(waitUntil([dtr] { return !IsWindowVisible(dtr); })) << "ESC ended the mode";
    EXPECT_TRUE(waitForText(main_, kIdStatusLine, L"Transmisja: DTR - 2 bajty  ..."))
        << narrow(text(main_, kIdStatusLine));
    EXPECT_TRUE(waitUntil([this] { return enabled(main_, kIdEnd); }));
}

// `win32_dialogs_test --edited MARKER FILE`: the editor the tests configure.
int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--edited") {
        std::wstring marker(argv[2], argv[2] + strlen(argv[2]));
        std::string words;
        for (int i = 3; i < argc; ++i)
            words += (i > 3 ? " " : "") + std::string(argv[i]);
        writeFile(marker, words);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
