// The main dialog: the type list that starts a transmission, the status line,
// "Break", and "Save data"/"Edit data" afterwards.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace nuv {

BOOL MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

int16_t StartTransmission();
void EndTransmission();

// Draws an error text into the status line: a white copy two pixels to the
// right, then the dark red text. Nothing is stored: a repaint wipes it.
void DrawStatus(const char* text);

void EnableIdleControls(BOOL enable);
void EnableControl(HWND dialog, uint16_t id, BOOL enable);

// Centres window over reference (over the screen when reference is none).
void CenterWindow(HWND window, HWND reference);

// For the headless front end: how many times the end handling (commands 125,
// 1122, 1123) has run, the status it showed the last time (5 complete, 1 user
// break, 3 or 4 a receiver error), and how many starts found no port.
uint32_t EndHandlingCount();
int16_t LastEndStatus();
uint32_t ConnectErrorCount();

} // namespace nuv
