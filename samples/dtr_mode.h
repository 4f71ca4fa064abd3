// The DTR two-byte mode: raise a modem line, collect a short block, drop the
// line, show the block; again until ESC or a port error.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace nuv {

// The main dialog's handling of command 702.
void RunDtrMode();

// Dialog 1230, the DTR window: keeps DTR2FILE.TXT open (and empty) while it exists.
BOOL DtrWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A termination signal: the running DTR mode's loop ends at its next pass, as on
// ESC (at its first, when it has not reached it yet). Nothing when none runs.
void StopDtrMode();

// Adds a read's answer to the count of bytes in the block area. A negative
// answer is a port error: false, and the count keeps the bytes received.
bool AddReadAnswer(int16_t& count, int16_t answer);

// For the headless front end and tests: the DTR window (none while closed), how
// the last run ended (1 ESC, 3 port error) and how many blocks it showed.
HWND DtrWindow();
int16_t LastDtrEndStatus();
uint32_t DtrBlocksShown();

} // namespace nuv
