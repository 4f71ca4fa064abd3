// The Windows backend: a COM port opened exclusively with overlapped I/O. One
// wait for input is always outstanding, and its event is what the reactor
// waits on; it stays signalled while bytes wait here, so the driver core sees
// the port as it sees a readable descriptor. When it completes, what the port
// holds is taken at once.
//
// The wait is WaitCommEvent for EV_RXCHAR and EV_RXFLAG. A serial driver that
// cannot wait so (wine's, on a port without modem lines, ends every such wait
// at once with ERROR_OPERATION_ABORTED; one whose wait does not end while bytes
// wait) gets a one-byte read instead, which completes with the next byte. The
// choice is made at run time, once per port; a port that really has gone fails
// that read too, and is reported with the read's reason. Which bytes are event
// characters the driver core tells by itself, the same for every kind of port.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/comm/port_device.h"
#include "platform/comm/port_names.h"
#include "platform/events/reactor.h"
#include "platform/text/system_reason.h"
#include "platform/text/wide.h"

// Last: its macros would rename the driver's own Windows-named declarations
// (the escape codes, parities and error codes it defines have the same values).
#include "platform/comm/win32_calls.h"

namespace nuv::comm {
namespace {

constexpr DWORD kReadChunk = 4096;
constexpr DWORD kWriteTimeoutMs = 1000;
constexpr DWORD kDrainWaitMs = 50;
// Until WaitCommEvent has once ended with bytes, this often a look whether
// bytes wait that it has not reported.
constexpr int64_t kWaitCheckMs = 1000;
constexpr DWORD kInputEvents = EV_RXCHAR | EV_RXFLAG;

Win32CommCalls systemCalls() {
    return Win32CommCalls{::CreateFileW,     ::CloseHandle,       ::GetFileType,
                          ::ReadFile,        ::WriteFile,         ::GetOverlappedResult,
                          ::CancelIo,        ::ClearCommError,    ::SetCommMask,
                          ::WaitCommEvent,   ::GetCommState,      ::SetCommState,
                          ::SetCommTimeouts, ::EscapeCommFunction};
}

Win32CommCalls calls = systemCalls();

// "COM7" and "com12" are the system's ports, reached as \\.\COMn (the only form
// that works from COM10 on); anything else is a device path as it is.
std::string devicePath(const std::string& name) {
    bool comName =
        name.size() > 3 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0);
    for (size_t i = 3; comName && i < name.size(); ++i)
        comName = name[i] >= '0' && name[i] <= '9';
    return comName ? "\\\\.\\" + name : name;
}

Failure openFailure(const std::string& name, DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        return {FailureKind::NoSuchThing, name,
                name + InMessageLanguage(" does not exist (is the adapter plugged in?)",
                                         " nie istnieje (czy adapter jest podłączony?)")};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: // wine's words for a device another program holds exclusively
        return {FailureKind::Busy, name,
                name + InMessageLanguage(
                           " is busy: another program has it open; close that program first",
                           " jest zajęty: otworzył go inny program; najpierw zamknij tamten "
                           "program")};
    default:
        return {FailureKind::Device, name,
                name + InMessageLanguage(" cannot be opened: ", " nie daje się otworzyć: ") +
                    WindowsReason(error)};
    }
}

BYTE windowsParity(uint8_t parity) {
    return parity <= SPACEPARITY ? parity : NOPARITY; // the same numbering
}

