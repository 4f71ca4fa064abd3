// The POSIX backend: a thin termios layer over a tty, a USB serial adapter or
// a pty. Always raw, never blocking, opened exclusively.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/comm/open_watch.h"
#include "platform/comm/port_advice.h"
#include "platform/comm/port_device.h"
#include "platform/comm/port_names.h"
#include "platform/comm/posix_speed.h"
#include "platform/events/reactor.h"

namespace nuv::comm {
namespace {

// Opens a tty or pty for exclusive use and drives it through termios without blocking.
// OpenSystemDevice checks the path and the file type, takes the lock and looks for other holders
// before it hands the descriptor to a PosixDevice, which owns it until its destructor closes it.
// applyLine sets framing and speed and then reads them back, since a driver may accept a setting
// without carrying it out. A failed read leaves its reason in gone_, where goneReason finds it.
struct SpeedCode {
    uint32_t baud;
    speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Null means that the table has no termios constant for the rate: 9600 gives B9600, 250000 gives
// null, and applyLine then sets the rate by number.
const SpeedCode* standardSpeed(uint32_t baud) {
    for (const SpeedCode& s : kSpeeds) {
        if (s.baud == baud)
            return &s;
    }
    return nullptr;
}

std::string errnoText(int err) {
    return SystemReason(err);
}

// Unix98 pty slaves (/dev/pts/N) have majors 136..143. A pty has no line: it
// carries bytes whatever framing is asked, and has no modem lines.
bool isPtySlave(const struct stat& s) {
    unsigned m = major(s.st_rdev);
    return m >= 136 && m <= 143;
}

// A caller that has already looked up the holders passes them in; otherwise they are looked up
// here, and a general phrase stands in when none can be seen.
std::string busyText(const std::string& path, std::string holders = "") {
    if (holders.empty())
        holders = DeviceHolders(path);
    if (MessageLanguage() == Language::Polish)
        return path + " jest zajęty: " +
               (holders.empty() ? std::string("otworzył go inny program")
                                : "otworzył go " + holders) +
               "; najpierw zamknij tamten program";
    return path + " is busy: " +
           (holders.empty() ? std::string("another program has it open")
                            : "it is open in " + holders) +
           "; close that program first";
}

// Takes the error as a value because the calls made while building the text may change errno.
Failure openFailure(const std::string& path, int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {FailureKind::NoSuchThing, path,
                path + InMessageLanguage(" does not exist (is the adapter plugged in?)",
                                         " nie istnieje (czy adapter jest podłączony?)"),
                err};
    case EACCES:
    case EPERM:
        return {FailureKind::Denied, path, DevicePermissionAdvice(path), err};
    case EBUSY:
        return {FailureKind::Busy, path, busyText(path), err};
    default:
        return {FailureKind::Device, path,
                path + InMessageLanguage(" cannot be opened: ", " nie daje się otworzyć: ") +
                    errnoText(err),
                err};
    }
}

class PosixDevice final : public PortDevice {
  public:
    PosixDevice(int fd, std::string path, bool pty) : fd_(fd), path_(std::move(path)), pty_(pty) {}

    ~PosixDevice() override {
        // Both watches end before the descriptor is closed; otherwise the reactor could go on
        // watching a number that a later open reuses.
        openWatch_.reset();
        unwatch();
        // Exclusive mode belongs to the terminal, not to this descriptor, so it is lifted
        // explicitly while the descriptor is still open.
        ioctl(fd_, TIOCNXCL);
        flock(fd_, LOCK_UN);
        close(fd_);
    }

    int16_t applyLine(const DCB& dcb, std::string& reason) override;

    void setInitialLines(bool dtr, bool rts) override {
        setModemLine(ModemLine::Dtr, dtr);
        setModemLine(ModemLine::Rts, rts);
    }

    int32_t setModemLine(ModemLine line, bool on) override {
        if (!hasModemLines_)
            return 0;
        // TIOCMBIS and TIOCMBIC change only the bits given, so switching DTR leaves RTS as it was.
        int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
        if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0)
            return 0;
        if (errno == ENOTTY || errno == EINVAL) { // a pty: no modem lines to set
            // Remembered for the life of the device: later calls succeed without an ioctl, and
            // modemStatus answers -1 at once.
            hasModemLines_ = false;
            return 0;
        }
        return -1;
    }

