#include "samples/calibration_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/fs/files.h"
#include "platform/fs/settings.h"
#include "platform/ui/ui.h"
#include "records/calibration_state.h"
#include "records/dialog_routines.h"
#include "records/editor_command.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "samples/sample_files.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

constexpr char kSeparatorKey[] = "SampleSep";
constexpr char kEditorKey[] = "SampleEdit";
constexpr int kChannels = 3;
constexpr int32_t kLineEndLength = 2;
constexpr int kKeySize = 32;
constexpr int kDescriptionSize = 160;

// What the dialog keeps while it exists: CALIB.TXT and where its next line goes.
struct CalibrationFile {
    HFILE file = HFILE_ERROR;
    int32_t writePosition = 0;
    char editorTemplate[kTextSize] = "";
};

CalibrationFile calib;

bool fileOpen() {
    return calib.file != HFILE_ERROR;
}

void openCalibFile(HWND dialog) {
    std::string name = SettingsDirectoryFile(texts::kCalibFileName);
    calib.file = OpenFile(name.c_str(), nullptr, OF_CREATE | OF_READWRITE);
    if (!fileOpen())
        ShowError(texts::kCalibFileError);
    calib.writePosition = 0;
    EnableControl(dialog, kIdCalibDelete, 0);
    char caption[kTextSize];
    GetWindowText(dialog, caption, kTextSize);
    SetWindowText(dialog, CaptionWithFile(caption, name).c_str());
}

std::string columnHeader() {
    std::string header = texts::kCalibHeader;
    for (int channel = 0; channel < kChannels; ++channel) {
        char number[8];
        std::snprintf(number, sizeof number, texts::kCalibChannelNumber, channel);
        header += calibrationState.separator;
        header += channel == 0 ? texts::kCalibFirstChannel : texts::kCalibOtherChannel;
        header += number;
    }
    return header;
}

// Shows the settings' description of the record that the next Save writes.
void describeNextRecord(HWND dialog) {
    char key[kKeySize];
    std::snprintf(key, sizeof key, texts::kSampleInfoKey,
                  static_cast<int>(calibrationState.recordNumber));
    char value[kTextSize];
    GetPrivateProfileString(kCommSection, key, texts::kNoSampleInfo, value, kTextSize,
                            commLink.iniPath);
    char description[kDescriptionSize];
    std::snprintf(description, sizeof description, texts::kSampleDescription,
                  static_cast<int>(calibrationState.recordNumber), value);
    SetDlgItemText(dialog, kIdCalibDescription, description);
}

void openDialog(HWND dialog) {
    calibrationState.calibrationDialog = dialog;
    CheckDlgButton(dialog, kIdCalibHex, calibrationState.hexValues ? 1 : 0);
    openCalibFile(dialog);
    GetPrivateProfileString(kCommSection, kSeparatorKey, texts::kDefaultSampleSeparator,
                            calibrationState.separator, kSeparatorSize, commLink.iniPath);
    SetDlgItemText(dialog, kIdCalibHeader, columnHeader().c_str());
    GetPrivateProfileString(kCommSection, kEditorKey, texts::kDefaultEditor, calib.editorTemplate,
                            kTextSize, commLink.iniPath);
    describeNextRecord(dialog);
    SetFocus(GetDlgItem(dialog, kIdCalibSave));
}

void writeText(const char* text) {
    if (fileOpen())
        _hwrite(calib.file, text, static_cast<int32_t>(std::strlen(text)));
}

// Appends what follows the first ")" of the shown sample line, and CR LF.
void saveShownSample(HWND dialog) {
    char shown[kTextSize];
    GetDlgItemText(dialog, kIdCalibSample, shown, kTextSize);
    int16_t bracket = FindText(shown, ")");
    writeText(bracket < 0 ? shown : shown + bracket + 1);
    writeText(texts::kSavedLineEnd);
    calibrationState.recordNumber = static_cast<int16_t>(calibrationState.recordNumber + 1);
    describeNextRecord(dialog);
    int32_t position = _llseek(calib.file, 0, FILE_CURRENT);
    calib.writePosition = position < 0 ? 0 : position;
    if (calib.writePosition != 0)
        EnableControl(dialog, kIdCalibDelete, 1);
    MessageBeep(0);
}

