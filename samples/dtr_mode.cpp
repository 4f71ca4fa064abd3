#include "samples/dtr_mode.h"

#include <cstdio>
#include <string>

#include "platform/comm/comm.h"
#include "platform/fs/files.h"
#include "platform/fs/settings.h"
#include "platform/ui/ui.h"
#include "reception/transmission.h"
#include "records/dialog_routines.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "samples/sample_files.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

constexpr char kStartKey[] = "DTR2BlockStart";
constexpr char kLengthKey[] = "DTR2BlockLenght";
constexpr char kStopKey[] = "DTR2BlockStop";
constexpr int16_t kDefaultStart = SETDTR;
constexpr int16_t kDefaultLength = 2;
constexpr int16_t kDefaultStop = CLRDTR;
constexpr int16_t kBlockAreaSize = 10;
constexpr int16_t kLongestBlock = 9;
constexpr int kWaitMs = 1; // a silent line is watched, not polled: the loop sleeps this long

struct DtrSettings {
    int16_t startCode;
    int16_t blockLength;
    int16_t stopCode;
};

// The DTR window and the file it keeps open while it exists.
struct DtrWindowState {
    HWND window{};
    HFILE file = HFILE_ERROR;
};

DtrWindowState dtr;
bool running = false;    // from the start of the mode to its end: it holds the thread
bool stopWanted = false; // StopDtrMode
int16_t lastEndStatus = kStatusIdle;
uint32_t blocksShown = 0;

int16_t readSetting(const char* key, int16_t defaultValue) {
    return static_cast<int16_t>(
        GetPrivateProfileInt(kCommSection, key, defaultValue, commLink.iniPath));
}

void writeSetting(const char* key, int16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, texts::kDecimalSetting, static_cast<int>(value));
    WritePrivateProfileString(kCommSection, key, text, commLink.iniPath);
}

// The settings with their effective values, which are written back so that
// the keys are in the settings file afterwards.
DtrSettings readSettings() {
    DtrSettings settings{readSetting(kStartKey, kDefaultStart),
                         readSetting(kLengthKey, kDefaultLength),
                         readSetting(kStopKey, kDefaultStop)};
    if (settings.blockLength < 0 || settings.blockLength > kLongestBlock)
        settings.blockLength = kLongestBlock;
    writeSetting(kStartKey, settings.startCode);
    writeSetting(kLengthKey, settings.blockLength);
    writeSetting(kStopKey, settings.stopCode);
    return settings;
}

void openDtrWindow() {
    if (dtr.window)
        BringWindowToTop(dtr.window);
    else
        CreateDialog(TemplateRef(kDtrDialogId), commLink.mainDialog, DtrWindowProc);
}

void onInitDialog(HWND window) {
    dtr.window = window;
    std::string name = SettingsDirectoryFile(texts::kDtrFileName);
    dtr.file = OpenFile(name.c_str(), nullptr, OF_CREATE | OF_READWRITE);
    if (dtr.file == HFILE_ERROR)
        ShowError(texts::kDtrFileError);
    char caption[kTextSize];
    GetWindowText(window, caption, kTextSize);
    SetWindowText(window, CaptionWithFile(caption, name).c_str());
}

void onDestroy() {
    dtr.window = kNoWindow;
    if (dtr.file == HFILE_ERROR)
        return;
    _hwrite(dtr.file, "", 0);
    _lclose(dtr.file);
    dtr.file = HFILE_ERROR;
}

std::string blockText(const uint8_t* block, int16_t count) {
    std::string text;
    for (int16_t i = 0; i < count; ++i) {
        char piece[16];
        std::snprintf(piece, sizeof piece, texts::kDtrBlockByte, static_cast<int>(i),
                      static_cast<int>(block[i]));
        text += piece;
    }
    return text;
}

// No message loop runs meanwhile: the text is brought to the screen at once.
void showBlock(const uint8_t* block, int16_t count) {
    SetDlgItemText(dtr.window, kIdDtrBlock, blockText(block, count).c_str());
    ++blocksShown;
    RepaintNow(GetDlgItem(dtr.window, kIdDtrBlock));
}

bool escapePressed() {
    return (GetAsyncKeyState(VK_ESCAPE) & 1) != 0;
}

// Raises the request line, collects a block, drops the line and shows the block,
// until ESC or a port error. Answers the status of the end: 1 or 3.
int16_t acquire(const DtrSettings& settings) {
    uint8_t block[kBlockAreaSize];
    int16_t count = 0;
    int16_t endStatus = kStatusActive;
    while (endStatus == kStatusActive) {
        if (count == 0)
            EscapeCommFunction(commLink.portId, settings.startCode);
        int16_t got =
            ReadComm(commLink.portId, block + count, static_cast<int16_t>(kBlockAreaSize - count));
        if (!AddReadAnswer(count, got)) {
            endStatus = kStatusReadError;
            break; // the partial block is not shown
        }
        // The look at the key lets signals in too.
        if (escapePressed() || stopWanted)
            endStatus = kStatusUserBreak;
        if (count >= settings.blockLength) {
            EscapeCommFunction(commLink.portId, settings.stopCode);
            showBlock(block, count);
            count = 0;
        }
        if (got == 0 && endStatus == kStatusActive)
            CommWaitInput(commLink.portId, kWaitMs, -1);
    }
    return endStatus;
}

} // namespace

void StopDtrMode() {
    stopWanted = running;
}

bool AddReadAnswer(int16_t& count, int16_t answer) {
    if (answer < 0)
        return false;
    count = static_cast<int16_t>(count + answer);
    return true;
}

namespace {

void runDtrMode() {
    blocksShown = 0;
    DtrSettings settings = readSettings();
    SetDlgItemText(commLink.mainDialog, kIdStatusLine, StatusText(kStatusMaking));
    if (OpenForDtr() < 0) {
        ShowConnectError();
        return;
    }
    SetDlgItemText(commLink.mainDialog, kIdStatusLine, texts::kDtrStatus);
    openDtrWindow();
    commLink.status = acquire(settings);
    lastEndStatus = commLink.status;
    DestroyWindow(dtr.window);
    EndTransmission();
}

} // namespace

void RunDtrMode() {
    running = true;
    stopWanted = false;
    runDtrMode();
    running = false;
    stopWanted = false;
}

BOOL DtrWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    if (message == WM_INITDIALOG)
        onInitDialog(window);
    else if (message == WM_DESTROY)
        onDestroy();
    return FALSE;
}

HWND DtrWindow() {
    return dtr.window;
}
int16_t LastDtrEndStatus() {
    return lastEndStatus;
}
uint32_t DtrBlocksShown() {
    return blocksShown;
}

} // namespace nuv
