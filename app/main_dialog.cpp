#include "app/main_dialog.h"

#include <cstring>

#include "app/editor_command.h"
#include "app/records.h"
#include "app/transfer_vocabulary.h"
#include "common/text.h"
#include "files/output_files.h"
#include "platform/fs/settings.h"
#include "platform/ui/ui.h"
#include "reception/kv146_receiver.h"
#include "reception/stream_header.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "samples/calibration_dialog.h"
#include "samples/calibration_state.h"
#include "samples/dtr_mode.h"
#include "serial/com_port.h"
#include "serial/notify_window.h"
#include "viewer/chart_dialog.h"

namespace nuv {
namespace {

constexpr int16_t kReceiveThreshold = 100;
constexpr int16_t kCalibrationThreshold = 600;
constexpr int16_t kNoTransmitNotification = -1;
constexpr COLORREF kShadowColour = RGB(255, 255, 255);
constexpr COLORREF kErrorColour = RGB(128, 0, 0);
constexpr int kShadowOffset = 2;

uint32_t endHandlingCount = 0;
int16_t lastEndStatus = kStatusIdle;
uint32_t connectErrorCount = 0;

void setStatusLine(const char* text) {
    SetDlgItemText(commLink.mainDialog, kIdStatusLine, text);
}

void openDialog(HWND dialog, LPARAM creationParameter) {
    commLink.mainDialog = dialog;
    const char* title = reinterpret_cast<const char*>(creationParameter);
    if (title != nullptr && !IsBlank(title))
        SetWindowText(dialog, title);
    GetDlgItemText(dialog, kIdStatusLine, commLink.idleStatusText, kTextSize);
    commLink.status = kStatusIdle;
    for (const TransferTypeRow& row : kTransferTypes)
        SendDlgItemMessage(dialog, kIdTypeList, LB_ADDSTRING, 0, row.listText);
    commLink.transferType = 0;
    EnableControl(dialog, kIdSaveData, 0);
    EnableControl(dialog, kIdEditData, 0);
    GetWindowText(dialog, commLink.plainTitle, kTextSize);
    CenterWindow(dialog, appInfo.mainWindow);
}

void onTypeChosen(HWND dialog, uint16_t notification) {
    if (notification != LBN_SELCHANGE)
        return;
    LRESULT row = SendDlgItemMessage(dialog, kIdTypeList, LB_GETCURSEL, 0, LPARAM{0});
    if (row == LB_ERR || row < 0 || row >= kTransferTypeRows)
        return;
    uint16_t type = kTransferTypes[row].type;
    PrepareLink(type, dialog);
    PostMessage(dialog, WM_COMMAND, type, 0);
}

void startReception(HWND dialog, uint16_t type) {
    if (IsRunning(commLink.status))
        return;
    setStatusLine(texts::kStatusMaking);
    if (!StartTransmission())
        return;
    EnableControl(dialog, kIdBreak, 1);
    commLink.transferType = type;
    if (type == kTypeCalibration) {
        commLink.receivedCount = 0;
        SetEventMask(0);
        EnableNotification(kCalibrationThreshold, kNoTransmitNotification);
        ResetCalibrationRun();
        if (calibrationState.calibrationDialog)
            BringWindowToTop(calibrationState.calibrationDialog);
        else
            OpenCalibrationDialog(dialog);
        setStatusLine(texts::kStatusReadingSamples);
        return;
    }
    headerSeen = false;
    if (type == kTypeKv146)
        ResetKv146Reception();
    SetEventMask(0);
    EnableNotification(kReceiveThreshold, kNoTransmitNotification);
    setStatusLine(texts::kStatusWaiting);
}

void endHandling(HWND dialog, uint16_t command) {
    ++endHandlingCount;
    if (commLink.status == kStatusIdle && command != kCmdTransmissionEnded) {
        setStatusLine(commLink.idleStatusText);
        SendDlgItemMessage(dialog, kIdTypeList, LB_SETCURSEL, static_cast<WPARAM>(-1), LPARAM{0});
    } else {
        if (IsRunning(commLink.status) && command == kIdBreak)
            commLink.status = kStatusUserBreak;
        if (commLink.status < kStatusIdle)
            DrawStatus(StatusText(commLink.status));
        else
            setStatusLine(StatusText(commLink.status));
    }
    lastEndStatus = commLink.status;
    EndTransmission();
    if (command == kIdBreak) {
        EnableControl(dialog, kIdSaveData, 1);
        EnableControl(dialog, kIdEditData, 1);
    } else if (commLink.transferType == kTypeKv318) {
        EnableControl(dialog, kIdEditData, 0);
    } else if (commLink.transferType == kTypeCalibration) {
        EnableControl(dialog, kIdSaveData, 0);
        EnableControl(dialog, kIdEditData, 0);
    }
    EnableControl(dialog, kIdBreak, 0);
    if (command == kIdEnd)
        EndDialog(dialog, 0);
}

void saveData(HWND dialog) {
    switch (commLink.transferType) {
    case kTypeKv318:
        if (streamHeader.kind == kKindBinary)
            SaveBinaryFile();
        else if (streamHeader.kind == kKindText)
            SaveTextFile();
        else
            return;
        EnableControl(dialog, kIdEditData, 1);
        return;
    case kTypeArdo:
        SaveArdoLog();
        return;
    case kTypeKv146:
        SaveTextFile();
        return;
    default:
        return;
    }
}

void startEditor(const char* key, const char* fileName) {
    char commandTemplate[kTextSize];
    GetPrivateProfileString(kCommSection, key, texts::kDefaultEditor, commandTemplate, kTextSize,
                            commLink.iniPath);
    std::string command = FormEditorCommand(commandTemplate, fileName);
    WinExec(command.c_str(), SW_SHOWMAXIMIZED);
}

void editData(HWND dialog) {
    if (commLink.transferType == kTypeKv318 && streamHeader.kind == kKindBinary)
        startEditor("BIN_Edit", binaryFileName);
    else if (commLink.transferType == kTypeKv318 && streamHeader.kind == kKindText)
        startEditor("TXT_Edit", textFileName);
    else if (commLink.transferType == kTypeArdo)
        ShowChart(dialog);
}

// The DTR mode's shortcut: its line settings, then its command, unless a
// transmission runs.
void startDtrMode(HWND dialog) {
    if (IsRunning(commLink.status))
        return;
    PrepareLink(kTypeDtr, dialog);
    PostMessage(dialog, WM_COMMAND, kTypeDtr, 0);
}

BOOL onCommand(HWND dialog, uint16_t id, uint16_t notification) {
    switch (id) {
    case kIdCancel:
        PostMessage(dialog, WM_COMMAND, kIdBreak, 0);
        return TRUE;
    case kIdTypeList:
        onTypeChosen(dialog, notification);
        return TRUE;
    case kTypeKv318:
    case kTypeCalibration:
    case kTypeArdo:
    case kTypeKv146:
        startReception(dialog, id);
        return TRUE;
    case kTypeDtr:
        RunDtrMode();
        return TRUE;
    case kCmdStartDtrMode:
        startDtrMode(dialog);
        return TRUE;
    case kCmdTransmissionEnded:
    case kIdEnd:
    case kIdBreak:
        endHandling(dialog, id);
        return TRUE;
    case kIdSaveData:
        saveData(dialog);
        return TRUE;
    case kIdEditData:
        editData(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

BOOL MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        openDialog(dialog, lParam);
        return TRUE;
    case WM_COMMAND:
        return onCommand(dialog, wParam, HIWORD(lParam));
    default:
        return FALSE;
    }
}

int16_t StartTransmission() {
    if (OpenForReception() < 0) {
        ++connectErrorCount;
        DrawStatus(StatusText(kStatusConnectError));
        return 0;
    }
    EnableIdleControls(0);
    commLink.status = kStatusActive;
    CreateNotifyWindow();
    commLink.receivedCount = 0;
    return 1;
}

void EndTransmission() {
    SetWindowText(commLink.mainDialog, commLink.plainTitle);
    ClosePort();
    commLink.status = kStatusIdle;
    EnableIdleControls(1);
    DestroyNotifyWindow();
}

void DrawStatus(const char* text) {
    HWND dialog = commLink.mainDialog;
    SetDlgItemText(dialog, kIdStatusLine, "");
    HWND control = GetDlgItem(dialog, kIdStatusLine);
    HDC dc = GetDC(control);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(dialog, WM_GETFONT, 0, LPARAM{0}));
    HGDIOBJ previousFont = font ? SelectObject(dc, font) : HGDIOBJ{};
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    RECT client;
    GetClientRect(control, &client);
    int centre = (client.right - client.left + 1) / 2;
    int length = static_cast<int>(std::strlen(text));
    SetTextColor(dc, kShadowColour);
    TextOut(dc, centre + kShadowOffset, 0, text, length);
    SetTextColor(dc, kErrorColour);
    TextOut(dc, centre, 0, text, length);
    if (font)
        SelectObject(dc, previousFont);
    ReleaseDC(control, dc);
}

void EnableIdleControls(BOOL enable) {
    for (uint16_t id : {kIdTypeLabel, kIdTypeList, kIdSaveData, kIdEnd, kIdEditData})
        EnableControl(commLink.mainDialog, id, enable);
}

void EnableControl(HWND dialog, uint16_t id, BOOL enable) {
    EnableWindow(GetDlgItem(dialog, id), enable);
}

void CenterWindow(HWND window, HWND reference) {
    RECT outer;
    RECT inner;
    GetWindowRect(reference ? reference : GetDesktopWindow(), &outer);
    GetWindowRect(window, &inner);
    int16_t outerWidth = static_cast<int16_t>(outer.right - outer.left);
    int16_t outerHeight = static_cast<int16_t>(outer.bottom - outer.top);
    int16_t innerWidth = static_cast<int16_t>(inner.right - inner.left);
    int16_t innerHeight = static_cast<int16_t>(inner.bottom - inner.top);
    int16_t left = static_cast<int16_t>(outer.left + (outerWidth - innerWidth) / 2);
    int16_t top = static_cast<int16_t>(outer.top + (outerHeight - innerHeight) / 2);
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    SetWindowPos(window, kNoWindow, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

uint32_t EndHandlingCount() {
    return endHandlingCount;
}
int16_t LastEndStatus() {
    return lastEndStatus;
}
uint32_t ConnectErrorCount() {
    return connectErrorCount;
}

} // namespace nuv
