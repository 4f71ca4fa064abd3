/*
 * Starts the program under test in a process of its own and works its windows from outside,
 * polling because nothing here is told when a window opens or a text changes. SetUp makes a fresh
 * directory with settings, launch puts the paths and ports into the environment and starts the
 * program inside a job, and TearDown ends that job. Between these, dialogs are looked up among the
 * top dialogs and read, then driven with messages. What may set off longer work is posted rather
 * than sent, so the test goes on and can meet a box the program opens in answer.
 */
#include "tests/windows/window_robot.h"

#include <commdlg.h>
#include <dlgs.h>

#include <cstdio>
#include <cstring>
#include <cwctype>

#include "resources/controls.h"
#include "tests/windows/dialog_search.h"

namespace nuv::testing {

namespace {

constexpr DWORD kPollMs = 20;

// Lowercased, so that the comparisons with "static" and "button" hold however the system spells
// the class. A window that is gone gives an empty name.
std::wstring classOf(HWND window) {
    wchar_t name[64];
    int n = GetClassNameW(window, name, 64);
    return lower(std::wstring(name, static_cast<size_t>(n > 0 ? n : 0)));
}

} // namespace

std::wstring ownDirectory() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, n);
    // Keeps the closing backslash, so a file name can be appended directly: C:\t\a.exe gives
    // C:\t\.
    return self.substr(0, self.find_last_of(L"\\/") + 1);
}

// Holds at most 1023 characters and cuts a longer text; a null or vanished window reads as empty.
std::wstring windowText(HWND window) {
    wchar_t text[1024];
    int n = GetWindowTextW(window, text, 1024);
    return std::wstring(text, static_cast<size_t>(n > 0 ? n : 0));
}

std::wstring fieldText(HWND edit) {
    wchar_t text[256] = {};
    DWORD_PTR got = 0;
    // The timeout and SMTO_ABORTIFHUNG keep a hung program from blocking the test for good. On
    // failure got stays 0, and the field reads as empty.
    SendMessageTimeoutW(edit, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        kWaitMs, &got);
    return std::wstring(text, got);
}

// Letters beyond ASCII as \uXXXX, so that a failure shows the Polish ones.
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        out += escape;
    }
    return out;
}

// Widens byte by byte without decoding, so only ASCII comes through unchanged.
std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// A text shorter than the start does not match, and an empty start matches any text.
bool startsWith(const std::wstring& text, const std::wstring& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

std::string readFile(const std::wstring& path) {
    std::string bytes;
    // Sharing for writing lets a file be read while the program still has it open, as a journal is
    // in the middle of a reception. A file that cannot be opened reads the same as an empty one.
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

// Counts line ends, so a last line without one is left out: "a\nb" gives 1.
int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

long long fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // Widened before the shift, because shifting a 32-bit DWORD by 32 is undefined.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        // Asked once more at the deadline, so a condition that came true during the last sleep
        // still counts. The condition is thus checked at least once even with a timeout of 0.
        if (GetTickCount64() >= deadline)
            return done();
        Sleep(kPollMs);
    }
    return true;
}

std::string described(const ShownBox& box) {
    if (!box.found)
        return "(no message box)";
    std::string buttons;
    for (const std::wstring& button : box.buttons)
        buttons += (buttons.empty() ? "" : " / ") + narrow(button);
    return "[" + narrow(box.caption) + "] " + narrow(box.text) + " [" + buttons + "]";
}

void ProgramTest::SetUp() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Process id, tick count and this counter together keep two tests apart even when both start
    // within one tick; the directory must be new, or the ASSERT on its creation fails.
    static int run = 0;
    root_ = std::wstring(temp) + L"nuv-dialogs-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++run);
    data_ = root_ + L"\\nuv";
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(data_.c_str(), nullptr));
    marker_ = root_ + L"\\edited.txt";
    // The first start keeps its journals in root_ itself; endProgram gives later starts a folder
    // of their own.
    state_ = root_;
    // The editor is this program under a short name (the program's command
    // lines are short), started in the settings file's directory.
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(n > 0 && CopyFileW(self, (root_ + L"\\ed.exe").c_str(), FALSE));
    writeFile(root_ + L"\\KV318COM.INI",
              "[Communication]\r\nCOM=1\r\nTXT_Edit=ed.exe --edited edited.txt %s\r\n"
              "LOG_Edit=ed.exe --edited edited.txt %s\r\n");
}

