// The Windows backend: a COM port opened exclusively with overlapped I/O. One
// read of one byte is always outstanding (without time-outs it completes when a
// byte arrives); its event is what the reactor waits on, and it stays signalled
// while bytes wait here, so the driver core sees the port as it sees a readable
// descriptor. When it completes, what else the port holds is taken at once.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/comm/port_device.h"
#include "platform/comm/port_names.h"
#include "platform/events/reactor.h"
#include "platform/text/wide.h"

// Last: its macros would rename the driver's own Windows-named declarations
// (the escape codes, parities and error codes it defines have the same values).
#include <windows.h>

namespace nuv::comm {
namespace {

constexpr DWORD kReadChunk = 4096;
constexpr DWORD kWriteTimeoutMs = 1000;
constexpr DWORD kDrainWaitMs = 50;

// "COM7" and "com12" are the system's ports, reached as \\.\COMn (the only form
// that works from COM10 on); anything else is a device path as it is.
std::string devicePath(const std::string& name) {
    bool comName =
        name.size() > 3 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0);
    for (size_t i = 3; comName && i < name.size(); ++i)
        comName = name[i] >= '0' && name[i] <= '9';
    return comName ? "\\\\.\\" + name : name;
}

std::string openFailure(const std::string& name, DWORD error, int16_t& code) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        code = IE_BADID;
        return name + " does not exist (is the adapter plugged in?); " + PresentPortsText();
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        code = IE_OPEN;
        return name + " is busy: another program has it open; close that program first";
    default:
        code = IE_HARDWARE;
        return name + " cannot be opened: " + SystemMessage(error);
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
    }

    ~Win32Device() override {
        unwatch();
        if (pending_) {
            CancelIo(port_);
            DWORD n = 0;
            GetOverlappedResult(port_, &readOv_, &n, TRUE); // the buffer is ours until then
        }
        CloseHandle(port_);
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
        if (::EscapeCommFunction(port_, function))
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
        return ::EscapeCommFunction(port_, on ? SETXON : SETXOFF) ||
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
            issueRead(); // resets the event until the next bytes arrive
        return static_cast<long>(n);
    }

    long write(const uint8_t* buffer, size_t size) override {
        OVERLAPPED ov{};
        ov.hEvent = waitEvent_;
        DWORD n = 0;
        if (!WriteFile(port_, buffer, static_cast<DWORD>(size), &n, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return -1;
            // The write timeouts end it; its buffer must live until then.
            if (!GetOverlappedResult(port_, &ov, &n, TRUE))
                return -1;
        }
        return static_cast<long>(n);
    }

    std::string goneReason() const override { return gone_; }

    void watch(std::function<void()> onInput) override {
        unwatch();
        if (at_ == have_ && !pending_)
            issueRead();
        watch_ =
            events::watchFd(reinterpret_cast<events::Waitable>(readEvent_), std::move(onInput));
    }

    void unwatch() override {
        if (watch_ >= 0)
            events::unwatchFd(watch_);
        watch_ = -1;
    }

    events::Waitable inputFd() const override {
        return reinterpret_cast<events::Waitable>(readEvent_);
    }
    int64_t msUntilInput() const override { return -1; }

  private:
    // Starts the next read. It completes with the next byte to arrive.
    void issueRead() {
        at_ = have_ = 0;
        std::memset(&readOv_, 0, sizeof readOv_);
        readOv_.hEvent = readEvent_;
        DWORD n = 0;
        if (ReadFile(port_, chunk_, 1, &n, &readOv_)) {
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

    // Takes the result of the outstanding read. false when no byte waits (or the
    // device failed: then gone_ says why).
    bool collect() {
        if (!gone_.empty())
            return false;
        if (!pending_) {
            issueRead();
            return have_ > 0;
        }
        DWORD n = 0;
        if (!GetOverlappedResult(port_, &readOv_, &n, FALSE)) {
            DWORD error = GetLastError();
            if (error != ERROR_IO_INCOMPLETE) {
                pending_ = false;
                fail(error);
            }
            return false;
        }
        pending_ = false;
        at_ = 0;
        have_ = n;
        if (n == 0) {
            issueRead();
            return have_ > 0;
        }
        takeWaiting();
        return true;
    }

    // The bytes that arrived with the one read: as many as the port holds, which
    // a read of that count returns without waiting.
    void takeWaiting() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port_, &errors, &status) || status.cbInQue == 0)
            return;
        DWORD count = std::min<DWORD>(status.cbInQue, kReadChunk - have_);
        OVERLAPPED ov{};
        ov.hEvent = waitEvent_; // not the read event: that one speaks to the reactor
        DWORD n = 0;
        if (!ReadFile(port_, chunk_ + have_, count, &n, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return; // the next read reports what is wrong
            // The bytes are there: a driver that counted more than it hands over
            // gets a moment, then the read ends with what it has.
            if (WaitForSingleObject(waitEvent_, kDrainWaitMs) != WAIT_OBJECT_0)
                CancelIo(port_);
            if (!GetOverlappedResult(port_, &ov, &n, TRUE) && n == 0)
                return;
        }
        have_ += n;
        SetEvent(readEvent_);
    }

    // A removed USB adapter ends every read with an error: reported once, with
    // the event left signalled so that the driver hears of it and stops watching.
    void fail(DWORD error) {
        gone_ =
            name_ + " is gone (adapter unplugged or the far end closed): " + SystemMessage(error);
        SetEvent(readEvent_);
    }

    HANDLE port_;
    std::string name_;
    HANDLE readEvent_ = nullptr;
    HANDLE waitEvent_ = nullptr; // of the writes and drains that this backend waits for itself
    OVERLAPPED readOv_{};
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
    if (!::GetCommState(port_, &line)) {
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
    if (!::SetCommState(port_, &line)) {
        DWORD error = GetLastError();
        reason = name_ + " refuses the settings: " + SystemMessage(error);
        return error == ERROR_INVALID_PARAMETER ? IE_BAUDRATE : IE_DEFAULT;
    }
    ::DCB back{};
    back.DCBlength = sizeof back;
    if (::GetCommState(port_, &back) && back.BaudRate != dcb.BaudRate) {
        reason = name_ + " cannot run at " + std::to_string(dcb.BaudRate) + " bit/s: it runs at " +
                 std::to_string(back.BaudRate) + " bit/s";
        return IE_BAUDRATE;
    }
    // No read time-out: a read waits for all it asked for (one byte, or what the
    // port already holds). A write gives up after a second.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!SetCommTimeouts(port_, &timeouts)) {
        reason = name_ + " refuses its time-outs: " + SystemMessage(GetLastError());
        return IE_DEFAULT;
    }
    return 0;
}

} // namespace

// Share mode 0: no other program (nor this one) can have the port at the same time.
std::unique_ptr<PortDevice> openSystemDevice(const std::string& name, int16_t& code,
                                             std::string& reason) {
    HANDLE port = CreateFileW(Wide(devicePath(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        reason = openFailure(name, GetLastError(), code);
        return nullptr;
    }
    if (GetFileType(port) != FILE_TYPE_CHAR) {
        CloseHandle(port);
        code = IE_BADID;
        reason = name + " is not a serial device";
        return nullptr;
    }
    auto device = std::make_unique<Win32Device>(port, name);
    if (!device->ready()) {
        code = IE_MEMORY;
        reason = name + ": the system has no event left for the port";
        return nullptr;
    }
    return device;
}

} // namespace nuv::comm
