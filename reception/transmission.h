// The start and end of a transmission: the port opened for the running type,
// the controls, the status and the notification window.
#pragma once

#include <cstdint>

namespace nuv {

// Opens the port and creates the notification window: 1, or 0 after
// ShowConnectError when the port cannot be opened.
int16_t StartTransmission();

// Draws "Connect error!" and shows why the port did not open in an error box.
void ShowConnectError();

// Closes the port, puts the idle controls and title back, destroys the notification window.
void EndTransmission();

// Ports that could not be opened since the program started (tests).
uint32_t ConnectErrorCount();

} // namespace nuv
