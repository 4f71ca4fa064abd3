// A port as the driver keeps it, and how the bytes of its device reach its
// queue and the program hears of them (driver_port.cpp). The calls of comm.cpp
// work on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/comm/byte_queue.h"
#include "platform/comm/comm.h"
#include "platform/comm/port_device.h"
#include "platform/events/reactor.h"

namespace nuv::comm {

constexpr int kMaxPorts = 16;
// Bytes below the threshold are announced once the line has been quiet this long.
constexpr uint64_t kQuietUs = 15000;
constexpr size_t kReadChunk = 65536;
// Bytes read from the device beyond the input queue wait in the driver, so that
// a read takes what the system has at once (a pty gives more than a queue's worth
// between two wake-ups) rather than a queue's room a wake-up.
constexpr size_t kStagingRoom = kReadChunk;

struct Port {
    int16_t id = -1;
    std::string name; // the key of CommLastOpenError
    std::string path; // what the name stands for
    std::unique_ptr<PortDevice> device;
    ByteQueue queue;
    // Read from the device but not in the queue yet: bytes beyond the queue's
    // room, and while the event character is reported, a held event character
    // and all after it. Room for a queue's worth more than the device is read for.
    ByteQueue held;
    DCB dcb;
    bool dtr = false;
    bool rts = true;
    uint16_t mask = 0;
    uint16_t events = 0;
    HWND window{};
    int16_t receiveThreshold = -1;
    bool armed = false; // the next byte to arrive is announced at once
    // A ReadComm has found the queue empty since a byte last went in (or none
    // went in yet): the program has taken everything it was told about.
    bool sawEmpty = true;
    bool watching = false;
    bool failed = false;
    std::string failure;
    uint64_t lastArrivalUs = 0;
    events::TimerId quietTimer = -1;
    events::TimerId pumpTimer = -1;

    explicit Port(size_t queueSize) : queue(queueSize), held(queueSize + kStagingRoom) {}
    size_t buffered() const { return queue.size() + held.size(); }
    // What the device may still be read for.
    size_t roomToRead() const { return queue.capacity() + kStagingRoom - buffered(); }
    bool holdsEventChar() const { return (mask & EV_RXFLAG) != 0 && dcb.fChEvt; }
    uint8_t eventChar() const { return static_cast<uint8_t>(dcb.EvtChar); }
};

// The open ports by identifier, where notifications go, and why the last
// OpenComm (or SetCommState) of each name failed.
extern std::unique_ptr<Port> ports[kMaxPorts];
extern CommNotifySink sink;
extern std::map<std::string, std::string> lastErrors;

enum class PumpCause { Device, Program };

// The open port of an identifier; nullptr for none.
Port* FindPort(int16_t id);

// Posts WM_COMMNOTIFY with bits to the port's window, merged into one already
// queued.
void Notify(Port& p, uint16_t bits);

// CN_RECEIVE when the program asked for receive notifications, else 0.
uint16_t ReceiveBit(const Port& p);

// Moves held bytes that come before the next held event character into the
// queue, as far as there is room. Posts nothing: the program is reading, or the
// caller tells of the arrival.
void AdmitPlain(Port& p);

// Whether the held event character may go in now: only when the program has
// read the queue empty (a ReadComm found it so) and has collected the previous
// EV_RXFLAG. Every notification with CN_EVENT then stands for exactly one event
// character, which is the first byte queued when it is posted, so the receiver
// called for that notification reads it first and not in the drain of the one
// before.
bool EventCharMayGoIn(const Port& p);

// Queues the held event character and what follows it up to the next one, and
// sets EV_RXFLAG; the notification bits that tell of it.
uint16_t AdmitEventChar(Port& p);

// Tells of bytes below the threshold once the line has been quiet for kQuietUs.
void StartQuietTimer(Port& p, uint64_t delayUs);

// Watch the device only while there is room: a full queue (its held bytes
// beyond it too) leaves the bytes in the kernel (or the model) and costs
// nothing. keepWhileFull: a descriptor whose read has just filled the room
// stays watched, as the program usually drains the queue at once, and
// unwatching it only to watch it again at the first ReadComm costs two
// epoll_ctl a queue; should it report input while still full, the pump it
// wakes finds no room and the watch goes (one wake-up, no spin).
void UpdateWatch(Port& p, bool keepWhileFull = false);

// "COM1 (/dev/ttyUSB0)", or "COM1" when the name is its own path.
std::string WithPath(const std::string& key, const std::string& path);

// Reads what the device has (as far as there is room), moves held bytes on and
// posts what that calls for. Runs from the reactor or from CommWaitInput.
// cause: a pump the program asked for (held bytes to move on) did not come from
// the device reporting input, so a full queue is no reason to stop watching it:
// the watch stays, and goes only if the device reports input while still full.
void Pump(Port& p, PumpCause cause = PumpCause::Device);

// Lets the reactor move a held event character on: never posted from inside
// ReadComm or GetCommEventMask, which run inside the program's handling of a
// notification (CommTakeHeldEvent hands it over there without a post).
void SchedulePump(Port& p);

// A queue that was full has room again. A device with a descriptor is watched
// again at once: the reactor reports it when it has bytes, one epoll_ctl per
// full queue instead of arming, waking on and re-arming the timer descriptor for
// a pump. A simulated device is pumped from the reactor as before.
void WatchAgain(Port& p);

// The event character or mask changed (heldBefore: the event character was
// held before): bytes are held back or let go by the new rules.
void EventRulesChanged(Port& p, bool heldBefore);

// Stops the port's timers and watch and forgets it.
void ClosePort(int16_t id);

} // namespace nuv::comm
