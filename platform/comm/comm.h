// The serial driver that the program's COM port layer calls: ports COM1..COM9
// with input queues, line settings, modem lines, an event character and
// notifications posted to a window.
//
// Results follow the driver's conventions: 0 or more is success, a negative
// value is a failure. Nothing throws and nothing blocks, except CommWaitInput,
// which waits on purpose and says for how long.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/events/reactor.h"
#include "platform/types.h"

namespace nuv {

// Parity values of the DCB.
inline constexpr uint8_t NOPARITY = 0;
inline constexpr uint8_t ODDPARITY = 1;
inline constexpr uint8_t EVENPARITY = 2;
inline constexpr uint8_t MARKPARITY = 3;
inline constexpr uint8_t SPACEPARITY = 4;

// Stop bit values of the DCB.
inline constexpr uint8_t ONESTOPBIT = 0;
inline constexpr uint8_t ONE5STOPBITS = 1;
inline constexpr uint8_t TWOSTOPBITS = 2;

// EscapeCommFunction codes.
inline constexpr int16_t SETXOFF = 1;
inline constexpr int16_t SETXON = 2;
inline constexpr int16_t SETRTS = 3;
inline constexpr int16_t CLRRTS = 4;
inline constexpr int16_t SETDTR = 5;
inline constexpr int16_t CLRDTR = 6;

// Modem status bits of CommModemStatus: lines that the device drives.
inline constexpr int32_t MS_CTS_ON = 0x0010;
inline constexpr int32_t MS_DSR_ON = 0x0020;
inline constexpr int32_t MS_RING_ON = 0x0040;
inline constexpr int32_t MS_RLSD_ON = 0x0080; // carrier detect

// Event bits of the event mask.
inline constexpr uint16_t EV_RXCHAR = 0x0001;
inline constexpr uint16_t EV_RXFLAG = 0x0002;

// Error codes of OpenComm and of the other calls.
inline constexpr int16_t IE_BADID = -1;   // no such port, or the name means nothing
inline constexpr int16_t IE_OPEN = -2;    // already open (by us or by another program)
inline constexpr int16_t IE_NOPEN = -3;   // the identifier names no open port
inline constexpr int16_t IE_MEMORY = -4;  // the queues cannot be had
inline constexpr int16_t IE_DEFAULT = -5; // the settings were refused
inline constexpr int16_t IE_HARDWARE = -10;
inline constexpr int16_t IE_BYTESIZE = -11;
inline constexpr int16_t IE_BAUDRATE = -12;
inline constexpr int16_t CE_DEVICE = -20; // ReadComm: the device reported an error or vanished

// Device control block: the line settings of one port.
struct DCB {
    int16_t Id = -1; // the port identifier; GetCommState fills it, BuildCommDCB keeps it
    uint32_t BaudRate = 9600;
    uint8_t ByteSize = 8;
    uint8_t Parity = NOPARITY;
    uint8_t StopBits = ONESTOPBIT;
    bool fChEvt = false; // report the event character
    char EvtChar = 0;
};

// Opens COM1..COM9 (or a name the port map gives, see CommDevicePath) with an input
// queue of inQueueSize bytes. Returns an identifier of 0 or more, or a negative code.
// The reason of the last failure of each name is kept for CommLastOpenError.
int16_t OpenComm(const char* name, uint16_t inQueueSize, uint16_t outQueueSize);
int16_t CloseComm(int16_t id);

int16_t GetCommState(int16_t id, DCB* dcb);
// Applies a definition text like "COM2:9600,n,8,1" to *dcb; negative when refused.
int16_t BuildCommDCB(const char* definition, DCB* dcb);
// Applies *dcb to the port dcb->Id; negative when refused.
int16_t SetCommState(const DCB* dcb);

// Never blocks: the number of bytes copied (1..size), 0 when none wait, negative
// on a device error (the device vanished, a closed pty).
int16_t ReadComm(int16_t id, void* buffer, int16_t size);
int16_t WriteComm(int16_t id, const void* buffer, int16_t size);

// Modem lines and the other escape codes above. 0 on success, negative otherwise.
// A device without modem lines (a pty) accepts them and ignores them.
int32_t EscapeCommFunction(int16_t id, int16_t function);

// The modem status lines of an open port (MS_ bits above), or -1 when the device
// has none to tell (a pty, a simulated device) or id names no open port.
int32_t CommModemStatus(int16_t id);

// Sets the events to accumulate; returns 0 or a negative code.
//
// With EV_RXFLAG in the mask and fChEvt set, event characters are delivered one
// at a time: bytes flow into the queue up to an event character, which is held
// back until a ReadComm has found the queue empty and GetCommEventMask has
// cleared the previous EV_RXFLAG; then the reactor queues it alone, sets
// EV_RXFLAG and posts CN_EVENT|CN_RECEIVE. So every CN_EVENT stands for one
// event character, which is the first byte the receiver reads for it. An event
// character already queued when the event is switched on is held back too.
int16_t SetCommEventMask(int16_t id, uint16_t mask);
// Returns the accumulated events and clears the bits named in clearBits.
uint16_t GetCommEventMask(int16_t id, int16_t clearBits);

// The next event character at once, without a turn of the loop: when the
// reactor would now queue a held event character (the queue read empty, the
// previous EV_RXFLAG collected), queues it with what follows it up to the next
// one, sets EV_RXFLAG and returns the bits it would have posted (CN_EVENT, and
// CN_RECEIVE while that is enabled); otherwise 0 and nothing changes. The
// program's handling of a notification calls it when the receiver has
// returned, so that tests that came in together cost one notification.
uint16_t CommTakeHeldEvent(int16_t id);

// Asks for WM_COMMNOTIFY posts to window: CN_RECEIVE when receiveThreshold bytes
// wait (and when fewer wait and the line has been quiet for a moment, and for the
// next byte after a ReadComm found the queue empty), CN_EVENT for an enabled event.
// -1 switches a threshold off. Returns 1 on success, 0 otherwise.
BOOL EnableCommNotification(int16_t id, HWND window, int16_t receiveThreshold,
                            int16_t transmitThreshold);

// ---- How the driver reaches the message queue --------------------------------
// The driver posts WM_COMMNOTIFY through these; the user-interface layer installs
// them at start. At most one WM_COMMNOTIFY per port is queued at a time: while one
// is queued, new notification bits are merged into it.
struct CommNotifySink {
    // Appends a message to the queue; false when it cannot.
    bool (*post)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
    // ORs bits into the lParam of a queued (window, message, wParam) message;
    // false when no such message is queued.
    bool (*mergeIntoQueued)(HWND window, UINT message, WPARAM wParam, LPARAM bits) = nullptr;
};
void SetCommNotifySink(const CommNotifySink& sink);

// The yield test's part of the driver: true when a port is open, its input queue
// is empty and a notification is armed for its next byte (a ReadComm found the
// queue empty since the last notification), so a receiver that has drained it
// may return and will be called again when bytes arrive. Also true once the
// device has failed and the queue is empty: nothing will come, and a receiver
// must not spin on the error.
bool CommWaitingForNextByte(int16_t id);

// Why the device of an open port stopped working ("the device on COM1
// (/dev/ttyUSB0) went away: ..."); empty while it works. The reason stays for
// CommLastOpenError of the port's name after the port has closed.
std::string CommDeviceError(int16_t id);

// What ended a CommWaitInput.
enum class CommWaitResult {
    Input,    // bytes wait in the port's queue, or the device failed
    Extra,    // extraFd is ready
    TimedOut, // timeoutMs passed
    NotOpen,  // no port has this identifier
};

// Waits up to timeoutMs (-1: without limit) until bytes wait in the port's queue
// or the device fails; also returns early when extraFd (unless kNoWaitable) is
// ready. For loops that own the thread (the console program, the DTR mode): they
// wait here instead of spinning.
CommWaitResult CommWaitInput(int16_t id, int timeoutMs,
                             events::Waitable extraFd = events::kNoWaitable);

// ---- Port names ----------------------------------------------------------------
// What COMn stands for: $NUV_COMn, else key COMn of section [Ports] of the settings
// file set with CommSetSettingsFile, else the n-th serial port present on the
// machine (USB adapters by their /dev/serial/by-id names, then ports with real
// hardware). A value "sim:DEVICE[?options]" is a simulated device. Empty when COMn
// stands for nothing.
std::string CommDevicePath(const char* name);
void CommSetSettingsFile(const std::string& iniPath);

// From now on COMn stands for path, whatever the settings and the machine say:
// the unattended station keeps the device it found at its start, also when
// another adapter takes the device's place in the machine's order while it is
// away. An empty path puts the usual resolution back.
void CommKeepDevicePath(const char* name, const std::string& path);

// Bytes read from the device that the program has not taken yet; 0 for no open port.
int32_t CommInputCount(int16_t id);

// What the open port stands for (its device path, "sim:..."); empty for no open port.
std::string CommOpenDevicePath(int16_t id);

// Why the last OpenComm (or SetCommState) of this name failed, in words a
// technician can act on; empty when it did not fail.
std::string CommLastOpenError(const char* name);

// Closes every port and forgets every setting (tests).
void CommResetForTests();

// Another program opened the device of an open port (Linux: an inotify watch
// sees it at once; the exclusive open does not stop root). port "COM1", device
// what the name stands for, who "process 1234 (cat)" for each other process
// that has it open now ("" when none can be seen). Called from the reactor.
using CommOtherOpenerHandler =
    std::function<void(const std::string& port, const std::string& device, const std::string& who)>;
void CommOnOtherOpener(CommOtherOpenerHandler handler);

} // namespace nuv
