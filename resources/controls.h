// Control ids and command codes of the program's dialogs.
#pragma once

#include <cstdint>

namespace nuv {

// Dialog templates.
inline constexpr uint16_t kMainDialogId = 124;
inline constexpr uint16_t kCalibrationDialogId = 183;
inline constexpr uint16_t kChartDialogId = 190;
inline constexpr uint16_t kDtrDialogId = 1230;
inline constexpr const char kProgressDialogName[] = "IDD_WATCH_WINDOW";

// Main dialog (124).
inline constexpr uint16_t kIdStatusGroup = 1134;
inline constexpr uint16_t kIdStatusLine = 1125;
inline constexpr uint16_t kIdTypeLabel = 1143;
inline constexpr uint16_t kIdTypeList = 1124;
inline constexpr uint16_t kIdSaveData = 1141;
inline constexpr uint16_t kIdEditData = 1142;
inline constexpr uint16_t kIdEnd = 1122;
inline constexpr uint16_t kIdBreak = 1123;
// Commands posted to the main dialog that no control issues.
inline constexpr uint16_t kCmdTransmissionEnded = 125;
inline constexpr uint16_t kIdCancel = 2; // ESC and the close box
// The main dialog's shortcut for the DTR two-byte mode (Ctrl+Shift+D): prepares
// the DTR line settings and posts the mode's command (702) when nothing runs.
inline constexpr uint16_t kCmdStartDtrMode = 7020;
// "End" that asks nothing (a termination signal): unsaved data are kept in the
// recovered folder.
inline constexpr uint16_t kCmdEndWithoutQuestion = 1129;

// Progress window.
inline constexpr uint16_t kIdProgressCancel = 1001;
inline constexpr uint16_t kIdProgressBar = 1003;
inline constexpr uint16_t kIdProgressMessage = 1004;
inline constexpr uint16_t kIdProgressMarkLeft = 1005;
inline constexpr uint16_t kIdProgressMarkRight = 1006;

// Calibration dialog (183).
inline constexpr uint16_t kIdCalibEnd = 1;
inline constexpr uint16_t kIdCalibSample = 1188;
inline constexpr uint16_t kIdCalibHex = 1189;
inline constexpr uint16_t kIdCalibSave = 1190;
inline constexpr uint16_t kIdCalibDelete = 1191;
inline constexpr uint16_t kIdCalibHeader = 1192;
inline constexpr uint16_t kIdCalibDescription = 1193;
inline constexpr uint16_t kIdCalibEdit = 1194;

// DTR window (1230).
inline constexpr uint16_t kIdDtrBlock = 2012;

// Chart dialog (190).
inline constexpr uint16_t kIdChartOk = 1;
inline constexpr uint16_t kIdChartCancel = 2;
inline constexpr uint16_t kIdChartStep = 1208;
inline constexpr uint16_t kIdChartScale = 1209;
inline constexpr uint16_t kIdChartPlot = 1210;
inline constexpr uint16_t kIdChartChannel = 1212;
inline constexpr uint16_t kIdChartEdit = 1213;
inline constexpr uint16_t kIdChartTotal = 1214;
inline constexpr uint16_t kIdChartLoad = 1215;
inline constexpr uint16_t kIdChartExport = 1216; // the channels as CSV for other tools
inline constexpr uint16_t kIdChartScroll = 1217;
inline constexpr uint16_t kIdChartRange = 1218;

} // namespace nuv
