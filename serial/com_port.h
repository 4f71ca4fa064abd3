// The program's serial port: line settings per transfer type, finding and
// opening a COM port, DTR, and the driver's event and notification calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace nuv {

inline constexpr uint16_t kInQueueSize = 4096;
inline constexpr uint16_t kOutQueueSize = 128;
inline constexpr char kEventCharacter = 25; // closes each test of a KV318 text transmission
inline constexpr const char kCommSection[] = "Communication";

// Chooses the line settings of a transfer type; called when the user picks a type.
void PrepareLink(uint16_t transferType, HWND window);

// Finds and opens a port ("COM" setting first, then COM1..COM9). The port id, or
// a negative code.
int16_t OpenPort();

// Opens a port for a reception (event character on, DTR raised after the
// settings) and puts the device definition and the port in use into the main
// dialog's title. 0 or more on success; -1 when no port opened or its
// definition could not be built; SetCommState's negative code when the port
// refused the settings (the port is then closed again).
int16_t OpenForReception();

// The same for the DTR mode: the event character as the driver has it, DTR low.
int16_t OpenForDtr();

// Closes the port if this program has one open. While the port is held
// (HoldPort), a port whose device works stays open for the next opening.
void ClosePort();

// The unattended station keeps its port from one transmission to the next, so
// that nothing the device sends between them is lost: ClosePort leaves a working
// port open and OpenPort takes it again with the settings applied anew. A port
// whose device has gone closes as always. A held port is the one the settings
// name: no other port is tried in its place.
void HoldPort(bool hold);
// Closes the port, held or not.
void ReleasePort();

void SetEventMask(uint16_t mask);
uint16_t GetEventMask(int16_t clearBits);
// The notification bits of the next event character when it can be handed over
// now, within the notification being handled; 0 when it cannot.
uint16_t TakeHeldEvent();
void EnableNotification(int16_t receiveThreshold, int16_t transmitThreshold);

// Why the device of the open port stopped working, in the driver's words
// ("the device on COM1 (/dev/ttyUSB0) went away: ..."); empty while it works.
std::string PortLossReason();

// Which port is open, what it stands for and where that came from, and why it
// is not the one the settings name when it is not: "COM1 = /dev/ttyUSB0 (FTDI
// ..., from NUV_COM1); the settings name COM3, which cannot be opened: ...".
// Empty while no port is open.
std::string PortInUseText();

// Why the last opening failed, in the driver's words, for the front ends to show
// beside "Connect error!"; empty after a successful opening.
const std::string& PortFailureReason();

} // namespace nuv
