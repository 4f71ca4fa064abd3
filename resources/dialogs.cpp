// The program's dialog templates. Places and sizes are dialog units of the
// dialog font (MS Sans Serif 8). Texts are code page 1250 bytes.
#include "resources/dialogs.h"

#include "platform/ui/dialog_template.h"
#include "resources/controls.h"

namespace nuv {

namespace {

using K = ControlKind;

constexpr uint32_t kTab = CTL_TABSTOP;
constexpr uint32_t kCentred = CTL_CENTER;

// ---- Main dialog (124) ----------------------------------------------------------------
constexpr ControlTemplate kMainControls[] = {
    {kIdStatusGroup, K::GroupBox, "Status", 4, 4, 250, 36, 0},
    {kIdStatusLine, K::Static, "Inactive.", 12, 22, 234, 8, kCentred},
    {kIdTypeLabel, K::Static, "Type", 6, 48, 246, 10, kCentred},
    {kIdTypeList, K::ListBox, "", 4, 60, 250, 34,
     CTL_NOTIFY | CTL_VSCROLL | CTL_BORDER | kTab | CTL_NOINTEGRALHT},
    {kIdSaveData, K::PushButton, "Save data", 4, 100, 120, 14, kTab},
    {kIdEditData, K::PushButton, "Edit data", 134, 100, 120, 14, kTab},
    {-1, K::BlackFrame, "", -1, 120, 260, 1, 0},
    {kIdEnd, K::DefPushButton, "End", 24, 130, 86, 18, kTab},
    {kIdBreak, K::PushButton, "Break", 149, 130, 86, 18, kTab | CTL_DISABLED},
};

// ---- Progress window (IDD_WATCH_WINDOW) -------------------------------------------------
constexpr ControlTemplate kProgressControls[] = {
    {kIdProgressMessage, K::Static, "", 4, 5, 177, 16, kCentred | CTL_MULTILINE},
    {kIdProgressBar, K::Static, "", 4, 24, 177, 7, kCentred},
    {kIdProgressMarkLeft, K::Static, "", 1, 41, 61, 7, kCentred},
    {kIdProgressCancel, K::PushButton, "Rezygnacja", 67, 38, 50, 14, kTab},
    {kIdProgressMarkRight, K::Static, "", 121, 41, 61, 7, kCentred},
};

// ---- Calibration dialog (183) ----------------------------------------------------------
// The sample line and its header across the top, the description framed below,
// the check box and the buttons in one row at the bottom.
constexpr ControlTemplate kCalibrationControls[] = {
    {kIdCalibHeader, K::Static, "", 4, 6, 274, 10, kCentred},
    {kIdCalibSample, K::Static, "No sample!", 4, 20, 274, 10, kCentred},
    {kIdCalibHex, K::AutoCheckBox, "&Hex", 8, 100, 40, 12, kTab},
    {kIdCalibSave, K::DefPushButton, "Save", 56, 99, 50, 14, kTab},
    {kIdCalibDelete, K::PushButton, "Delete", 112, 99, 50, 14, kTab},
    {kIdCalibEdit, K::PushButton, "Edit", 168, 99, 50, 14, kTab},
    {kIdCalibEnd, K::PushButton, "End", 224, 99, 50, 14, kTab},
    {-1, K::GroupBox, "Current sample description", 4, 36, 274, 56, 0},
    {kIdCalibDescription, K::Static, "", 10, 50, 262, 36, kCentred | CTL_MULTILINE},
};

// ---- DTR window (1230) -------------------------------------------------------------------
constexpr ControlTemplate kDtrControls[] = {
    {-1, K::Static, "Odczyt danych...\n\nESC - przerwanie", 4, 4, 211, 28,
     kCentred | CTL_MULTILINE},
    {-1, K::BlackFrame, "", 4, 36, 211, 1, 0},
    {-1, K::Static, "Odczyt:", 4, 44, 211, 10, kCentred},
    {kIdDtrBlock, K::Static, "", 4, 60, 210, 36, kCentred | CTL_MULTILINE},
};

// ---- Chart dialog (190) -------------------------------------------------------------------
// The plot over the whole width (648 x 308 pixels), the range text and the scroll
// bar under it, then the two fields with the channel total, then the buttons.
// Labels of the fields (no id).
// "Krok:" (step), "Skala:" (scale), "Wczytaj log" (load a log), "Edycja logu" (edit the log),
// "Eksport CSV" (the channels as CSV), "Zamknij" (close), "Anuluj" (cancel).
constexpr ControlTemplate kChartControls[] = {
    {kIdChartPlot, K::Static, "", 4, 4, 432, 190, CTL_BORDER},
    {kIdChartRange, K::Static, "", 4, 198, 432, 10, 0},
    {kIdChartScroll, K::HScrollBar, "", 4, 210, 432, 10, kTab},
    {-1, K::Static, "Krok:", 4, 230, 28, 8, 0},
    {kIdChartStep, K::Edit, "", 34, 228, 40, 12, kTab | CTL_BORDER | CTL_AUTOHSCROLL},
    {-1, K::Static, "Skala:", 84, 230, 28, 8, 0},
    {kIdChartScale, K::Edit, "", 114, 228, 56, 12, kTab | CTL_BORDER | CTL_AUTOHSCROLL},
    {kIdChartTotal, K::Static, "", 180, 230, 256, 8, 0},
    {kIdChartChannel, K::PushButton, "Wykres VOL.", 4, 252, 84, 14, kTab},
    {kIdChartLoad, K::PushButton, "Wczytaj log", 96, 252, 84, 14, kTab},
    {kIdChartEdit, K::PushButton, "Edycja logu", 188, 252, 84, 14, kTab},
    {kIdChartExport, K::PushButton, "Eksport CSV", 280, 252, 84, 14, kTab},
    {kIdChartOk, K::DefPushButton, "Zamknij", 292, 280, 68, 14, kTab},
    {kIdChartCancel, K::PushButton, "Anuluj", 368, 280, 68, 14, kTab},
};

constexpr uint32_t kPopup = DLG_POPUP | DLG_CAPTION | DLG_MODALFRAME;

const DialogTemplate kTemplates[] = {
    {kMainDialogId, nullptr, "NUV Data Transmision", 0, 0, 259, 156, 8, "MS Sans Serif",
     kPopup | DLG_SYSMENU | DLG_VISIBLE, kMainControls},
    // "Proszę czekać ..."
    {0, kProgressDialogName, "Prosz\xEA czeka\xE6 ...", 110, 110, 186, 55, 8, "MS Sans Serif",
     kPopup | DLG_VISIBLE, kProgressControls},
    {kCalibrationDialogId, nullptr, "Kalibracja", 0, 70, 282, 119, 8, "MS Sans Serif",
     kPopup | DLG_VISIBLE, kCalibrationControls},
    {kDtrDialogId, nullptr, "Transmisja:  DTR - 2 bajty", 0, 70, 219, 108, 8, "MS Sans Serif",
     kPopup | DLG_VISIBLE, kDtrControls},
    // "Wykres danych Ardo" (Ardo data chart)
    {kChartDialogId, nullptr, "Wykres danych Ardo", 0, 0, 440, 300, 8, "MS Sans Serif",
     kPopup | DLG_SYSMENU | DLG_VISIBLE, kChartControls},
};

// Ctrl+Shift+D in the main dialog starts the DTR two-byte mode: no list row or
// button offers it, and it should not be hit by accident.
constexpr ShortcutTemplate kShortcuts[] = {
    {kMainDialogId, 'D', KEY_CTRL | KEY_SHIFT, kCmdStartDtrMode},
};

} // namespace

std::span<const DialogTemplate> ProgramDialogTemplates() {
    return kTemplates;
}

void RegisterProgramDialogs() {
    RegisterDialogTemplates(ProgramDialogTemplates());
    RegisterDialogShortcuts(kShortcuts);
}

} // namespace nuv
