// The serial driver's calls of the Windows shape (OpenComm, ReadComm,
// SetCommEventMask, ...) over the ports the driver keeps (driver_port.h): per
// port an input queue, the event character and event mask, notification
// thresholds. Bytes come from a PortDevice (POSIX or simulated) on the reactor.
#include "platform/comm/comm.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "platform/comm/dcb_text.h"
#include "platform/comm/driver_port.h"
#include "platform/comm/port_device.h"
#include "platform/comm/port_names.h"
#include "platform/comm/sim_port.h"
#include "platform/events/reactor.h"
#include "platform/text/trace.h"

namespace nuv {
namespace {

using comm::AdmitEventChar;
using comm::AdmitPlain;
using comm::ClosePort;
using comm::EventCharMayGoIn;
using comm::EventRulesChanged;
using comm::FindPort;
using comm::kMaxPorts;
using comm::kQuietUs;
using comm::lastErrors;
using comm::ModemLine;
using comm::Notify;
using comm::Port;
using comm::PortDevice;
using comm::ports;
using comm::Pump;
using comm::SchedulePump;
using comm::sink;
using comm::StartQuietTimer;
using comm::UpdateWatch;
using comm::WatchAgain;
using comm::WithPath;

CommOtherOpenerHandler otherOpenerHandler;
std::map<std::string, std::string> keptPaths; // by canonical name

void otherOpenerSeen(int16_t id) {
    Port* p = FindPort(id);
    if (p == nullptr || !otherOpenerHandler)
        return;
    otherOpenerHandler(p->name, p->path, comm::DeviceHolders(p->path, true));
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
    std::string text = WithPath(key, path);
    std::string rest = reason;
    if (rest.rfind(path + " ", 0) == 0)
        rest.erase(0, path.size() + 1);
    else if (rest.rfind(path + ": ", 0) == 0)
        rest.erase(0, path.size() + 2);
    text += ": " + rest;
    if (code == IE_BADID && path.rfind("sim:", 0) != 0)
        text += "; " + comm::MissingDeviceAdvice(key);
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
            return refuseOpen(key, IE_OPEN,
                              key + InMessageLanguage(" is already open in this program",
                                                      " jest już otwarty w tym programie"));
    }
    std::string path = keptPaths.count(key) != 0 ? keptPaths[key] : CommDevicePath(name);
    if (path.empty())
        return refuseOpen(key, IE_BADID, comm::NothingBehindName(name));
    if (inQueueSize == 0)
        return refuseOpen(key, IE_MEMORY,
                          key + InMessageLanguage(": an input queue of 0 bytes cannot work",
                                                  ": kolejka wejściowa 0 bajtów nie może działać"));
    int16_t id = 0;
    while (id < kMaxPorts && ports[id])
        ++id;
    if (id == kMaxPorts)
        return refuseOpen(
            key, IE_MEMORY,
            key + InMessageLanguage(": too many ports are open", ": otwarto zbyt wiele portów"));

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
    UpdateWatch(*ports[id]);
    lastErrors.erase(key);
    trace::Say("comm",
               [&] { return "OpenComm " + key + " = " + path + " -> " + std::to_string(id); });
    return id;
}

void CommOnOtherOpener(CommOtherOpenerHandler handler) {
    otherOpenerHandler = std::move(handler);
}

int16_t CloseComm(int16_t id) {
    if (FindPort(id) == nullptr)
        return IE_NOPEN;
    trace::Say("comm", [&] { return "CloseComm " + std::to_string(id); });
    ClosePort(id);
    return 0;
}

int16_t GetCommState(int16_t id, DCB* dcb) {
    Port* p = FindPort(id);
    if (p == nullptr || dcb == nullptr)
        return IE_NOPEN;
    *dcb = p->dcb;
    return 0;
}

int16_t SetCommState(const DCB* dcb) {
    if (dcb == nullptr)
        return IE_NOPEN;
    Port* p = FindPort(dcb->Id);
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
        lastErrors[p->name] = p->name + ": " + comm::DescribeLine(*dcb) +
                              InMessageLanguage(" refused: ", " odrzucone: ") + reason;
        return code;
    }
    bool heldBefore = p->holdsEventChar();
    p->dcb = *dcb;
    EventRulesChanged(*p, heldBefore);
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
    AdmitPlain(*p);
    if (p->queue.size() == 0) {
        p->armed = true;
        p->sawEmpty = true;
        if (!p->held.empty())
            SchedulePump(*p); // a held event character may go in now
        if (p->failed && p->held.empty())
            return CE_DEVICE;
        return 0;
    }
    size_t n = p->queue.pop(static_cast<uint8_t*>(buffer), static_cast<size_t>(size));
    AdmitPlain(*p);
    if (!p->watching && !p->failed && p->roomToRead() > 0)
        WatchAgain(*p); // room again: the device is watched again
    return static_cast<int16_t>(n);
}

} // namespace