void ProgramTest::endProgram() {
    TearDown();
    static int run = 0;
    state_ = root_ + L"\\state-" + std::to_wstring(++run);
}

// May run twice for one start, since tests call it midway and the framework calls it again at the
// end: the cleared handles make the second call do nothing.
void ProgramTest::TearDown() {
    if (program_.hProcess != nullptr) {
        // kv318com.exe and the window program it started, whatever state they are in.
        TerminateJobObject(job_, 9);
        // Termination is only requested by the call above; the wait lets the process be gone
        // before a next start uses the same files. main_ keeps its old handle until startWith sets
        // it again.
        WaitForSingleObject(program_.hProcess, kWaitMs);
        CloseHandle(program_.hProcess);
        CloseHandle(program_.hThread);
        program_ = {};
    }
    if (job_ != nullptr)
        CloseHandle(job_);
    job_ = nullptr;
}

// Callers append pairs of their own to this list; launch applies it in order, so a later NUV_COM1
// replaces the one given here.
Variables ProgramTest::onlyPort(const std::string& device) {
    Variables ports;
    for (int n = 1; n <= 9; ++n)
        ports.emplace_back("NUV_COM" + std::to_string(n), n == 1 ? device : "sim:no-such-device");
    return ports;
}

void ProgramTest::start(const std::string& device) {
    startWith(onlyPort(device));
    ASSERT_NE(main_, nullptr) << "the main dialog opened";
}

void ProgramTest::startWith(const Variables& variables) {
    launch(variables);
    main_ = mainDialog();
}

// The variables are set in this test's own process and inherited by the program. They outlast a
// launch, so the directories are set anew and the nine ports removed before the given variables
// apply. A failed ASSERT leaves only this function: startWith still waits for the dialog, which is
// why its callers check main_.
void ProgramTest::launch(const Variables& variables) {
    SetEnvironmentVariableW(L"NUV_DATA_DIR", data_.c_str());
    SetEnvironmentVariableW(L"NUV_INI", (root_ + L"\\KV318COM.INI").c_str());
    // Its own reception journals: a run this test ended by force is no other's to recover.
    SetEnvironmentVariableW(L"NUV_STATE_DIR", state_.c_str());
    for (int n = 1; n <= 9; ++n)
        SetEnvironmentVariableA(("NUV_COM" + std::to_string(n)).c_str(), nullptr);
    for (const auto& [name, value] : variables)
        SetEnvironmentVariableW(wide(name).c_str(), value == "-" ? nullptr : wide(value).c_str());
    std::wstring command = L"\"" + ownDirectory() + L"kv318com.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    job_ = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job_, nullptr);
    // Started suspended so that it joins the job before it runs any code; a child started earlier
    // would lie outside the job and survive TearDown. The command goes in through data() because
    // CreateProcessW may write into that buffer.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, root_.c_str(), &startup, &program_));
    ASSERT_TRUE(AssignProcessToJobObject(job_, program_.hProcess));
    ResumeThread(program_.hThread);
}

HWND ProgramTest::mainDialog() const {
    HWND found = nullptr;
    waitUntil([&] {
        found = FindTopDialog([](HWND window) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // Compared with this process rather than with program_, because the window belongs to
            // a child of kv318com.exe with another process id. The type list is what tells the
            // main dialog from others.
            return process != GetCurrentProcessId() && GetDlgItem(window, kIdTypeList) != nullptr;
        });
        return found != nullptr;
    });
    return found;
}

HWND ProgramTest::findDialog(const std::wstring& captionStart) {
    return FindTopDialog([&](HWND window) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        return process != GetCurrentProcessId() && startsWith(windowText(window), captionStart);
    });
}

HWND ProgramTest::dialogNamed(const std::wstring& captionStart) const {
    HWND found = nullptr;
    waitUntil([&] { return (found = findDialog(captionStart)) != nullptr; });
    return found;
}

