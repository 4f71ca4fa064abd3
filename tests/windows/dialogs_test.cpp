// The desktop program's real Windows dialogs, driven from outside the way a user
// or a test robot reaches them: kv318com-window.exe runs with simulated devices
// on its ports; this program finds its dialogs, clicks with BM_CLICK, chooses
// list rows with the list box's messages, types with WM_SETTEXT and reads back
// what the dialogs show with GetWindowText. Runs under wine with a display.
//
// With NUV_SCREENSHOT_DIR set, pictures of the main screens are taken (run.sh).
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include "resources/controls.h"
#include "resources/dialogs.h"
#include "tests/windows/window_robot.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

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

std::string variable(const char* name) {
    char value[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(value, n) : std::string();
}

RECT rectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string shown(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

RECT workArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// The screen the script made for this run ("1920x1080"): the desktop is that
// size, so a run on another one is no run of the same test.
void expectTheScreenAsked() {
    std::string size = variable("NUV_EXPECT_SCREEN");
    if (size.empty())
        return;
    int width = std::stoi(size);
    int height = std::stoi(size.substr(size.find('x') + 1));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width) << size;
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height) << size;
}

// The dots per inch a window is shown at (GetDpiForWindow, where the system has it).
UINT dpiOf(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    auto ask = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (ask != nullptr)
        return ask(window);
    HDC screen = GetDC(nullptr);
    UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A buffer in another process's memory, for the messages whose answer comes
// through a pointer (the Open dialog's and the list view's).
class RemoteBuffer {
  public:
    RemoteBuffer(HWND window, size_t size) : size_(size) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
        if (process_ != nullptr)
            at_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (at_ != nullptr)
            VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
        if (process_ != nullptr)
            CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    LPARAM address(size_t offset = 0) const {
        return reinterpret_cast<LPARAM>(static_cast<char*>(at_) + offset);
    }
    void write(const void* bytes, size_t size, size_t offset = 0) const {
        WriteProcessMemory(process_, static_cast<char*>(at_) + offset, bytes, size, nullptr);
    }
    std::wstring readText(size_t offset = 0) const {
        std::vector<wchar_t> text((size_ - offset) / sizeof(wchar_t) + 1, L'\0');
        ReadProcessMemory(process_, static_cast<char*>(at_) + offset, text.data(), size_ - offset,
                          nullptr);
        return std::wstring(text.data());
    }

  private:
    size_t size_;
    HANDLE process_ = nullptr;
    void* at_ = nullptr;
};

// The names a list view of another process shows, in its order.
std::vector<std::wstring> listViewNames(HWND list) {
    std::vector<std::wstring> names;
    constexpr size_t kTextAt = sizeof(LVITEMW);
    constexpr int kChars = 260;
    RemoteBuffer remote(list, kTextAt + kChars * sizeof(wchar_t));
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.iSubItem = 0;
        item.cchTextMax = kChars;
        item.pszText = reinterpret_cast<wchar_t*>(remote.address(kTextAt));
        remote.write(&item, sizeof item);
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), remote.address());
        names.push_back(remote.readText(kTextAt));
    }
    return names;
}

