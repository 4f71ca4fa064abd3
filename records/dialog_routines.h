// Routines on the main dialog that every part of the program uses: the status
// line, the idle controls, enabling a control and centring a window.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace nuv {

// Writes the main dialog's status line.
void ShowStatusLine(const char* text);

// Draws an error text into the status line: a white copy two pixels to the
// right, then the dark red text. Nothing is stored: a repaint wipes it.
void DrawStatus(const char* text);

// Enables or disables the controls that stay usable while no transmission runs.
void EnableIdleControls(BOOL enable);

void EnableControl(HWND dialog, uint16_t id, BOOL enable);

// Centres window over reference (the screen when reference is none), kept on the screen.
void CenterWindow(HWND window, HWND reference);

} // namespace nuv
