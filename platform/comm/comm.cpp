// The driver core: per port an input queue, the event character and event
// mask, notification thresholds, and the rules by which WM_COMMNOTIFY is
// posted. Bytes come from a PortDevice (POSIX or simulated) on the reactor.
#include "platform/comm/comm.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/comm/dcb_text.h"
#include "platform/comm/port_device.h"
#include "platform/comm/port_names.h"
#include "platform/comm/sim_port.h"
#include "platform/events/reactor.h"
#include "platform/text/trace.h"

namespace nuv {
namespace {

using comm::ModemLine;
using comm::PortDevice;

constexpr int kMaxPorts = 16;
// Bytes below the threshold are announced once the line has been quiet this long.
constexpr uint64_t kQuietUs = 15000;
constexpr size_t kReadChunk = 65536;
// Bytes read from the device beyond the input queue wait in the driver, so that
// a read takes what the system has at once (a pty gives more than a queue's worth
// between two wake-ups) rather than a queue's room a wake-up.
constexpr size_t kStagingRoom = kReadChunk;

// The input queue: bytes in data[begin, end). Drained queues start over at 0,
// so the usual case moves nothing. The storage is not cleared first: only bytes
// put in are read, and pages never written are never touched.
class ByteQueue {
  public:
    explicit ByteQueue(size_t capacity)
        : data_(std::make_unique_for_overwrite<uint8_t[]>(capacity)), capacity_(capacity) {}

    size_t size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    size_t capacity() const { return capacity_; }
    size_t room() const { return capacity() - size(); }
    const uint8_t* begin() const { return data_.get() + begin_; }

    void push(const uint8_t* bytes, size_t n) {
        if (capacity_ - end_ < n) {
            std::memmove(data_.get(), data_.get() + begin_, size());
            end_ -= begin_;
            begin_ = 0;
        }
        std::memcpy(data_.get() + end_, bytes, n);
        end_ += n;
    }

    uint8_t popOne() {
        uint8_t byte = data_[begin_++];
        if (begin_ == end_)
            begin_ = end_ = 0;
        return byte;
    }

    size_t pop(uint8_t* out, size_t n) {
        n = std::min(n, size());
        std::memcpy(out, data_.get() + begin_, n);
        drop(n);
        return n;
    }

    void drop(size_t n) {
        begin_ += n;
        if (begin_ == end_)
            begin_ = end_ = 0;
    }

    // Puts bytes back in front of the rest; there is room for them.
    void pushFront(const uint8_t* bytes, size_t n) {
        if (begin_ < n) {
            std::memmove(data_.get() + n, data_.get() + begin_, size());
            end_ = n + size();
            begin_ = n;
        }
        begin_ -= n;
        std::memcpy(data_.get() + begin_, bytes, n);
    }

    // Removes the bytes from offset `from` on and returns them.
    std::vector<uint8_t> takeTail(size_t from) {
        std::vector<uint8_t> tail(begin() + from, begin() + size());
        end_ = begin_ + from;
        return tail;
    }