    int32_t modemStatus() const override {
        int lines = 0;
        if (!hasModemLines_ || ioctl(fd_, TIOCMGET, &lines) != 0)
            return -1; // a pty has no modem lines
        return ModemStatusOf(lines);
    }

    int32_t setOutputFlow(bool on) override {
        // TCOOFF and TCOON hold and release this side's own output; they send no XOFF or XON
        // character to the far end.
        if (tcflow(fd_, on ? TCOON : TCOOFF) == 0 || errno == ENOTTY)
            return 0;
        return -1;
    }

    long read(uint8_t* buffer, size_t size) override {
        ssize_t n = ::read(fd_, buffer, size);
        if (n > 0)
            return n;
        // EAGAIN means that nothing waits and EINTR that a signal came first. Both count as no
        // input, so that the port is not taken for gone.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        // 0 or EIO on a tty: the far end hung up, the adapter was unplugged.
        gone_ = n == 0 || errno == EIO ? DeviceGoneReason() : errnoText(errno);
        return -1;
    }

    long write(const uint8_t* buffer, size_t size) override {
        ssize_t n = ::write(fd_, buffer, size);
        // May be less than size when the output buffer is nearly full; the rest is still the
        // caller's to send.
        if (n >= 0)
            return n;
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }

    std::string goneReason() const override { return gone_; }

    void watch(std::function<void()> onInput) override {
        // Ends any earlier watch first, since watch_ has room for one id and the old one could no
        // longer be cancelled.
        unwatch();
        watch_ = events::WatchFd(fd_, std::move(onInput));
    }

    void unwatch() override {
        if (watch_ >= 0)
            events::UnwatchFd(watch_);
        // A negative id means no watch, so unwatch can be called repeatedly, as watch and the
        // destructor do.
        watch_ = -1;
    }

    void watchOtherOpeners(std::function<void()> onOpen) override {
        openWatch_ = WatchDeviceOpens(path_, std::move(onOpen));
    }

    events::Waitable inputFd() const override { return fd_; }
    // A real line cannot tell when its next byte comes.
    int64_t msUntilInput() const override { return -1; }

  private:
    int fd_;
    std::string path_;
    // Makes applyLine skip the framing comparison.
    bool pty_;
    // Assumed until the driver refuses to set a line.
    bool hasModemLines_ = true;
    events::WatchId watch_ = -1;
    std::unique_ptr<OpenWatch> openWatch_;
    std::string gone_;
};

tcflag_t dataBitsFlag(uint8_t bits) {
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// CMSPAR fixes the parity bit instead of computing it, and PARODD then picks its value: 1 (mark)
// with it, 0 (space) without.
tcflag_t parityFlags(uint8_t parity) {
    switch (parity) {
    case ODDPARITY:
        return PARENB | PARODD;
    case EVENPARITY:
        return PARENB;
    case MARKPARITY:
        return PARENB | PARODD | CMSPAR;
    case SPACEPARITY:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

int16_t PosixDevice::applyLine(const DCB& dcb, std::string& reason) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        reason = path_ +
                 InMessageLanguage(": the settings cannot be read: ",
                                   ": nie można odczytać ustawień: ") +
                 errnoText(errno);
        return IE_HARDWARE;
    }
    // Raw always: canonical mode would cut lines at 4096 bytes and turn CR into LF.
    cfmakeraw(&t);
    // cfmakeraw leaves IXOFF and IXANY alone. All three must be off, or the driver would act on
    // XON and XOFF bytes that belong to the data.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // The old bits must go before new ones are ORed in: cfmakeraw sets CS8, and CS8 | CS7 would
    // still be CS8. Without CRTSCTS the driver leaves RTS to setModemLine, and without HUPCL
    // closing the port does not drop the modem lines.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    // CLOCAL ignores the carrier line, so a device that does not drive it causes no hang-up; CREAD
    // turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD | dataBitsFlag(dcb.ByteSize) | parityFlags(dcb.Parity);
    if (dcb.StopBits != ONESTOPBIT) // with 5 data bits the UART makes 1.5 of it
        t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1; // with O_NONBLOCK: EAGAIN when nothing waits, 0 only on hang-up
    t.c_cc[VTIME] = 0;
    const SpeedCode* standard = standardSpeed(dcb.BaudRate);
    // A rate outside the table goes in as 38400 for now, so that the framing can be set with a
    // valid speed.
    speed_t code = standard != nullptr ? standard->code : B38400;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
        reason = path_ + InMessageLanguage(" refuses the settings: ", " nie przyjmuje ustawień: ") +
                 errnoText(errno);
        return IE_DEFAULT;
    }
    // Must follow tcsetattr, which would otherwise put the 38400 from above over the rate set
    // here.
    if (standard == nullptr && SetArbitrarySpeed(fd_, dcb.BaudRate) != 0) {
        reason = path_ + InMessageLanguage(" cannot run at ", " nie może pracować z prędkością ") +
                 std::to_string(dcb.BaudRate) + " bit/s: " + errnoText(errno);
        return IE_BAUDRATE;
    }
    uint32_t inBaud = 0, outBaud = 0;
    // The speed in force must match exactly: 250000 asked and 230400 read back is IE_BAUDRATE. An
    // input speed of 0 is not held against the device, and neither is a speed that cannot be read.
    if (ReadSpeed(fd_, &inBaud, &outBaud) == 0 &&
        (outBaud != dcb.BaudRate || (inBaud != 0 && inBaud != dcb.BaudRate))) {
        reason = path_ + InMessageLanguage(" cannot run at ", " nie może pracować z prędkością ") +
                 std::to_string(dcb.BaudRate) +
                 InMessageLanguage(" bit/s: it runs at ", " bit/s: pracuje z prędkością ") +
                 std::to_string(outBaud) + " bit/s";
        return IE_BAUDRATE;
    }
    // tcsetattr succeeds when it could make any of the changes, so the framing is read back. Only
    // framing bits are compared, and a pty is left out because framing means nothing to it.
    termios back{};
    if (!pty_ && tcgetattr(fd_, &back) == 0 &&
        (back.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) !=
            (t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB))) {
        reason = path_ + InMessageLanguage(" does not take ", " nie przyjmuje ") +
                 std::to_string(dcb.ByteSize) +
                 InMessageLanguage(" data bits with this parity and these stop bits",
                                   " bitów danych z tą parzystością i tymi bitami stopu");
        return IE_BYTESIZE;
    }
    return 0;
}

} // namespace

