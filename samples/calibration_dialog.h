// The calibration dialog: shows the newest sample, appends the chosen ones to
// CALIB.TXT, takes the last one back, and ends the calibration when closed.
#pragma once

#include "platform/types.h"

namespace nuv {

// Creates dialog 183 modeless, owned by owner, and stores it in the calibration state.
void OpenCalibrationDialog(HWND owner);

BOOL CalibrationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace nuv