class Win32Device final : public PortDevice {
  public:
    Win32Device(HANDLE port, std::string name) : port_(port), name_(std::move(name)) {
        readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        waitEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!calls.setCommMask(port_, kInputEvents))
            inputWait_ = InputWait::OneByteRead;
    }

    ~Win32Device() override {
        unwatch();
        stopWaitCheck();
        if (pending_) {
            calls.cancelIo(port_);
            DWORD n = 0;
            calls.getOverlappedResult(port_, &readOv_, &n, TRUE); // ours until then
        }
        calls.closeHandle(port_);
        CloseHandle(readEvent_);
        CloseHandle(waitEvent_);
    }

    bool ready() const { return readEvent_ != nullptr && waitEvent_ != nullptr; }

    int16_t applyLine(const DCB& dcb, std::string& reason) override;

    void setInitialLines(bool dtr, bool rts) override {
        setModemLine(ModemLine::Dtr, dtr);
        setModemLine(ModemLine::Rts, rts);
    }

    // A port without modem lines (wine's view of a pty) refuses them: accepted,
    // as on Linux.
    int32_t setModemLine(ModemLine line, bool on) override {
        dtrOn_ = line == ModemLine::Dtr ? on : dtrOn_;
        rtsOn_ = line == ModemLine::Rts ? on : rtsOn_;
        if (!hasModemLines_)
            return 0;
        DWORD function = line == ModemLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
        if (calls.escapeCommFunction(port_, function))
            return 0;
        DWORD error = GetLastError();
        if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
            error == ERROR_INVALID_PARAMETER) {
            hasModemLines_ = false;
            return 0;
        }
        return -1;
    }

    int32_t setOutputFlow(bool on) override {
        return calls.escapeCommFunction(port_, on ? SETXON : SETXOFF) ||
                       GetLastError() == ERROR_INVALID_FUNCTION
                   ? 0
                   : -1;
    }

    long read(uint8_t* buffer, size_t size) override {
        if (at_ == have_ && !collect())
            return gone_.empty() ? 0 : -1;
        size_t n = std::min(size, static_cast<size_t>(have_ - at_));
        std::memcpy(buffer, chunk_ + at_, n);
        at_ += static_cast<DWORD>(n);
        if (at_ == have_)
            issueWait(); // resets the event until the next bytes arrive
        return static_cast<long>(n);
    }

    long write(const uint8_t* buffer, size_t size) override {
        OVERLAPPED ov{};
        ov.hEvent = waitEvent_;
        DWORD n = 0;
        if (!calls.writeFile(port_, buffer, static_cast<DWORD>(size), &n, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return -1;
            // The write timeouts end it; its buffer must live until then.
            if (!calls.getOverlappedResult(port_, &ov, &n, TRUE))
                return -1;
        }
        return static_cast<long>(n);
    }

    std::string goneReason() const override { return gone_; }

    void watch(std::function<void()> onInput) override {
        unwatch();
        if (at_ == have_ && !pending_)
            issueWait();
        watch_ =
            events::WatchFd(reinterpret_cast<events::Waitable>(readEvent_), std::move(onInput));
    }

    void unwatch() override {
        if (watch_ >= 0)
            events::UnwatchFd(watch_);
        watch_ = -1;
    }

    events::Waitable inputFd() const override {
        return reinterpret_cast<events::Waitable>(readEvent_);
    }
    int64_t msUntilInput() const override { return -1; }

  private:
    enum class InputWait { CommEvent, OneByteRead };

    // Starts the next wait for input. It completes when bytes arrive.
    void issueWait() {
        at_ = have_ = 0;
        std::memset(&readOv_, 0, sizeof readOv_);
        readOv_.hEvent = readEvent_;
        if (inputWait_ == InputWait::CommEvent)
            issueCommEventWait();
        else
            issueOneByteRead();
    }

    // A wait that ends at once may report bytes that were taken already (they
    // arrived before the last read): the next one then waits. One that keeps
    // ending at once with nothing to take is no wait.
    void issueCommEventWait() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            events_ = 0;
            if (!calls.waitCommEvent(port_, &events_, &readOv_)) {
                DWORD error = GetLastError();
                if (error == ERROR_IO_PENDING) {
                    pending_ = true;
                    startWaitCheck();
                    return;
                }
                fallBack();
                return;
            }
            takeWaiting();
            if (have_ > 0) {
                waitProven_ = true;
                return;
            }
        }
        fallBack();
    }

    void issueOneByteRead() {
        DWORD n = 0;
        if (calls.readFile(port_, chunk_, 1, &n, &readOv_)) {
            have_ = n; // done at once; the event is signalled
            takeWaiting();
            return;
        }
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            pending_ = true;
            return;
        }
        fail(error);
    }

    // WaitCommEvent does not serve this port: the one-byte read takes over for
    // good. Should the port itself have gone, that read says so.
    void fallBack() {
        stopWaitCheck();
        inputWait_ = InputWait::OneByteRead;
        issueWait();
    }

    // Takes the result of the outstanding wait. false when no byte waits (or the
    // device failed: then gone_ says why).
    bool collect() {
        if (!gone_.empty())
            return false;
        if (!pending_) {
            issueWait();
            return have_ > 0;
        }
        DWORD n = 0;
        if (!calls.getOverlappedResult(port_, &readOv_, &n, FALSE)) {
            DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE)
                return false;
            pending_ = false;
            if (inputWait_ == InputWait::CommEvent)
                fallBack();
            else
                fail(error);
            return have_ > 0;
        }
        pending_ = false;
        at_ = 0;
        have_ = inputWait_ == InputWait::OneByteRead ? n : 0;
        takeWaiting();
        if (have_ == 0) {
            issueWait();
            return have_ > 0;
        }
        if (inputWait_ == InputWait::CommEvent) {
            waitProven_ = true;
            stopWaitCheck();
        }
        return true;
    }

    // The bytes that arrived with the wait: as many as the port holds, which a
    // read of that count returns without waiting.
    void takeWaiting() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!calls.clearCommError(port_, &errors, &status) || status.cbInQue == 0)
            return;
        DWORD count = std::min<DWORD>(status.cbInQue, kReadChunk - have_);
        OVERLAPPED ov{};
        ov.hEvent = waitEvent_; // not the read event: that one speaks to the reactor
        DWORD n = 0;
        if (!calls.readFile(port_, chunk_ + have_, count, &n, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return; // the next wait reports what is wrong
            // The bytes are there: a driver that counted more than it hands over
            // gets a moment, then the read ends with what it has.
            if (WaitForSingleObject(waitEvent_, kDrainWaitMs) != WAIT_OBJECT_0)
                calls.cancelIo(port_);
            if (!calls.getOverlappedResult(port_, &ov, &n, TRUE) && n == 0)
                return;
        }
        have_ += n;
        SetEvent(readEvent_);
    }

    // Until WaitCommEvent has once ended with bytes, a wait that stays out while
    // bytes wait in the port is taken for one that never ends: then the
    // one-byte read takes over. The look stops once the wait has proved itself.
    void startWaitCheck() {
        if (waitProven_ || waitCheck_ >= 0)
            return;
        waitCheck_ = events::StartTimer(kWaitCheckMs, [this] {
            waitCheck_ = -1;
            if (!pending_ || inputWait_ != InputWait::CommEvent)
                return;
            DWORD errors = 0;
            COMSTAT status{};
            if (!calls.clearCommError(port_, &errors, &status) || status.cbInQue == 0) {
                startWaitCheck();
                return;
            }
            calls.cancelIo(port_);
            DWORD n = 0;
            calls.getOverlappedResult(port_, &readOv_, &n, TRUE);
            pending_ = false;
            fallBack();
            SetEvent(readEvent_); // the core takes what waits
        });
    }

    void stopWaitCheck() {
        if (waitCheck_ >= 0)
            events::CancelTimer(waitCheck_);
        waitCheck_ = -1;
    }

    // A removed USB adapter ends every read with an error: reported once, with
    // the event left signalled so that the driver hears of it and stops watching.
    void fail(DWORD error) {
        stopWaitCheck();
        if (MessageLanguage() == Language::Polish) {
            // The window's words (its message names the port already), then
            // the system's own reason where it adds one.
            std::string gone = DeviceGoneReason(Language::Polish);
            std::string reason = WindowsReason(error, Language::Polish);
            gone_ = gone + (reason == gone ? "" : ": " + reason);
        } else {
            gone_ = name_ +
                    " is gone (adapter unplugged or the far end closed): " + SystemMessage(error);
        }
        SetEvent(readEvent_);
    }

    HANDLE port_;
    std::string name_;
    HANDLE readEvent_ = nullptr;
    HANDLE waitEvent_ = nullptr; // of the writes and drains that this backend waits for itself
    OVERLAPPED readOv_{};
    DWORD events_ = 0; // what the outstanding WaitCommEvent reports
    InputWait inputWait_ = InputWait::CommEvent;
    bool waitProven_ = false;
    events::TimerId waitCheck_ = -1;
    uint8_t chunk_[kReadChunk];
    DWORD at_ = 0;
    DWORD have_ = 0;
    bool pending_ = false;
    bool hasModemLines_ = true;
    bool dtrOn_ = false;
    bool rtsOn_ = true;
    events::WatchId watch_ = -1;
    std::string gone_;
};

