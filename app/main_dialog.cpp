/*
 * Runs the main dialog as a cycle of commands: choosing a type prepares the link and posts the
 * type's code, which starts the reception, and an end command later closes it and sets the buttons
 * for saving and editing. Much of the state lives in the shared commLink, whose status decides
 * whether a command may act. Commands that must wait behind others already queued are posted, not
 * called. Warnings collected during a reception are held back until endHandling has closed it.
 */
#include "app/main_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/reception_catalogue.h"
#include "common/text.h"
#include "files/output_files.h"
#include "files/reception_journal.h"
#include "platform/fs/paths.h"
#include "platform/fs/settings.h"
#include "platform/text/cp1250.h"
#include "platform/text/system_reason.h"
#include "platform/ui/ui.h"
#include "reception/kv146_receiver.h"
#include "reception/notify_window.h"
#include "reception/transmission.h"
#include "records/calibration_state.h"
#include "records/dialog_routines.h"
#include "records/editor_command.h"
#include "records/records.h"
#include "records/stream_header.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "samples/calibration_dialog.h"
#include "samples/dtr_mode.h"
#include "serial/com_port.h"
#include "viewer/chart_dialog.h"

namespace nuv {
namespace {

constexpr int16_t kReceiveThreshold = 100;
constexpr int16_t kCalibrationThreshold = 600;
constexpr int16_t kNoTransmitNotification = -1;

uint32_t endHandlingCount = 0;
int16_t lastEndStatus = kStatusIdle;
std::string warningAtEnd; // shown once the running reception has ended

void setStatusLine(const char* text) {
    SetDlgItemText(commLink.mainDialog, kIdStatusLine, text);
}

// The status line's initial text is read before a reception can overwrite it, because endHandling
// puts it back later. The title is read back after it may have been replaced, so plainTitle holds
// what the window really shows. A null or blank creation parameter leaves the title alone.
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
    // The row is used directly as an index into kTransferTypes, which relies on the list keeping
    // the order in which openDialog filled it. The range check also covers a list without a
    // selection.
    LRESULT row = SendDlgItemMessage(dialog, kIdTypeList, LB_GETCURSEL, 0, LPARAM{0});
    if (row == LB_ERR || row < 0 || row >= kTransferTypeRows)
        return;
    uint16_t type = kTransferTypes[row].type;
    // The link has to be prepared before the posted command arrives, since startReception opens
    // the transmission without setting the line up itself. The type code serves as the command id.
    PrepareLink(type, dialog);
    PostMessage(dialog, WM_COMMAND, type, 0);
}

// Said when the transmission starts; it still runs, and its journal keeps what
// arrives until the directory can take it.
void checkDataDirectory() {
    std::string problem = DataDirectoryProblemText();
    if (!problem.empty())
        ShowError(problem.c_str());
}

// After the log of a transmission that the full buffer cut short.
void warnIfCut(HWND dialog) {
    if (TestsCutOff() == 0)
        return;
    char text[kPathSize];
    std::snprintf(text, sizeof text,
                  InMessageLanguage(texts::kTransmissionCut, texts::kTransmissionCutPolish),
                  TestsCutOff());
    std::string caption = BoxCaption(dialog);
    MessageBox(dialog, text, caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// The reception runs on without its journal: the operator must know that a crash
// now would lose what arrives, and why.
void warnWithoutJournal(HWND dialog, const std::string& reason) {
    if (reason.empty())
        return;
    std::string text = std::string(InMessageLanguage(texts::kNoJournal, texts::kNoJournalPolish)) +
                       "\n" + HostNameForText(reason);
    std::string caption = BoxCaption(dialog);
    MessageBox(dialog, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Expects PrepareLink to have run for this type. A start during a running reception is ignored,
// and when StartTransmission fails, neither the journal nor the catalogue hears of it and "Break"
// is not enabled.
void startReception(HWND dialog, uint16_t type) {
    if (IsRunning(commLink.status))
        return;
    if (type != kTypeCalibration)
        checkDataDirectory();
    setStatusLine(texts::kStatusMaking);
    if (!StartTransmission())
        return;
    EnableControl(dialog, kIdBreak, 1);
    commLink.transferType = type;
    warnWithoutJournal(dialog, BeginReceptionJournal(type, commLink.portName));
    CatalogueReceptionStarted();
    // Calibration uses its own, higher threshold and a window of its own. A calibration dialog
    // that is still open is brought to the front and used again, so there is no second one.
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
    // What the previous reception left behind is cleared before notifications are enabled, so the
    // first data of the new stream does not meet an old header flag or old KV146 state.
    headerSeen = false;
    if (type == kTypeKv146)
        ResetKv146Reception();
    SetEventMask(0);
    EnableNotification(kReceiveThreshold, kNoTransmitNotification);
    setStatusLine(texts::kStatusWaiting);
}

void saveData(HWND dialog);

void showWarningAtEnd(HWND dialog) {
    if (warningAtEnd.empty())
        return;
    std::string text;
    // The stored text is emptied before the box opens. MessageBox handles messages while it is
    // shown, so a nested end would otherwise show the same warning again, and one added meanwhile
    // is kept for the next end.
    text.swap(warningAtEnd);
    std::string caption = BoxCaption(dialog);
    MessageBox(dialog, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Common end for "Break", "End" and the receiver's own end command. The order matters: status text
// first, then the record of how it ended, then the closing of the port, then the buttons, and
// boxes last, when nothing is running that they could hold up.
void endHandling(HWND dialog, uint16_t command) {
    // A "Break" that comes after the receiver has completed, before the end
    // command it posted is handled: that command, already queued, ends it.
    if (command == kIdBreak && commLink.status == kStatusIdle && commLink.notifyWindow)
        return;
    ++endHandlingCount;
    // Nothing was running and no receiver has reported, so the dialog returns to its opening look:
    // the saved idle text and no selected row.
    if (commLink.status == kStatusIdle && command != kCmdTransmissionEnded) {
        setStatusLine(commLink.idleStatusText);
        SendDlgItemMessage(dialog, kIdTypeList, LB_SETCURSEL, static_cast<WPARAM>(-1), LPARAM{0});
    } else {
        // Changed only while a reception runs, so a "Break" after a receiver error leaves the
        // error status to be shown.
        if (IsRunning(commLink.status) && command == kIdBreak)
            commLink.status = kStatusUserBreak;
        if (commLink.status < kStatusIdle)
            DrawStatus(StatusText(commLink.status));
        else
            setStatusLine(StatusText(commLink.status));
    }
    // Copied before EndTransmission, so that LastEndStatus tells how the reception ended whatever
    // the closing does to commLink.status.
    lastEndStatus = commLink.status;
    CatalogueReceptionEnded();
    std::string lost = PortLossReason(); // asked before the port closes
    EndTransmission();
    // "Break" offers both buttons whatever the type. After another end, a KV318 reception has
    // "Edit data" disabled because editData opens a saved file; saveByType enables it again after
    // the save. Calibration leaves nothing to save or edit. For Ardo and KV146 the buttons stay as
    // they were.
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
    if (command == kCmdTransmissionEnded)
        warnIfCut(dialog);
    if (!lost.empty())
        ShowError(HostNameForText(lost).c_str()); // the dialog is idle by now, "Save data" ready
    showWarningAtEnd(dialog);
    if (command == kIdEnd) {
        LetGoOfUnsavedReception(); // into the recovered folder, with a message
        EndDialog(dialog, 0);
    }
}

// "End" (or Enter in the list) with received data that no save holds asks
// first: "Tak" saves them as "Save data" does, "Nie" keeps them in the
// recovered folder, "Anuluj" goes back. A text file already saved stands for
// the operator's save: the stream as received is kept without a question.
void endAfterQuestion(HWND dialog) {
    // A running reception is ended without the question, as is one that is already saved or
    // converted. "Anuluj" is the one answer that skips endHandling; after "Tak" the dialog ends
    // whatever saveData did.
    if (!IsRunning(commLink.status) && ReceptionUnsaved() && !ReceptionConverted()) {
        std::string caption = BoxCaption(dialog);
        int answer = MessageBox(dialog, texts::kAskSaveBeforeEnd, caption.c_str(),
                                MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES)
            saveData(dialog);
    }
    endHandling(dialog, kIdEnd);
}

// The KV318 format is known from the stream header, not from the type. With neither a binary nor a
// text header nothing is written and "Edit data" keeps its state.
void saveByType(HWND dialog) {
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

// Each save of the data is a row of the catalogue.
void saveData(HWND dialog) {
    saveByType(dialog);
    CatalogueDataSaved();
}

void startEditor(const char* key, const char* fileName) {
    char commandTemplate[kTextSize];
    GetPrivateProfileString(kCommSection, key, texts::kDefaultEditor, commandTemplate, kTextSize,
                            commLink.iniPath);
    StartEditorOnSaved(commandTemplate, fileName);
}

// KV318 data goes to the editor set for its format, using the name of the saved file. Ardo data is
// shown as a chart inside the program, and other types do nothing.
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
        // Posted, so that it takes its place behind an end command the receiver may already have
        // queued; endHandling counts on that order when both arrive.
        PostMessage(dialog, WM_COMMAND, kIdBreak, 0);
        return TRUE;
    case kIdTypeList:
        onTypeChosen(dialog, notification);
        return TRUE;
    // These ids are the type codes that onTypeChosen posts, so the id can be passed on as the
    // type.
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
    case kIdEnd:
        endAfterQuestion(dialog);
        return TRUE;
    case kCmdEndWithoutQuestion:
        // Passed on as kIdEnd, so it closes the dialog exactly as "End" does, but without the
        // chance to save or cancel.
        endHandling(dialog, kIdEnd);
        return TRUE;
    case kCmdTransmissionEnded:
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
        // Follows the 16-bit message layout: the id is in wParam and the notification code in the
        // high word of lParam. The commands posted here carry lParam 0 and so notification 0.
        return onCommand(dialog, wParam, HIWORD(lParam));
    default:
        return FALSE;
    }
}

std::string DataDirectoryProblemText() {
    // The reason is converted from UTF-8 to CP1250 before it goes into the program's text. An
    // empty reason stays empty and tells the caller that there is no problem.
    std::string reason = Utf8ToCp1250(DataDirectoryProblem());
    if (reason.empty())
        return reason;
    std::string where = DataDirectoryInMessages();
    char text[2 * kPathSize];
    std::snprintf(text, sizeof text, texts::kDataDirectoryProblem, where.c_str(), reason.c_str());
    return text;
}

void WarnWhenReceptionEnds(const std::string& text, const char* captionNote) {
    // Warnings "A" and "B" become one text with a blank line between them. The caption is built
    // from plainTitle each time, so it shows the latest note and does not grow.
    warningAtEnd += (warningAtEnd.empty() ? "" : "\n\n") + text;
    std::string caption = std::string(commLink.plainTitle) + " - " + captionNote;
    SetWindowText(commLink.mainDialog, caption.c_str());
}

uint32_t EndHandlingCount() {
    return endHandlingCount;
}
int16_t LastEndStatus() {
    return lastEndStatus;
}

} // namespace nuv
