// The hidden window that receives the serial driver's notifications while a
// reception runs and passes them to the receiver of the running transfer type.
#pragma once

#include "platform/types.h"

namespace nuv {

HWND CreateNotifyWindow();
void DestroyNotifyWindow();

// The tests a KV318 or KV146 header announced that were still to come when the
// transfer buffer filled up and ended the last transmission; 0 when it was not cut.
uint16_t TestsCutOff();

// The window procedure (tests send it notifications directly).
LRESULT NotifyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace nuv
