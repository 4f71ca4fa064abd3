/*
 * Runs the chart dialog: it picks a channel, scrolls, redraws the curve, and loads, edits or
 * exports the log. The handlers change the shared chartView and then ask for a repaint instead of
 * drawing. The paint is where the step and scale fields take effect: it reads them into sampleStep
 * and valueScale, draws, and writes the values used back. The log name in ardoLogName ties the
 * caption, the editor and the export together.
 */
#include "viewer/chart_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/real.h"
#include "files/output_files.h"
#include "platform/fs/settings.h"
#include "platform/text/cp1250.h"
#include "platform/ui/ui.h"
#include "records/dialog_routines.h"
#include "records/editor_command.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "serial/com_port.h"
#include "viewer/channel_export.h"
#include "viewer/chart_view.h"
#include "viewer/log_loading.h"

namespace nuv {
namespace {

constexpr const char kLogEditKey[] = "LOG_Edit";
// Room for the template caption, the log's name and a few characters of the joining format;
// snprintf cuts off anything longer.
constexpr int kCaptionSize = kTextSize + kNameAreaSize + 4;

// The dialog's caption from its template, before the log name is added.
char templateCaption[kTextSize];

// Sets a field's text only when it differs, so that showing the values in use
// after a paint leaves a field that shows them already alone.
void setFieldText(HWND dialog, int id, const char* text) {
    char current[kTextSize];
    GetDlgItemText(dialog, id, current, sizeof current);
    if (std::strcmp(current, text) != 0)
        SetDlgItemText(dialog, id, text);
}

// Shows the values in use and not what was typed, so an entry that readFields adjusted is replaced
// by its result.
void showFields(HWND dialog) {
    char text[kRealTextSize];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(sampleStep));
    setFieldText(dialog, kIdChartStep, text);
    FormatReal(valueScale, text, -1, -1);
    setFieldText(dialog, kIdChartScale, text);
}

void readFields(HWND dialog) {
    // GetDlgItemInt gives 0 for text that is no number, and no success flag is asked for, so
    // StepFromField has to turn 0 into a usable step.
    sampleStep = StepFromField(GetDlgItemInt(dialog, kIdChartStep, nullptr, FALSE));
    char text[kTextSize];
    GetDlgItemText(dialog, kIdChartScale, text, sizeof text);
    // The scale in use goes along with the text, so ScaleFromText can take it into account.
    valueScale = ScaleFromText(text, valueScale);
}

void showChannel(HWND dialog) {
    SetDlgItemText(dialog, kIdChartChannel, chartView.channelName);
    char text[kTextSize];
    std::snprintf(text, sizeof text, texts::kChartTotal,
                  static_cast<long>(chartView.channelExtent));
    SetDlgItemText(dialog, kIdChartTotal, text);
}

void showCaption(HWND dialog) {
    char caption[kCaptionSize];
    // Before any save or load the name is still the template: no file to name.
    if (IsUnsavedTemplate(ardoLogName))
        std::snprintf(caption, sizeof caption, "%s", templateCaption);
    else
        std::snprintf(caption, sizeof caption, texts::kChartCaption, templateCaption,
                      HostNameForText(ardoLogName).c_str());
    SetWindowText(dialog, caption);
}

// The plot's area and the range text under it, which the same paint draws again.
// The frame is taken anew: the dialog may have moved since it opened.
void requestRepaint(HWND dialog) {
    GetWindowRect(chartView.chartControl, &chartView.chartFrame);
    InvalidateRect(dialog, &chartView.chartFrame, FALSE);
    InvalidateRect(GetDlgItem(dialog, kIdChartRange), nullptr, FALSE);
}

// Must run before the first paint, which draws into chartControl. The page width is the control's
// full client width, while the plot itself is smaller by kPlotMargin on each side: 300 wide with a
// margin of 10 would leave 280.
void takePlotArea(HWND dialog) {
    chartView.chartControl = GetDlgItem(dialog, kIdChartPlot);
    GetWindowRect(chartView.chartControl, &chartView.chartFrame);
    RECT client;
    GetClientRect(chartView.chartControl, &client);
    chartView.pageWidth = static_cast<int16_t>(client.right - client.left);
    chartView.plotRect = RECT{client.left + kPlotMargin, client.top + kPlotMargin,
                              client.right - kPlotMargin, client.bottom - kPlotMargin};
}

BOOL openDialog(HWND dialog) {
    // Has to come before showCaption, which overwrites the window's title; read later, the
    // template would already contain a log name, and each new caption would add another.
    GetWindowText(dialog, templateCaption, sizeof templateCaption);
    showCaption(dialog);
    // chartView outlives the dialog, so a chart opened again starts at the first channel and the
    // left edge, not where the last one was left.
    chartView.channelIndex = 0;
    chartView.scrollX = 0;
    takePlotArea(dialog);
    showFields(dialog);
    // The channel is selected before showChannel, which prints the name and extent of the
    // selection.
    SelectChannel();
    showChannel(dialog);
    UpdateScrollBar(GetDlgItem(dialog, kIdChartScroll));
    CenterWindow(dialog, GetParent(dialog));
    return TRUE;
}

// The order matters: the fields are read first so that the curve uses what was just typed, and
// shown again last. The device context belongs to the plot control and must be released to that
// same window.
BOOL paint(HWND dialog) {
    HDC dc = GetDC(chartView.chartControl);
    readFields(dialog);
    DrawCurve(dc);
    showFields(dialog);
    ReleaseDC(chartView.chartControl, dc);
    return FALSE;
}

// The button steps through the channels. Name, total and scroll bar follow the new selection
// before the repaint is asked for.
void nextChannel(HWND dialog) {
    chartView.channelIndex = NextIndex(chartView.channelIndex, kChannelCount);
    SelectChannel();
    showChannel(dialog);
    UpdateScrollBar(GetDlgItem(dialog, kIdChartScroll));
    requestRepaint(dialog);
}

void editLog() {
    char commandTemplate[kTextSize];
    // The editor's command line comes from the program's ini file; the default editor stands in
    // when the key is absent.
    GetPrivateProfileString(kCommSection, kLogEditKey, texts::kDefaultEditor, commandTemplate,
                            kTextSize, commLink.iniPath);
    StartEditorOnSaved(commandTemplate, ardoLogName);
}

void loadLog(HWND dialog) {
    // The caption is rebuilt afterwards because a load can change the log name, and the whole
    // dialog is redrawn, not just the plot.
    LoadLogIntoBuffer(dialog);
    showCaption(dialog);
    InvalidateRect(dialog, nullptr, FALSE);
}

// The log the chart shows, as CSV for other tools. Until a save or a load has
// named a log, the name area holds its template and there is nothing to export.
void exportChannels(HWND dialog) {
    char caption[kCaptionSize];
    GetWindowText(dialog, caption, sizeof caption);
    if (std::strcmp(ardoLogName, texts::kArdoLogTemplate) == 0) {
        MessageBox(dialog, texts::kChartNothingToExport, caption, MB_OK | MB_ICONINFORMATION);
        return;
    }
    ExportResult result = ExportArdoLog(ardoLogName, "");
    std::string name = HostNameForText(result.path);
    // Sized from the path, because a long export path would not fit a fixed kTextSize buffer; the
    // extra kTextSize leaves room for the message around it.
    std::vector<char> text(name.size() + kTextSize);
    if (!result.ok) {
        std::snprintf(text.data(), text.size(), texts::kChartExportFailed, name.c_str());
        // The reason goes on a second line below the message that names the file.
        ShowError((std::string(text.data()) + "\n" + HostNameForText(result.problem)).c_str());
        return;
    }
    std::snprintf(text.data(), text.size(), texts::kChartExported, name.c_str());
    MessageBox(dialog, text.data(), caption, MB_OK | MB_ICONINFORMATION);
}

BOOL onCommand(HWND dialog, WPARAM id, uint16_t notification) {
    switch (id) {
    case kIdChartOk:
        EndDialog(dialog, 1);
        return TRUE;
    case kIdChartCancel:
        EndDialog(dialog, 0);
        return TRUE;
    case kIdChartStep:
    case kIdChartScale:
        // Only leaving the field asks for a repaint, and that paint reads the new value;
        // half-typed numbers cause no redraw of their own.
        if (notification == EN_KILLFOCUS)
            requestRepaint(dialog);
        return TRUE;
    case kIdChartChannel:
        nextChannel(dialog);
        return TRUE;
    case kIdChartEdit:
        editLog();
        return TRUE;
    case kIdChartLoad:
        loadLog(dialog);
        return TRUE;
    case kIdChartExport:
        exportChannels(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL onScroll(HWND dialog, WPARAM code, int thumbPosition) {
    int32_t old = chartView.scrollX;
    chartView.scrollX = ScrolledX(old, code, thumbPosition);
    // At either end of the curve a further step leaves the position as it was, and the redraw is
    // skipped.
    if (chartView.scrollX != old) {
        UpdateScrollBar(GetDlgItem(dialog, kIdChartScroll));
        requestRepaint(dialog);
    }
    return FALSE;
}

} // namespace

BOOL ChartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return openDialog(dialog);
    case WM_PAINT:
        return paint(dialog);
    case WM_COMMAND:
        return onCommand(dialog, wParam, HIWORD(lParam));
    case WM_HSCROLL:
        return onScroll(dialog, wParam, LOWORD(lParam));
    default:
        return FALSE;
    }
}

// Returns only when the dialog is closed. The OK and Cancel results are not used, so changed step
// and scale values stay in force either way.
void ShowChart(HWND owner) {
    DialogBox(kChartDialogId, owner, ChartDialogProc);
}

} // namespace nuv
