// The main dialog: the type list that starts a transmission, the status line,
// "Break", and "Save data"/"Edit data" afterwards.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace nuv {

BOOL MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// For the headless front end: how many times the end handling (commands 125,
// 1122, 1123) has run and the status it showed the last time (5 complete, 1 user
// break, 3 or 4 a receiver error).
uint32_t EndHandlingCount();
int16_t LastEndStatus();

} // namespace nuv
