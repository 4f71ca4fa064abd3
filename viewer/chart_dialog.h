// The chart dialog: one channel of the Ardo data in the transfer buffer drawn as a curve.
#pragma once

#include "platform/types.h"

namespace nuv {

// Runs dialog 190 modally, owned by owner.
void ShowChart(HWND owner);

// The procedure of dialog 190.
BOOL ChartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace nuv