std::unique_ptr<PortDevice> OpenSystemDevice(const std::string& path, Failure& failure) {
    // "COM7" from the settings would be a file of the current directory.
    if (path.rfind("/", 0) != 0) {
        failure = {FailureKind::NoSuchThing, path,
                   path + InMessageLanguage(
                              " is no device path: on Linux a port is a device file such as "
                              "/dev/ttyUSB0",
                              " nie jest ścieżką urządzenia: w Linuksie port to plik urządzenia, "
                              "np. /dev/ttyUSB0")};
        return nullptr;
    }
    // O_NONBLOCK also keeps the open from waiting for a carrier, O_NOCTTY keeps the port from
    // becoming the controlling terminal, and O_CLOEXEC keeps it out of programs started from here.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = openFailure(path, errno);
        return nullptr;
    }
    struct stat s {};
    // fstat looks at what was really opened, whatever the path names by now. /dev/null is a
    // character device too, but isatty turns it down.
    if (fstat(fd, &s) != 0 || !S_ISCHR(s.st_mode) || !isatty(fd)) {
        close(fd);
        failure = {FailureKind::NotSuitable, path,
                   path +
                       InMessageLanguage(" is not a serial device", " nie jest portem szeregowym")};
        return nullptr;
    }
    // flock holds against every other opener that locks, root included;
    // TIOCEXCL stops later openers that do not lock (root excepted).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Closed before busyText runs, because its holder search includes this process and would
        // find the descriptor just opened.
        close(fd);
        failure = {FailureKind::Busy, path, busyText(path)};
        return nullptr;
    }
    // Programs that neither lock nor were stopped by TIOCEXCL (opened before us,
    // or run as root) would share the bytes: any other process that has the
    // device open makes it busy.
    if (std::string others = DeviceHolders(path, true); !others.empty()) {
        close(fd);
        failure = {FailureKind::Busy, path, busyText(path, others)};
        return nullptr;
    }
    // Done last, so that the refusals above only have a descriptor to close.
    ioctl(fd, TIOCEXCL);
    return std::make_unique<PosixDevice>(fd, path, isPtySlave(s));
}

} // namespace nuv::comm