int16_t Win32Device::applyLine(const DCB& dcb, std::string& reason) {
    ::DCB line{};
    line.DCBlength = sizeof line;
    if (!calls.getCommState(port_, &line)) {
        reason = name_ + ": the settings cannot be read: " + SystemMessage(GetLastError());
        return IE_HARDWARE;
    }
    // Raw always: no flow control, no character replaced or dropped.
    line.BaudRate = dcb.BaudRate;
    line.ByteSize = dcb.ByteSize;
    line.Parity = windowsParity(dcb.Parity);
    line.StopBits = dcb.StopBits;
    line.fBinary = TRUE;
    line.fParity = dcb.Parity != NOPARITY;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    line.fDtrControl = dtrOn_ ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    line.fRtsControl = rtsOn_ ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    line.EvtChar = dcb.fChEvt ? dcb.EvtChar : 0; // EV_RXFLAG ends the input wait too
    if (!calls.setCommState(port_, &line)) {
        DWORD error = GetLastError();
        reason = name_ + " refuses the settings: " + SystemMessage(error);
        return error == ERROR_INVALID_PARAMETER ? IE_BAUDRATE : IE_DEFAULT;
    }
    ::DCB back{};
    back.DCBlength = sizeof back;
    if (calls.getCommState(port_, &back) && back.BaudRate != dcb.BaudRate) {
        reason = name_ + " cannot run at " + std::to_string(dcb.BaudRate) + " bit/s: it runs at " +
                 std::to_string(back.BaudRate) + " bit/s";
        return IE_BAUDRATE;
    }
    // No read time-out: a read waits for all it asked for (one byte, or what the
    // port already holds). A write gives up after a second.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!calls.setCommTimeouts(port_, &timeouts)) {
        reason = name_ + " refuses its time-outs: " + SystemMessage(GetLastError());
        return IE_DEFAULT;
    }
    return 0;
}

} // namespace

// Share mode 0: no other program (nor this one) can have the port at the same time.
std::unique_ptr<PortDevice> OpenSystemDevice(const std::string& name, Failure& failure) {
    HANDLE port = calls.createFile(Wide(devicePath(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        failure = openFailure(name, GetLastError());
        return nullptr;
    }
    if (calls.getFileType(port) != FILE_TYPE_CHAR) {
        calls.closeHandle(port);
        failure = {FailureKind::NotSuitable, name, name + " is not a serial device"};
        return nullptr;
    }
    auto device = std::make_unique<Win32Device>(port, name);
    if (!device->ready()) {
        failure = {FailureKind::NoResources, name,
                   name + ": the system has no event left for the port"};
        return nullptr;
    }
    return device;
}

Win32CommCalls& Win32Calls() {
    return calls;
}

void ResetWin32CommCalls() {
    calls = systemCalls();
}

} // namespace nuv::comm