BOOL CALLBACK findListView(HWND window, LPARAM param) {
    wchar_t className[64];
    GetClassNameW(window, className, 64);
    if (std::wstring(className) != WC_LISTVIEWW)
        return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

class Win32Dialogs : public ProgramTest {
  protected:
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

// The data directory went away after the reception (a network drive, a USB
// stick): the save says so in a box with the host path, and claims nothing.
TEST_F(Win32Dialogs, ASaveThatCannotBeWrittenSaysWhyInAMessageBox) {
    start("sim:kv318-text?pace=fast&seed=7&tests=1");
    chooseRow(main_, kIdTypeList, kKv318Row);
    ASSERT_TRUE(waitForText(main_, kIdStatusLine, L"End!")) << narrow(text(main_, kIdStatusLine));
    ASSERT_TRUE(waitForIdleControls(true, false));
    for (const wchar_t* name : {L"\\MINI000W.LOG", L"\\transmissions.csv"})
        ASSERT_TRUE(DeleteFileW((data_ + name).c_str()));
    ASSERT_TRUE(RemoveDirectoryW(data_.c_str()));

    click(main_, kIdSaveData);
    std::wstring message = answerMessageBox(main_);
    EXPECT_TRUE(startsWith(message, L"B\u0142\u0105d podczas zapisu bada\u0144 do pliku"))
        << narrow(message);
    EXPECT_NE(lower(message).find(lower(data_ + L"\\MINI000W.TXT")), std::wstring::npos)
        << "the host path: " << narrow(message);
    EXPECT_FALSE(startsWith(text(main_, kIdStatusLine), L"Badania zosta"))
        << narrow(text(main_, kIdStatusLine));
    EXPECT_EQ(GetFileAttributesW(data_.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing made";
}

// The chart's "Wczytaj log": the system's Open dialog among the data files.
TEST_F(Win32Dialogs, TheOpenDialogStartsAmongTheDataFilesAndFindsATypedName) {
    std::string log(3000, '\0');
    for (size_t i = 0; i < log.size(); ++i)
        log[i] = static_cast<char>(i * 7 + 3);
    writeFile(data_ + L"\\PACJENT.LOG", log);
    writeFile(data_ + L"\\kontrola.Log", "x");
    writeFile(data_ + L"\\notatki.txt", "no log");
    start("sim:ardo?pace=fast&seed=3");
    chooseRow(main_, kIdTypeList, kArdoRow);
    ASSERT_TRUE(waitUntil([this] { return enabled(main_, kIdSaveData); }))
        << narrow(text(main_, kIdStatusLine));
    click(main_, kIdEditData);
    HWND chart = dialogNamed(L"Wykres danych Ardo");
    ASSERT_NE(chart, nullptr);
    auto openTheDialog = [&] {
        click(chart, kIdChartLoad);
        return dialogNamed(L"Odczyt pliku do bufora");
    };
    HWND open = openTheDialog();
    ASSERT_NE(open, nullptr);

    RemoteBuffer folder(open, MAX_PATH * sizeof(wchar_t));
    SendMessageW(open, CDM_GETFOLDERPATH, MAX_PATH, folder.address());
    EXPECT_EQ(lower(folder.readText()), lower(data_)) << "starts in the data directory";
    HWND files = nullptr;
    EnumChildWindows(open, findListView, reinterpret_cast<LPARAM>(&files));
    ASSERT_NE(files, nullptr);
    std::vector<std::wstring> names;
    EXPECT_TRUE(waitUntil([&] {
        names = listViewNames(files);
        for (std::wstring& name : names)
            name = lower(name);
        std::sort(names.begin(), names.end());
        return names == std::vector<std::wstring>{L"kontrola.log", L"pacjent.log"};
    })) << names.size()
        << " files, the first " << (names.empty() ? "" : narrow(names[0]));

    // A name typed without its extension finds PACJENT.LOG.
    // The name field: an edit of its own (edt1), or the one inside the name combo (cmb13).
    HWND nameField = nullptr;
    EnumChildWindows(
        open,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t className[64];
            GetClassNameW(child, className, 64);
            int id = GetDlgCtrlID(child);
            if (lower(className) != L"edit" || (id != edt1 && id != cmb13))
                return TRUE;
            *reinterpret_cast<HWND*>(param) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&nameField));
    ASSERT_NE(nameField, nullptr);
    SendMessageW(nameField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"pacjent"));
    PostMessageW(open, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(open, IDOK)));
    ASSERT_TRUE(waitUntil([open] { return !IsWindow(open); })) << "the dialog took the name";
    // The Ardo reception in the buffer, never saved, is kept apart first.
    EXPECT_TRUE(startsWith(answerMessageBox(main_), L"Niezapisane dane transmisji z "));
    std::wstring loaded;
    EXPECT_TRUE(waitUntil([&] {
        loaded = windowText(chart);
        return lower(loaded) == lower(L"Wykres danych Ardo - " + data_ + L"\\pacjent.log");
    })) << narrow(loaded);

    // Cancelled, the second dialog (which offers the last name) changes nothing.
    open = openTheDialog();
    ASSERT_NE(open, nullptr);
    click(open, IDCANCEL);
    ASSERT_TRUE(waitUntil([open] { return !IsWindow(open); }));
    Sleep(200);
    EXPECT_EQ(windowText(chart), loaded);

    // The file is what the buffer holds now: saved again, byte for byte.
    click(chart, kIdChartOk);
    ASSERT_TRUE(waitUntil([chart] { return !IsWindow(chart) || !IsWindowVisible(chart); }));
    ASSERT_TRUE(waitUntil([this] { return IsWindowEnabled(main_) != FALSE; }));
    click(main_, kIdSaveData);
    EXPECT_TRUE(waitUntil([&] { return readFile(data_ + L"\\ARDO000W.LOG").size() == log.size(); }))
        << readFile(data_ + L"\\ARDO000W.LOG").size() << " bytes";
    EXPECT_TRUE(readFile(data_ + L"\\ARDO000W.LOG") == log);
}

// Run again by the script on a desktop of 1920x1080.
TEST_F(Win32Dialogs, DialogsArePlacedOnTheRealScreenTheCalibrationBesideTheMainDialog) {
    expectTheScreenAsked();
    start("sim:calibration?pace=fast&rate=200&seed=3");
    ASSERT_TRUE(waitUntil([this] { return IsWindowVisible(main_) != FALSE; }));
    RECT area = workArea();
    RECT main = rectOf(main_);
    EXPECT_NEAR((main.left + main.right) / 2, (area.left + area.right) / 2, 1)
        << shown(main) << " on " << shown(area);
    EXPECT_NEAR((main.top + main.bottom) / 2, (area.top + area.bottom) / 2, 1)
        << shown(main) << " on " << shown(area);

    chooseRow(main_, kIdTypeList, kCalibrationRow);
    HWND calib = dialogNamed(L"Kalibracja");
    ASSERT_NE(calib, nullptr);
    RECT c = rectOf(calib);
    RECT status = rectOf(GetDlgItem(main_, kIdStatusGroup));
    EXPECT_TRUE(inside(c, area)) << shown(c) << " on " << shown(area);
    EXPECT_FALSE(intersects(c, status)) << shown(c) << " over the status line " << shown(status);
    if (area.right - main.right >= c.right - c.left) {
        EXPECT_EQ(c.left, main.right) << "right of the main dialog where there is room";
    } else {
        EXPECT_FALSE(intersects(c, main)) << shown(c) << " beside " << shown(main);
    }
    click(calib, kIdCalibEnd);
    EXPECT_TRUE(waitForText(main_, kIdStatusLine, L"End!")) << narrow(text(main_, kIdStatusLine));
}

// The font a dialog template names as the dialog manager makes it at DPI, with
// the base units that turn dialog units into pixels: the text height, and the
// average width of the letters A-Z a-z rounded to whole pixels.
struct DialogFont {
    int emHeight = 0; // the height asked for, in pixels
    int em = 0;       // the height of its em as the font's metrics give it
    int height = 0;   // tmHeight: the base unit down, and a list row
    int averageWidth = 0;
};

DialogFont dialogFontAt(const DialogTemplate& t, UINT dpi) {
    DialogFont f;
    f.emHeight = MulDiv(t.fontSize, static_cast<int>(dpi), 72);
    std::wstring face(t.fontName, t.fontName + std::strlen(t.fontName));
    HFONT font = CreateFontW(-f.emHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_DONTCARE,
                             face.c_str());
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE letters{};
    GetTextExtentPoint32W(screen, kLetters, 52, &letters);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    DeleteObject(font);
    f.height = metrics.tmHeight;
    f.em = metrics.tmHeight - metrics.tmInternalLeading;
    f.averageWidth = (letters.cx / 26 + 1) / 2;
    return f;
}

const DialogTemplate& mainDialogTemplate() {
    for (const DialogTemplate& t : ProgramDialogTemplates()) {
        if (t.number == kMainDialogId)
            return t;
    }
    ADD_FAILURE() << "no main dialog template";
    static const DialogTemplate none;
    return none;
}

// Run again by the script at 144 dots per inch (150 %). The sizes follow from the
// font's own metrics, measured here at the dialog's dots per inch, so whichever
// font the system gives the dialog, it passes where the dialog scales with it.
TEST_F(Win32Dialogs, TheMainDialogScalesWithTheSystemsDpiAndShowsItsListWhole) {
    start("sim:no-such-device");
    ASSERT_TRUE(waitUntil([this] { return IsWindowVisible(main_) != FALSE; }));
    std::string asked = variable("NUV_EXPECT_DPI");
    UINT dpi = dpiOf(main_);
    if (!asked.empty()) {
        EXPECT_EQ(dpi, static_cast<UINT>(std::stoi(asked))) << "the dialog's dots per inch";
    }

    RECT client{};
    GetClientRect(main_, &client);
    MapWindowPoints(main_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    for (int id : {kIdStatusGroup, kIdStatusLine, kIdTypeLabel, kIdTypeList, kIdSaveData,
                   kIdEditData, kIdEnd, kIdBreak}) {
        EXPECT_TRUE(inside(rectOf(GetDlgItem(main_, id)), client))
            << "control " << id << " at " << shown(rectOf(GetDlgItem(main_, id)))
            << " inside the dialog's " << shown(client);
    }
    HWND list = GetDlgItem(main_, kIdTypeList);
    int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    RECT rows{};
    GetClientRect(list, &rows);
    EXPECT_GE(rows.bottom, 4 * row) << "the four rows of " << row << " pixels whole";

    const DialogTemplate& t = mainDialogTemplate();
    DialogFont font = dialogFontAt(t, dpi);
    std::string measured = std::string(t.fontName) + " " + std::to_string(t.fontSize) + " at " +
                           std::to_string(dpi) + " dpi: " + std::to_string(font.emHeight) +
                           " px asked, an em of " + std::to_string(font.em) + " px, " +
                           std::to_string(font.height) + " px high, " +
                           std::to_string(font.averageWidth) + " px wide on average";
    // Dialog units: 4 across are the average width, 8 down the height.
    EXPECT_NEAR(client.right - client.left, MulDiv(t.cx, font.averageWidth, 4), 1)
        << shown(client) << " for " << t.cx << " units across, " << measured;
    EXPECT_NEAR(client.bottom - client.top, MulDiv(t.cy, font.height, 8), 1)
        << shown(client) << " for " << t.cy << " units down, " << measured;
    EXPECT_EQ(row, font.height) << "a list row is the font's height, " << measured;
    if (dpi == 144) {
        // 150 %: the em asked for is half as high again as at 96 dpi (8 points
        // are 10⅔ pixels there), exactly; the row above is that font's height.
        EXPECT_EQ(2 * 72 * font.emHeight, 3 * 96 * t.fontSize) << measured;
        EXPECT_TRUE(screenshot(main_, "main-dialog-150") || !shots());
    }
}

// The device sends at its pace (9600 bit/s) and then falls silent for an hour in
// the middle of its first test: the end must come before its next byte, without
// waiting for the device, whatever the machine's load.
TEST_F(Win32Dialogs, BreakEscapeAndCloseBoxEndAPacedReceptionAtOnce) {
    start("sim:kv318-text?tests=50&pause-after=600&pause-ms=3600000");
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
        // The reception broken off before, never saved, is kept apart, and the box says where.
        if (&c != &cases[0]) {
            EXPECT_TRUE(startsWith(answerMessageBox(main_), L"Niezapisane dane transmisji z "));
        }
        ASSERT_TRUE(waitUntil([this] {
            return enabled(main_, kIdBreak) && startsWith(text(main_, kIdStatusLine), L"Test");
        })) << narrow(text(main_, kIdStatusLine));
        if (!shot) {
            EXPECT_TRUE(screenshot(main_, "main-dialog-reception") || !shots());
            shot = true;
        }
        c.act();
        ASSERT_TRUE(waitForText(main_, kIdStatusLine, L"User break!"))
            << "ended before the device's next byte: " << narrow(text(main_, kIdStatusLine));
        EXPECT_TRUE(waitForIdleControls(true, true));
        EXPECT_TRUE(IsWindowVisible(main_)) << "only End closes the dialog";
    }
}

TEST_F(Win32Dialogs, CalibrationSavesAndDeletesSamplesThroughItsButtons) {
    start("sim:calibration?pace=fast&rate=200&seed=3"); // samples until the port closes
    chooseRow(main_, kIdTypeList, kCalibrationRow);
    HWND calib = dialogNamed(L"Kalibracja");
    ASSERT_NE(calib, nullptr);
    EXPECT_EQ(windowText(calib), L"Kalibracja [" + root_ + L"\\CALIB.TXT]")
        << "the file's path in the system's own form";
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

TEST_F(Win32Dialogs, ArdoReceptionSavedAndShownAsAChart) {
    start("sim:ardo?pace=fast&seed=3");
    chooseRow(main_, kIdTypeList, kArdoRow);
    ASSERT_TRUE(waitUntil([this] { return enabled(main_, kIdSaveData); }))
        << narrow(text(main_, kIdStatusLine));

    // The save is over within a frame here: its progress window is pictured by
    // win32_progress_test, which holds the save at its first step.
    click(main_, kIdSaveData);
    const std::wstring name = L"ARDO000W.LOG";
    ASSERT_TRUE(waitUntil([&] { return fileSize(data_ + L"\\" + name) == 409600; }))
        << fileSize(data_ + L"\\" + name) << " bytes " << narrow(text(main_, kIdStatusLine));

    click(main_, kIdEditData);
    HWND chart = dialogNamed(L"Wykres danych Ardo - C:\\NUV\\" + name);
    ASSERT_NE(chart, nullptr);
    RECT c = rectOf(chart);
    RECT m = rectOf(main_);
    EXPECT_NEAR((c.left + c.right) / 2, (m.left + m.right) / 2, 1)
        << shown(c) << " over " << shown(m);
    EXPECT_NEAR((c.top + c.bottom) / 2, (m.top + m.bottom) / 2, 1)
        << shown(c) << " over " << shown(m);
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
    std::wstring reason = answerMessageBox(main_);
    EXPECT_TRUE(startsWith(reason, L"COM1")) << "the box says why: " << narrow(reason);
    EXPECT_TRUE(waitForIdleControls(false, false));
}

// The mode's loop dispatches nothing: each block is on the screen at once, and
// ESC reaches it through the key's state.
TEST_F(Win32Dialogs, DtrModeShowsEachBlockAndEndsOnEscape) {
    start("sim:dtr2?bytes=0x12,0x34");
    pressCtrlShiftD();
    HWND dtr = dialogNamed(L"Transmisja:  DTR - 2 bajty");
    ASSERT_NE(dtr, nullptr);
    EXPECT_FALSE(intersects(rectOf(dtr), rectOf(GetDlgItem(main_, kIdStatusGroup))))
        << "the DTR window " << shown(rectOf(dtr)) << " leaves the status line "
        << shown(rectOf(GetDlgItem(main_, kIdStatusGroup))) << " in sight";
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
    // The windows' places and sizes in the screen's own pixels, as the program has them.
    using SetAwareness = BOOL(WINAPI*)(HANDLE);
    auto aware = reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (aware == nullptr || !aware(reinterpret_cast<HANDLE>(-4))) // per monitor, version 2
        SetProcessDPIAware();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