  private:
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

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

std::unique_ptr<Port> ports[kMaxPorts];
CommNotifySink sink;
std::map<std::string, std::string> lastErrors;
// What a read of the device lands in, on its way to the queue.
const std::unique_ptr<uint8_t[]> readBuffer = std::make_unique_for_overwrite<uint8_t[]>(kReadChunk);

Port* findPort(int16_t id) {
    if (id < 0 || id >= kMaxPorts)
        return nullptr;
    return ports[id].get();
}

void notify(Port& p, uint16_t bits) {
    if (!p.window || bits == 0)
        return;
    WPARAM wParam = static_cast<WPARAM>(p.id);
    if (sink.mergeIntoQueued != nullptr &&
        sink.mergeIntoQueued(p.window, WM_COMMNOTIFY, wParam, bits))
        return;
    if (sink.post != nullptr)
        sink.post(p.window, WM_COMMNOTIFY, wParam, MAKELPARAM(bits, 0));
}

uint16_t receiveBit(const Port& p) {
    return p.receiveThreshold >= 0 ? CN_RECEIVE : 0;
}

// Moves held bytes that come before the next held event character into the
// queue, as far as there is room. Posts nothing: the program is reading, or the
// caller tells of the arrival.
void admitPlain(Port& p) {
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
bool eventCharMayGoIn(const Port& p) {
    return p.holdsEventChar() && !p.held.empty() && *p.held.begin() == p.eventChar() &&
           p.queue.size() == 0 && p.sawEmpty && (p.events & EV_RXFLAG) == 0;
}

// Queues the held event character and what follows it up to the next one, and
// sets EV_RXFLAG; the notification bits that tell of it.
uint16_t admitEventChar(Port& p) {
    p.queue.push(p.held.begin(), 1);
    p.held.drop(1);
    p.sawEmpty = false;
    p.events |= EV_RXFLAG;
    p.armed = false;
    admitPlain(p);
    return CN_EVENT | receiveBit(p);
}

// Moves held bytes into the queue as far as the rules let them, and posts the
// event character's notification when one goes in. Runs only from the reactor
// or a driver wait.
void admitHeld(Port& p) {
    admitPlain(p);
    if (eventCharMayGoIn(p))
        notify(p, admitEventChar(p));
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

void onQuiet(int16_t id);

void startQuietTimer(Port& p, uint64_t delayUs) {
    int16_t id = p.id;
    p.quietTimer =
        events::StartTimer(static_cast<int64_t>((delayUs + 999) / 1000), [id] { onQuiet(id); });
}

void onQuiet(int16_t id) {
    Port* p = findPort(id);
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
        startQuietTimer(*p, kQuietUs - quietFor);
        return;
    }
    if (p->queue.size() > 0)
        notify(*p, receiveBit(*p));
}

void afterArrival(Port& p) {
    p.lastArrivalUs = events::NowUs();
    if ((p.mask & EV_RXCHAR) != 0) {
        p.events |= EV_RXCHAR;
        notify(p, CN_EVENT);
    }
    if (!p.window || p.receiveThreshold < 0)
        return;
    if (p.armed || p.queue.size() >= static_cast<size_t>(p.receiveThreshold)) {
        p.armed = false;
        notify(p, CN_RECEIVE);
    } else if (p.quietTimer < 0) {
        startQuietTimer(p, kQuietUs);
    }
}

enum class PumpCause { Device, Program };
void pump(Port& p, PumpCause cause = PumpCause::Device);

// Watch the device only while there is room: a full queue (its held bytes
// beyond it too) leaves the bytes in the kernel (or the model) and costs
// nothing. keepWhileFull: a descriptor whose read has just filled the room
// stays watched, as the program usually drains the queue at once, and
// unwatching it only to watch it again at the first ReadComm costs two
// epoll_ctl a queue; should it report input while still full, the pump it
// wakes finds no room and the watch goes (one wake-up, no spin).
void updateWatch(Port& p, bool keepWhileFull = false) {
    bool room = p.roomToRead() > 0;
    bool want =
        !p.failed && (room || (keepWhileFull && p.device->inputFd() != events::kNoWaitable));
    if (want && !p.watching) {
        int16_t id = p.id;
        p.device->watch([id] {
            if (Port* q = findPort(id))
                pump(*q);
        });
    } else if (!want && p.watching) {
        p.device->unwatch();
    }
    p.watching = want;
}

std::string withPath(const std::string& key, const std::string& path) {
    return path == key ? key : key + " (" + path + ")";
}

void fail(Port& p) {
    p.failed = true;
    p.failure =
        "the device on " + withPath(p.name, p.path) + " went away: " + p.device->goneReason();
    lastErrors[p.name] = p.failure;
    trace::Say("comm", [&] { return p.failure; });
    notify(p, receiveBit(p)); // the receiver runs, reads what is left, then the error
}

// Reads what the device has (as far as there is room), moves held bytes on and
// posts what that calls for. Runs from the reactor or from CommWaitInput.
// cause: a pump the program asked for (held bytes to move on) did not come from
// the device reporting input, so a full queue is no reason to stop watching it:
// the watch stays, and goes only if the device reports input while still full.
void pump(Port& p, PumpCause cause) {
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
    updateWatch(p, room > 0 || (cause == PumpCause::Program && p.watching));
}

// Lets the reactor move a held event character on: never posted from inside
// ReadComm or GetCommEventMask, which run inside the program's handling of a
// notification (CommTakeHeldEvent hands it over there without a post).
void schedulePump(Port& p) {
    if (p.pumpTimer >= 0)
        return;
    int16_t id = p.id;
    p.pumpTimer = events::StartTimer(0, [id] {
        if (Port* q = findPort(id)) {
            q->pumpTimer = -1;
            pump(*q, PumpCause::Program);
        }
    });
}

// A queue that was full has room again. A device with a descriptor is watched
// again at once: the reactor reports it when it has bytes, one epoll_ctl per
// full queue instead of arming, waking on and re-arming the timer descriptor for
// a pump. A simulated device is pumped from the reactor as before.
void watchAgain(Port& p) {
    if (p.device->inputFd() != events::kNoWaitable)
        updateWatch(p);
    else
        schedulePump(p);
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

void eventRulesChanged(Port& p, bool heldBefore) {
    if (p.holdsEventChar() && !heldBefore)
        holdQueuedEventChar(p);
    if (!p.held.empty())
        schedulePump(p);
}

CommOtherOpenerHandler otherOpenerHandler;

void otherOpenerSeen(int16_t id) {
    Port* p = findPort(id);
    if (p == nullptr || !otherOpenerHandler)
        return;
    otherOpenerHandler(p->name, p->path, comm::DeviceHolders(p->path, true));
}

void closePort(int16_t id) {
    Port* p = findPort(id);
    if (p == nullptr)
        return;
    if (p->quietTimer >= 0)
        events::CancelTimer(p->quietTimer);
    if (p->pumpTimer >= 0)
        events::CancelTimer(p->pumpTimer);
    p->device->unwatch();
    ports[id].reset();
}

int16_t refuseOpen(const std::string& key, int16_t code, const std::string& reason) {
    lastErrors[key] = reason;
    trace::Say("comm",
               [&] { return "OpenComm " + key + " -> " + std::to_string(code) + ": " + reason; });
    return code;
}

// OpenComm's answer to a device that would not open.
int16_t openCode(FailureKind kind) {
    switch (kind) {
    case FailureKind::NoSuchThing:
    case FailureKind::NotSuitable:
        return IE_BADID;
    case FailureKind::Busy:
    case FailureKind::Denied:
    case FailureKind::Exists:
        return IE_OPEN;
    case FailureKind::NoResources:
        return IE_MEMORY;
    case FailureKind::None:
    case FailureKind::Device:
        break;
    }
    return IE_HARDWARE;
}

// "COM1 (/dev/ttyUSB7): does not exist ...": the device's reason names its path
// first, which the port's name in front already gives.
std::string openFailureText(const std::string& key, const std::string& path,
                            const std::string& reason, int16_t code) {
    std::string text = withPath(key, path);
    std::string rest = reason;
    if (rest.rfind(path + " ", 0) == 0)
        rest.erase(0, path.size() + 1);
    else if (rest.rfind(path + ": ", 0) == 0)
        rest.erase(0, path.size() + 2);
    text += ": " + rest;
    if (code == IE_BADID && path.rfind("sim:", 0) != 0)
        text += "; to use another device, " + comm::NamingAdvice(key);
    return text;
}

} // namespace

void SetCommNotifySink(const CommNotifySink& s) {
    sink = s;
}

int16_t OpenComm(const char* name, uint16_t inQueueSize, uint16_t) {
    if (name == nullptr)
        return IE_BADID;
    std::string key = comm::CanonicalName(name);
    for (const auto& p : ports) {
        if (p && p->name == key)
            return refuseOpen(key, IE_OPEN, key + " is already open in this program");
    }
    std::string path = CommDevicePath(name);
    if (path.empty())
        return refuseOpen(key, IE_BADID, comm::NothingBehindName(name));
    if (inQueueSize == 0)
        return refuseOpen(key, IE_MEMORY, key + ": an input queue of 0 bytes cannot work");
    int16_t id = 0;
    while (id < kMaxPorts && ports[id])
        ++id;
    if (id == kMaxPorts)
        return refuseOpen(key, IE_MEMORY, key + ": too many ports are open");

    Failure failure;
    std::unique_ptr<PortDevice> device = path.rfind("sim:", 0) == 0
                                             ? comm::OpenSimDevice(path.substr(4), failure)
                                             : comm::OpenSystemDevice(path, failure);
    if (!device) {
        int16_t code = openCode(failure.kind);
        return refuseOpen(key, code, openFailureText(key, path, failure.reason, code));
    }

    auto port = std::make_unique<Port>(inQueueSize);
    port->id = id;
    port->name = key;
    port->path = path;
    port->device = std::move(device);
    port->dcb.Id = id;
    // Real devices start raw at 9600,n,8,1; a simulated one learns the line
    // only from SetCommState, so that a program that never sets it shows.
    std::string reason;
    int16_t code = 0;
    if (port->device->simModel() == nullptr &&
        (code = port->device->applyLine(port->dcb, reason)) != 0)
        return refuseOpen(key, code, openFailureText(key, path, reason, code));
    // DTR stays low until the program raises it; RTS up as a serial port has it.
    port->device->setInitialLines(port->dtr, port->rts);
    ports[id] = std::move(port);
    ports[id]->device->watchOtherOpeners([id] { otherOpenerSeen(id); });
    updateWatch(*ports[id]);
    lastErrors.erase(key);
    trace::Say("comm",
               [&] { return "OpenComm " + key + " = " + path + " -> " + std::to_string(id); });
    return id;
}

void CommOnOtherOpener(CommOtherOpenerHandler handler) {
    otherOpenerHandler = std::move(handler);
}

int16_t CloseComm(int16_t id) {
    if (findPort(id) == nullptr)
        return IE_NOPEN;
    trace::Say("comm", [&] { return "CloseComm " + std::to_string(id); });
    closePort(id);
    return 0;
}

int16_t GetCommState(int16_t id, DCB* dcb) {
    Port* p = findPort(id);
    if (p == nullptr || dcb == nullptr)
        return IE_NOPEN;
    *dcb = p->dcb;
    return 0;
}

int16_t SetCommState(const DCB* dcb) {
    if (dcb == nullptr)
        return IE_NOPEN;
    Port* p = findPort(dcb->Id);
    if (p == nullptr)
        return IE_NOPEN;
    std::string reason;
    int16_t code = comm::ValidateDcb(*dcb, reason);
    if (code == 0)
        code = p->device->applyLine(*dcb, reason);
    trace::Say("comm", [&] {
        return "SetCommState " + p->name + " " + comm::DescribeLine(*dcb) + " -> " +
               std::to_string(code) + (code != 0 ? ": " + reason : "");
    });
    if (code != 0) {
        lastErrors[p->name] = p->name + ": " + comm::DescribeLine(*dcb) + " refused: " + reason;
        return code;
    }
    bool heldBefore = p->holdsEventChar();
    p->dcb = *dcb;
    eventRulesChanged(*p, heldBefore);
    return 0;
}

namespace {

// ReadComm past its checks: every case but one queued byte asked for while
// the device is watched or bytes are held. Out of line, so that the one-byte
// path saves no registers. Held bytes move on as the queue is read, as if the
// device had just delivered them; only a held event character waits for the
// queue to be read empty. The trace tells these reads, not the one-byte ones.
int16_t readQueue(Port* p, void* buffer, int16_t size);

[[gnu::noinline]] int16_t tracedReadQueue(Port* p, void* buffer, int16_t size) {
    int16_t got = readQueue(p, buffer, size);
    trace::Say("comm", [&] {
        return "ReadComm " + std::to_string(p->id) + " " + std::to_string(size) + " -> " +
               std::to_string(got);
    });
    return got;
}

int16_t readQueue(Port* p, void* buffer, int16_t size) {
    admitPlain(*p);
    if (p->queue.size() == 0) {
        p->armed = true;
        p->sawEmpty = true;
        if (!p->held.empty())
            schedulePump(*p); // a held event character may go in now
        if (p->failed && p->held.empty())
            return CE_DEVICE;
        return 0;
    }
    size_t n = p->queue.pop(static_cast<uint8_t*>(buffer), static_cast<size_t>(size));
    admitPlain(*p);
    if (!p->watching && !p->failed && p->roomToRead() > 0)
        watchAgain(*p); // room again: the device is watched again
    return static_cast<int16_t>(n);
}

} // namespace

int16_t ReadComm(int16_t id, void* buffer, int16_t size) {
    Port* p = findPort(id);
    if (p == nullptr)
        return IE_NOPEN;
    if (buffer == nullptr || size <= 0)
        return 0;
    // A receiver reading one byte a call takes it here, without a copy call,
    // whenever the read leaves nothing to arrange: the device is watched, or
    // held bytes move on once the queue is read empty.
    if (size == 1 && p->queue.size() != 0 && (p->watching || !p->held.empty())) {
        *static_cast<uint8_t*>(buffer) = p->queue.popOne();
        return 1;
    }
    return tracedReadQueue(p, buffer, size);
}

int16_t WriteComm(int16_t id, const void* buffer, int16_t size) {
    Port* p = findPort(id);
    if (p == nullptr)
        return IE_NOPEN;
    if (buffer == nullptr || size <= 0)
        return 0;
    long n = p->device->write(static_cast<const uint8_t*>(buffer), static_cast<size_t>(size));
    trace::Say("comm", [&] {
        return "WriteComm " + std::to_string(id) + " " + std::to_string(size) + " -> " +
               std::to_string(n);
    });
    return n < 0 ? CE_DEVICE : static_cast<int16_t>(n);
}

int32_t EscapeCommFunction(int16_t id, int16_t function) {
    Port* p = findPort(id);
    if (p == nullptr)
        return IE_NOPEN;
    trace::Say("comm", [&] {
        return "EscapeCommFunction " + std::to_string(id) + " " + std::to_string(function);
    });
    switch (function) {
    case SETDTR:
    case CLRDTR:
        p->dtr = function == SETDTR;
        return p->device->setModemLine(ModemLine::Dtr, p->dtr);
    case SETRTS:
    case CLRRTS:
        p->rts = function == SETRTS;
        return p->device->setModemLine(ModemLine::Rts, p->rts);
    case SETXOFF:
    case SETXON:
        return p->device->setOutputFlow(function == SETXON);
    default:
        return -1;
    }
}

int32_t CommModemStatus(int16_t id) {
    Port* p = findPort(id);
    return p != nullptr ? p->device->modemStatus() : -1;
}

int16_t SetCommEventMask(int16_t id, uint16_t mask) {
    Port* p = findPort(id);
    if (p == nullptr)
        return IE_NOPEN;
    bool heldBefore = p->holdsEventChar();
    p->mask = mask;
    p->events &= mask;
    eventRulesChanged(*p, heldBefore);
    return 0;
}

uint16_t GetCommEventMask(int16_t id, int16_t clearBits) {
    Port* p = findPort(id);
    if (p == nullptr)
        return 0;
    uint16_t events = p->events;
    p->events &= static_cast<uint16_t>(~static_cast<uint16_t>(clearBits));
    if ((events & clearBits & EV_RXFLAG) != 0 && !p->held.empty())
        schedulePump(*p);
    return events;
}

BOOL EnableCommNotification(int16_t id, HWND window, int16_t receiveThreshold, int16_t) {
    Port* p = findPort(id);
    if (p == nullptr)
        return 0;
    p->window = window;
    p->receiveThreshold = receiveThreshold < 0 ? -1 : std::max<int16_t>(receiveThreshold, 1);
    if (p->receiveThreshold > 0 && p->queue.size() > 0) {
        if (p->queue.size() >= static_cast<size_t>(p->receiveThreshold))
            notify(*p, CN_RECEIVE);
        else if (p->quietTimer < 0)
            startQuietTimer(*p, kQuietUs);
    }
    return 1;
}

uint16_t CommTakeHeldEvent(int16_t id) {
    Port* p = findPort(id);
    if (p == nullptr || !eventCharMayGoIn(*p))
        return 0;
    return admitEventChar(*p);
}

std::string CommDeviceError(int16_t id) {
    Port* p = findPort(id);
    return p != nullptr ? p->failure : "";
}

bool CommWaitingForNextByte(int16_t id) {
    Port* p = findPort(id);
    return p != nullptr && p->queue.size() == 0 && (p->armed || p->failed);
}

CommWaitResult CommWaitInput(int16_t id, int timeoutMs, events::Waitable extraFd) {
    uint64_t deadline =
        timeoutMs < 0 ? 0 : events::NowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
    for (;;) {
        Port* p = findPort(id);
        if (p == nullptr)
            return CommWaitResult::NotOpen;
        pump(*p);
        if (p->queue.size() > 0 || (p->failed && p->held.empty()))
            return CommWaitResult::Input;
        int wait = -1;
        if (timeoutMs >= 0) {
            uint64_t now = events::NowUs();
            if (now >= deadline)
                return CommWaitResult::TimedOut;
            wait = static_cast<int>((deadline - now + 999) / 1000);
        }
        // The pump above found nothing: a model that says "now" again is asked
        // after a millisecond, not at once.
        int64_t due = p->device->msUntilInput();
        if (due == 0)
            due = 1;
        if (due >= 0 && (wait < 0 || due < wait))
            wait = static_cast<int>(due);
        // The extra waitable first: when both are ready, the caller hears of it.
        events::Waitable waitables[2];
        int count = 0;
        if (extraFd != events::kNoWaitable)
            waitables[count++] = extraFd;
        // A held event character waits for the program, not for the device;
        // with no room the device is not asked either.
        bool deviceCanGive =
            !p->failed && p->roomToRead() > 0 && p->device->inputFd() != events::kNoWaitable;
        if (deviceCanGive)
            waitables[count++] = p->device->inputFd();
        if (events::WaitForAny(waitables, count, wait) == 0 && extraFd != events::kNoWaitable)
            return CommWaitResult::Extra;
    }
}

std::string CommLastOpenError(const char* name) {
    if (name == nullptr)
        return "";
    auto it = lastErrors.find(comm::CanonicalName(name));
    return it == lastErrors.end() ? "" : it->second;
}

sim::DeviceModel* CommSimDevice(int16_t id) {
    Port* p = findPort(id);
    return p != nullptr ? p->device->simModel() : nullptr;
}

void CommSimDeviceChanged(int16_t id) {
    if (Port* p = findPort(id))
        p->device->modelChanged();
}

void CommResetForTests() {
    for (int16_t id = 0; id < kMaxPorts; ++id)
        closePort(id);
    sink = CommNotifySink{};
    lastErrors.clear();
    CommSetSettingsFile("");
    CommSetSimModelFactory(nullptr);
}

} // namespace nuv