HWND ProgramTest::messageBoxOver(HWND owner) {
    return FindTopDialog([owner](HWND window) {
        HWND by = GetWindow(window, GW_OWNER);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        // With an owner given, a box counts when that window owns it directly or through one
        // window between, such as a box over a dialog opened from the main one. Without one, any
        // dialog of another process counts except the main dialog.
        bool ours =
            owner != nullptr
                ? by == owner || (by != nullptr && GetWindow(by, GW_OWNER) == owner)
                : process != GetCurrentProcessId() && GetDlgItem(window, kIdTypeList) == nullptr;
        // The box's icon (stc1) or its text (-1): a progress window is no box.
        return ours && (GetDlgItem(window, stc1) != nullptr || GetDlgItem(window, 0xFFFF));
    });
}

std::wstring ProgramTest::boxText(HWND box) {
    std::wstring found;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            // A static without text, such as the one that holds the icon, is passed over;
            // returning FALSE stops the search at the first with words.
            std::wstring text = windowText(child);
            if (classOf(child) != L"static" || text.empty())
                return TRUE;
            *reinterpret_cast<std::wstring*>(param) = text;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

ShownBox ProgramTest::takeMessageBox(HWND owner, int answer, DWORD timeoutMs) {
    ShownBox shown;
    HWND box = nullptr;
    if (!waitUntil([&] { return (box = messageBoxOver(owner)) != nullptr; }, timeoutMs))
        return shown;
    shown.found = true;
    shown.caption = windowText(box);
    shown.text = boxText(box);
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            if (classOf(child) == L"button" && IsWindowVisible(child))
                reinterpret_cast<ShownBox*>(param)->buttons.push_back(windowText(child));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&shown));
    // A box without the wanted button is closed by another one, so that it does not stand in the
    // way of the steps that follow.
    HWND button = GetDlgItem(box, answer);
    if (button == nullptr)
        button = GetDlgItem(box, IDOK);
    if (button == nullptr)
        button = GetDlgItem(box, IDCANCEL);
    PostMessageW(button, BM_CLICK, 0, 0);
    // Waits until the box is gone, or the next call could find this same box and take it for a new
    // one.
    if (!waitUntil([box] { return !IsWindow(box); }))
        shown.text += L" (the message box stayed)";
    return shown;
}

std::wstring ProgramTest::answerMessageBox(HWND owner) {
    ShownBox box = takeMessageBox(owner);
    return box.found ? box.text : L"(no message box)";
}

bool ProgramTest::noMessageBoxOver(HWND owner) {
    // A true result costs the full 300 ms, while a box already there ends the wait at the first
    // check.
    return !waitUntil([owner] { return messageBoxOver(owner) != nullptr; }, 300);
}

void ProgramTest::chooseRow(HWND dialog, int id, int row) {
    HWND list = GetDlgItem(dialog, id);
    // LB_SETCURSEL does not notify the parent, so the notification is made by hand. The selection
    // is sent first and is therefore in place when the dialog handles LBN_SELCHANGE.
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

bool ProgramTest::waitForText(HWND dialog, int id, const std::wstring& wanted, DWORD timeoutMs) {
    return waitUntil([&] { return text(dialog, id) == wanted; }, timeoutMs);
}

bool ProgramTest::waitForField(HWND dialog, int id, const std::wstring& wanted) {
    return waitUntil([&] { return fieldText(GetDlgItem(dialog, id)) == wanted; });
}

bool ProgramTest::waitForIdleControls(bool save, bool edit) const {
    // The five states must hold in the same poll: with (true, true) the list, End, save and edit
    // are enabled and Break is not.
    return waitUntil([&] {
        return enabled(main_, kIdTypeList) && enabled(main_, kIdEnd) &&
               enabled(main_, kIdSaveData) == save && enabled(main_, kIdEditData) == edit &&
               !enabled(main_, kIdBreak);
    });
}

bool ProgramTest::programEnded(DWORD timeoutMs) const {
    // Watches kv318com.exe itself, not its child, and needs a started program: after TearDown the
    // handle is null and the answer is false.
    return WaitForSingleObject(program_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

} // namespace nuv::testing