int16_t ReadComm(int16_t id, void* buffer, int16_t size) {
    Port* p = FindPort(id);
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
    Port* p = FindPort(id);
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
    Port* p = FindPort(id);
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
    Port* p = FindPort(id);
    return p != nullptr ? p->device->modemStatus() : -1;
}

int16_t SetCommEventMask(int16_t id, uint16_t mask) {
    Port* p = FindPort(id);
    if (p == nullptr)
        return IE_NOPEN;
    bool heldBefore = p->holdsEventChar();
    p->mask = mask;
    p->events &= mask;
    EventRulesChanged(*p, heldBefore);
    return 0;
}

uint16_t GetCommEventMask(int16_t id, int16_t clearBits) {
    Port* p = FindPort(id);
    if (p == nullptr)
        return 0;
    uint16_t events = p->events;
    p->events &= static_cast<uint16_t>(~static_cast<uint16_t>(clearBits));
    if ((events & clearBits & EV_RXFLAG) != 0 && !p->held.empty())
        SchedulePump(*p);
    return events;
}

BOOL EnableCommNotification(int16_t id, HWND window, int16_t receiveThreshold, int16_t) {
    Port* p = FindPort(id);
    if (p == nullptr)
        return 0;
    p->window = window;
    p->receiveThreshold = receiveThreshold < 0 ? -1 : std::max<int16_t>(receiveThreshold, 1);
    if (p->receiveThreshold > 0 && p->queue.size() > 0) {
        if (p->queue.size() >= static_cast<size_t>(p->receiveThreshold))
            Notify(*p, CN_RECEIVE);
        else if (p->quietTimer < 0)
            StartQuietTimer(*p, kQuietUs);
    }
    return 1;
}

uint16_t CommTakeHeldEvent(int16_t id) {
    Port* p = FindPort(id);
    if (p == nullptr || !EventCharMayGoIn(*p))
        return 0;
    return AdmitEventChar(*p);
}

void CommKeepDevicePath(const char* name, const std::string& path) {
    std::string key = comm::CanonicalName(name);
    if (path.empty())
        keptPaths.erase(key);
    else
        keptPaths[key] = path;
}

int32_t CommInputCount(int16_t id) {
    Port* p = FindPort(id);
    return p != nullptr ? static_cast<int32_t>(p->buffered()) : 0;
}

std::string CommOpenDevicePath(int16_t id) {
    Port* p = FindPort(id);
    return p != nullptr ? p->path : "";
}

std::string CommDeviceError(int16_t id) {
    Port* p = FindPort(id);
    return p != nullptr ? p->failure : "";
}

bool CommWaitingForNextByte(int16_t id) {
    Port* p = FindPort(id);
    return p != nullptr && p->queue.size() == 0 && (p->armed || p->failed);
}

CommWaitResult CommWaitInput(int16_t id, int timeoutMs, events::Waitable extraFd) {
    uint64_t deadline =
        timeoutMs < 0 ? 0 : events::NowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
    for (;;) {
        Port* p = FindPort(id);
        if (p == nullptr)
            return CommWaitResult::NotOpen;
        Pump(*p);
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
    Port* p = FindPort(id);
    return p != nullptr ? p->device->simModel() : nullptr;
}

void CommSimDeviceChanged(int16_t id) {
    if (Port* p = FindPort(id))
        p->device->modelChanged();
}

void CommResetForTests() {
    for (int16_t id = 0; id < kMaxPorts; ++id)
        ClosePort(id);
    sink = CommNotifySink{};
    lastErrors.clear();
    keptPaths.clear();
    CommSetSettingsFile("");
    CommSetSimModelFactory(nullptr);
}

} // namespace nuv
