// The driver's arrivals: reads of a port's device into its queue, the event
// character held back and let in, and the notifications the program hears.
#include "platform/comm/driver_port.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text/system_reason.h"
#include "platform/text/trace.h"

namespace nuv::comm {

std::unique_ptr<Port> ports[kMaxPorts];
CommNotifySink sink;
std::map<std::string, std::string> lastErrors;

namespace {

// What a read of the device lands in, on its way to the queue.
const std::unique_ptr<uint8_t[]> readBuffer = std::make_unique_for_overwrite<uint8_t[]>(kReadChunk);

// Moves held bytes into the queue as far as the rules let them, and posts the
// event character's notification when one goes in. Runs only from the reactor
// or a driver wait.
void admitHeld(Port& p) {
    AdmitPlain(p);
    if (EventCharMayGoIn(p))
        Notify(p, AdmitEventChar(p));
}

// Bytes the device gave, in order: straight into the queue unless the event
// character has to be looked for or bytes are held before them; what the queue
// has no room for is held.
void takeFromDevice(Port& p, const uint8_t* bytes, size_t n) {
    if (p.held.empty() && !p.holdsEventChar()) {
        size_t direct = std::min(n, p.queue.room());
        p.queue.push(bytes, direct);
        bytes += direct;
        n -= direct;
    }
    p.held.push(bytes, n);
}

void onQuiet(int16_t id) {
    Port* p = FindPort(id);
    if (p == nullptr)
        return;
    p->quietTimer = -1;
    // The program has taken what the timer was started for: the next arrival
    // that needs it starts it again, rather than a line that never falls quiet
    // re-arming it for ever.
    if (p->queue.size() == 0)
        return;
    uint64_t quietFor = events::NowUs() - p->lastArrivalUs;
    if (quietFor < kQuietUs) {
        StartQuietTimer(*p, kQuietUs - quietFor);
        return;
    }
    if (p->queue.size() > 0)
        Notify(*p, ReceiveBit(*p));
}

void afterArrival(Port& p) {
    p.lastArrivalUs = events::NowUs();
    if ((p.mask & EV_RXCHAR) != 0) {
        p.events |= EV_RXCHAR;
        Notify(p, CN_EVENT);
    }
    if (!p.window || p.receiveThreshold < 0)
        return;
    if (p.armed || p.queue.size() >= static_cast<size_t>(p.receiveThreshold)) {
        p.armed = false;
        Notify(p, CN_RECEIVE);
    } else if (p.quietTimer < 0) {
        StartQuietTimer(p, kQuietUs);
    }
}

void fail(Port& p) {
    p.failed = true;
    p.failure = InMessageLanguage("the device on ", "urządzenie na ") + WithPath(p.name, p.path) +
                InMessageLanguage(" went away: ", " zniknęło: ") + p.device->goneReason();
    lastErrors[p.name] = p.failure;
    trace::Say("comm", [&] { return p.failure; });
    Notify(p, ReceiveBit(p)); // the receiver runs, reads what is left, then the error
}

// When the event character starts being reported, an event character already
// in the queue and all after it go back to be held: none goes uncounted.
void holdQueuedEventChar(Port& p) {
    if (!p.holdsEventChar())
        return;
    const uint8_t* begin = p.queue.begin();
    const uint8_t* at = std::find(begin, begin + p.queue.size(), p.eventChar());
    if (at == begin + p.queue.size())
        return;
    std::vector<uint8_t> tail = p.queue.takeTail(static_cast<size_t>(at - begin));
    p.held.pushFront(tail.data(), tail.size());
}

} // namespace

Port* FindPort(int16_t id) {
    if (id < 0 || id >= kMaxPorts)
        return nullptr;
    return ports[id].get();
}

void Notify(Port& p, uint16_t bits) {
    if (!p.window || bits == 0)
        return;
    WPARAM wParam = static_cast<WPARAM>(p.id);
    if (sink.mergeIntoQueued != nullptr &&
        sink.mergeIntoQueued(p.window, WM_COMMNOTIFY, wParam, bits))
        return;
    if (sink.post != nullptr)
        sink.post(p.window, WM_COMMNOTIFY, wParam, MAKELPARAM(bits, 0));
}

uint16_t ReceiveBit(const Port& p) {
    return p.receiveThreshold >= 0 ? CN_RECEIVE : 0;
}

// Moves held bytes that come before the next held event character into the
// queue, as far as there is room. Posts nothing: the program is reading, or the
// caller tells of the arrival.
void AdmitPlain(Port& p) {
    size_t run = std::min(p.held.size(), p.queue.room());
    if (run == 0)
        return;
    if (p.holdsEventChar()) {
        const void* next = std::memchr(p.held.begin(), p.eventChar(), run);
        if (next != nullptr)
            run = static_cast<size_t>(static_cast<const uint8_t*>(next) - p.held.begin());
    }
    p.queue.push(p.held.begin(), run);
    p.held.drop(run);
}

// Whether the held event character may go in now: only when the program has
// read the queue empty (a ReadComm found it so) and has collected the previous
// EV_RXFLAG. Every notification with CN_EVENT then stands for exactly one event
// character, which is the first byte queued when it is posted, so the receiver
// called for that notification reads it first and not in the drain of the one
// before.
bool EventCharMayGoIn(const Port& p) {
    return p.holdsEventChar() && !p.held.empty() && *p.held.begin() == p.eventChar() &&
           p.queue.size() == 0 && p.sawEmpty && (p.events & EV_RXFLAG) == 0;
}

// Queues the held event character and what follows it up to the next one, and
// sets EV_RXFLAG; the notification bits that tell of it.
uint16_t AdmitEventChar(Port& p) {
    p.queue.push(p.held.begin(), 1);
    p.held.drop(1);
    p.sawEmpty = false;
    p.events |= EV_RXFLAG;
    p.armed = false;
    AdmitPlain(p);
    return CN_EVENT | ReceiveBit(p);
}

void StartQuietTimer(Port& p, uint64_t delayUs) {
    int16_t id = p.id;
    p.quietTimer =
        events::StartTimer(static_cast<int64_t>((delayUs + 999) / 1000), [id] { onQuiet(id); });
}

// Watch the device only while there is room: a full queue (its held bytes
// beyond it too) leaves the bytes in the kernel (or the model) and costs
// nothing. keepWhileFull: a descriptor whose read has just filled the room
// stays watched, as the program usually drains the queue at once, and
// unwatching it only to watch it again at the first ReadComm costs two
// epoll_ctl a queue; should it report input while still full, the pump it
// wakes finds no room and the watch goes (one wake-up, no spin).
void UpdateWatch(Port& p, bool keepWhileFull) {
    bool room = p.roomToRead() > 0;
    bool want =
        !p.failed && (room || (keepWhileFull && p.device->inputFd() != events::kNoWaitable));
    if (want && !p.watching) {
        int16_t id = p.id;
        p.device->watch([id] {
            if (Port* q = FindPort(id))
                Pump(*q);
        });
    } else if (!want && p.watching) {
        p.device->unwatch();
    }
    p.watching = want;
}

std::string WithPath(const std::string& key, const std::string& path) {
    return path == key ? key : key + " (" + path + ")";
}

// Reads what the device has (as far as there is room), moves held bytes on and
// posts what that calls for. Runs from the reactor or from CommWaitInput.
// cause: a pump the program asked for (held bytes to move on) did not come from
// the device reporting input, so a full queue is no reason to stop watching it:
// the watch stays, and goes only if the device reports input while still full.
void Pump(Port& p, PumpCause cause) {
    size_t before = p.queue.size();
    size_t room = p.roomToRead();
    bool failedNow = false;
    if (!p.failed && room > 0) {
        long n = p.device->read(readBuffer.get(), std::min(room, kReadChunk));
        if (n > 0)
            takeFromDevice(p, readBuffer.get(), static_cast<size_t>(n));
        failedNow = n < 0;
    }
    admitHeld(p);
    if (p.queue.size() > before) {
        p.sawEmpty = false;
        afterArrival(p);
    }
    if (failedNow)
        fail(p);
    UpdateWatch(p, room > 0 || (cause == PumpCause::Program && p.watching));
}

// Lets the reactor move a held event character on: never posted from inside
// ReadComm or GetCommEventMask, which run inside the program's handling of a
// notification (CommTakeHeldEvent hands it over there without a post).
void SchedulePump(Port& p) {
    if (p.pumpTimer >= 0)
        return;
    int16_t id = p.id;
    p.pumpTimer = events::StartTimer(0, [id] {
        if (Port* q = FindPort(id)) {
            q->pumpTimer = -1;
            Pump(*q, PumpCause::Program);
        }
    });
}

// A queue that was full has room again. A device with a descriptor is watched
// again at once: the reactor reports it when it has bytes, one epoll_ctl per
// full queue instead of arming, waking on and re-arming the timer descriptor for
// a pump. A simulated device is pumped from the reactor as before.
void WatchAgain(Port& p) {
    if (p.device->inputFd() != events::kNoWaitable)
        UpdateWatch(p);
    else
        SchedulePump(p);
}

void EventRulesChanged(Port& p, bool heldBefore) {
    if (p.holdsEventChar() && !heldBefore)
        holdQueuedEventChar(p);
    if (!p.held.empty())
        SchedulePump(p);
}

void ClosePort(int16_t id) {
    Port* p = FindPort(id);
    if (p == nullptr)
        return;
    if (p->quietTimer >= 0)
        events::CancelTimer(p->quietTimer);
    if (p->pumpTimer >= 0)
        events::CancelTimer(p->pumpTimer);
    p->device->unwatch();
    ports[id].reset();
}

} // namespace nuv::comm