bool atLineEnd() {
    char pair[kLineEndLength];
    if (_hread(calib.file, pair, kLineEndLength) != kLineEndLength)
        return false;
    return std::memcmp(pair, texts::kSavedLineEnd, kLineEndLength) == 0;
}

// Steps back from the CR LF that ends the last line to the start of that line:
// just after the previous CR LF, or the start of the file. -1 when the file
// refuses a step.
int32_t startOfLastLine() {
    int32_t position = calib.writePosition;
    if (position >= kLineEndLength)
        position = _llseek(calib.file, -kLineEndLength, FILE_CURRENT);
    while (position > 0) {
        if (_llseek(calib.file, -1, FILE_CURRENT) < 0)
            return -1;
        if (atLineEnd())
            return _llseek(calib.file, 0, FILE_CURRENT);
        position = _llseek(calib.file, -kLineEndLength, FILE_CURRENT);
    }
    return position;
}

// Moves the write position back to the start of the last saved line; the line
// stays in the file until a Save overwrites it or the closing cuts it off.
void takeBackLastLine(HWND dialog) {
    int32_t position = startOfLastLine();
    if (position < 0)
        return;
    calib.writePosition = position;
    calibrationState.recordNumber = static_cast<int16_t>(calibrationState.recordNumber - 1);
    describeNextRecord(dialog);
    EnableControl(dialog, kIdCalibDelete, calibrationState.recordNumber != 0);
    MessageBeep(MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, kIdCalibSave));
}

// "End", ESC and "Edit": the file is cut and closed (WM_DESTROY) before the
// calibration transmission is ended and before any editor starts. Only a
// calibration is ended: after a Break the dialog stays open while the operator
// may start another kind of reception, which its closing must not cut.
void closeDialog(HWND dialog, uint16_t command) {
    DestroyWindow(dialog);
    if (commLink.transferType == kTypeCalibration && IsRunning(commLink.status)) {
        PostMessage(commLink.mainDialog, WM_COMMAND, kCmdTransmissionEnded, 0);
        commLink.status = kStatusIdle;
    }
    if (command == kIdCalibEdit)
        StartEditor(calib.editorTemplate, texts::kCalibFileName);
}

// Cuts CALIB.TXT at the write position, dropping what a Delete took back and
// no later Save overwrote, and closes it.
void onDestroy() {
    calibrationState.calibrationDialog = kNoWindow;
    if (!fileOpen())
        return;
    _hwrite(calib.file, "", 0);
    _lclose(calib.file);
    calib.file = HFILE_ERROR;
}

void onCommand(HWND dialog, uint16_t id) {
    switch (id) {
    case kIdCalibHex:
        calibrationState.hexValues = IsDlgButtonChecked(dialog, kIdCalibHex) != 0;
        return;
    case kIdCalibSave:
        saveShownSample(dialog);
        return;
    case kIdCalibDelete:
        takeBackLastLine(dialog);
        return;
    case kIdCalibEnd:
    case kIdCancel:
    case kIdCalibEdit:
        closeDialog(dialog, id);
        return;
    default:
        return;
    }
}

} // namespace

void OpenCalibrationDialog(HWND owner) {
    calibrationState.calibrationDialog =
        CreateDialog(TemplateRef(kCalibrationDialogId), owner, CalibrationDialogProc);
}

BOOL CalibrationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        openDialog(dialog);
        return FALSE;
    case WM_COMMAND:
        onCommand(dialog, wParam);
        return FALSE;
    case WM_DESTROY:
        onDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace nuv
