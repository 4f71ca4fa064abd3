// nuvsim: plays a simulated device's stream on a pty or a serial device at the device's
// line pace, or writes the stream to a file.
#include "devices/device_model.h"
#include "devices/device_options.h"
#include "devices/sim_stream.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using nuv::sim::DeviceModel;
using nuv::sim::LineSettings;
using nuv::sim::ModemLines;

constexpr const char* kUsage =
    "usage: nuvsim DEVICE[?key=value&...] --pty [--linger-ms N]\n"
    "       nuvsim DEVICE[?key=value&...] --port PATH [--linger-ms N]\n"
    "       nuvsim DEVICE[?key=value&...] --stream-out FILE [--max-bytes N]\n"
    "       nuvsim --help\n";

constexpr const char* kProgramHelp =
    "Plays a simulated device on a serial line.\n\n"
    "  --pty              create a pty, print its slave's path on a line of its own, wait\n"
    "                     until it is opened and play the stream at the speed the program\n"
    "                     set there (re-read while playing); DTR and RTS count as raised\n"
    "                     while the slave is open. A closed slave holds the stream until\n"
    "                     it is opened again.\n"
    "  --port PATH        play on a serial device, set raw at the device's speed; the far\n"
    "                     end's DTR is read as DSR and its RTS as CTS (null-modem cable),\n"
    "                     both count as raised where the device has no modem lines\n"
    "  --stream-out FILE  write the exact stream to FILE and exit\n"
    "  --linger-ms N      after the stream wait at most N ms for the slave to close\n"
    "                     (default: until it closes; --port: exit at once)\n"
    "  --max-bytes N      --stream-out cuts endless streams here (default 16 MiB)\n"
    "  --help             this text\n\n"
    "Exit codes: 0 done, 1 runtime failure, 2 usage error.\n\n";

constexpr uint64_t kBatchUs = 2000;    // write what is due in batches of at least this long
// This is also the longest sleep in the play loop, so a speed change or a modem line change is
// noticed within about 10 ms even when no byte is due.
constexpr uint64_t kRecheckUs = 10000; // re-read line settings and modem lines this often
constexpr size_t kMaxPending = 65536;  // stop taking bytes from the model while the reader lags
constexpr uint64_t kDrainCapUs = 5'000'000;

enum class Mode { None, Pty, Port, StreamOut };

// One path serves both --port and --stream-out, because the parser accepts a single mode. An empty
// lingerMs differs from 0: on a pty, empty waits without limit for the slave to close, while 0
// ends as soon as the stream is out.
struct Args {
    std::string spec;
    Mode mode = Mode::None;
    std::string path;
    std::optional<uint64_t> lingerMs;
    size_t maxBytes = nuv::sim::kStreamOfLimit;
    bool help = false;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "nuvsim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "nuvsim: %s\n", message.c_str());
    return 1;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Reads the command line; returns an error text or nothing.
std::optional<std::string> parseArgs(int argc, char** argv, Args& args) {
    // Any second mode is refused, even a repeat of the first, so "--pty --pty" is an error too.
    auto setMode = [&args](Mode mode) -> std::optional<std::string> {
        if (args.mode != Mode::None) {
            return "give only one of --pty, --port and --stream-out";
        }
        args.mode = mode;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that takes a value takes the next word whatever it looks like: "--port --pty"
        // plays on a path named "--pty". As the last word it falls through to the "needs a value"
        // branch.
        bool hasValue = i + 1 < argc;
        std::optional<std::string> error;
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a bad option beside --help still gives an error; help
            // only waives the checks for a device and a mode below.
            args.help = true;
        } else if (arg == "--pty") {
            error = setMode(Mode::Pty);
        } else if ((arg == "--port" || arg == "--stream-out") && hasValue) {
            error = setMode(arg == "--port" ? Mode::Port : Mode::StreamOut);
            args.path = argv[++i];
        } else if ((arg == "--linger-ms" || arg == "--max-bytes") && hasValue) {
            try {
                uint64_t value = nuv::sim::ParseNumber(argv[++i], arg);
                if (arg == "--linger-ms") {
                    args.lingerMs = value;
                } else {
                    args.maxBytes = static_cast<size_t>(value);
                }
            } catch (const nuv::sim::SpecError& e) {
                error = e.what();
            }
        } else if (arg == "--port" || arg == "--stream-out" || arg == "--linger-ms" ||
                   arg == "--max-bytes") {
            error = arg + " needs a value";
        } else if (arg.starts_with("-")) {
            error = "unknown option " + arg;
        } else if (!args.spec.empty()) {
            error = "more than one device given";
        } else {
            args.spec = arg;
        }
        if (error) {
            return error;
        }
    }
    if (args.help) {
        return std::nullopt;
    }
    if (args.spec.empty()) {
        return "no device given";
    }
    if (args.mode == Mode::None) {
        return "give one of --pty, --port PATH and --stream-out FILE";
    }
    return std::nullopt;
}

// Microseconds on the monotonic clock, which setting the system time does not shift. Only
// differences between two readings mean anything.
uint64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

void sleepUs(uint64_t us) {
    timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000 * 1000)};
    // clock_nanosleep returns its error instead of setting errno and writes the unslept rest into
    // ts, so a signal resumes the sleep and does not restart or shorten it.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

struct SpeedEntry {
    speed_t code;
    uint32_t baud;
};

// The B constants are codes that need not equal the bit rate, hence a table searched in both
// directions. B0 has no entry.
constexpr std::array<SpeedEntry, 25> kSpeeds{
    {{B50, 50},          {B75, 75},         {B110, 110},         {B134, 134},
     {B150, 150},        {B200, 200},       {B300, 300},         {B600, 600},
     {B1200, 1200},      {B1800, 1800},     {B2400, 2400},       {B4800, 4800},
     {B9600, 9600},      {B19200, 19200},   {B38400, 38400},     {B57600, 57600},
     {B115200, 115200},  {B230400, 230400}, {B460800, 460800},   {B500000, 500000},
     {B576000, 576000},  {B921600, 921600}, {B1000000, 1000000}, {B2000000, 2000000},
     {B4000000, 4000000}}};

// Gives 0 for a code the table lacks, B0 included; lineFrom passes that 0 on to the model as the
// speed.
uint32_t baudOf(speed_t code) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.code == code) {
            return entry.baud;
        }
    }
    return 0;
}

std::optional<speed_t> codeOf(uint32_t baud) {
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.baud == baud) {
            return entry.code;
        }
    }
    return std::nullopt;
}

LineSettings lineFrom(const termios& t) {
    LineSettings line;
    line.baud = baudOf(cfgetospeed(&t));
    // CSIZE covers several bits, so the masked value has to be compared as a whole; testing CS7 as
    // a flag would also match CS8, which lands in the default case here.
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    // PARENB comes first because the other two bits mean nothing while parity is off. With CMSPAR
    // set, PARODD picks mark over space instead of odd over even.
    if ((t.c_cflag & PARENB) == 0) {
        line.parity = 'n';
    } else if ((t.c_cflag & CMSPAR) != 0) {
        line.parity = (t.c_cflag & PARODD) != 0 ? 'm' : 's';
    } else {
        line.parity = (t.c_cflag & PARODD) != 0 ? 'o' : 'e';
    }
    // Counted in half bits: 2 is one stop bit, 4 is two.
    line.stopBitsTimes2 = (t.c_cflag & CSTOPB) != 0 ? 4 : 2;
    return line;
}

bool sameLine(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.dataBits == b.dataBits && a.parity == b.parity &&
           a.stopBitsTimes2 == b.stopBitsTimes2;
}

// The line nuvsim plays on: a pty master or a serial device.
class Line {
  public:
    // Takes over fd and closes it at destruction. The descriptor must be non-blocking, since
    // readInput and writePending loop until the kernel says EAGAIN. For a serial device slavePath
    // is the device's own path, used in messages.
    Line(DeviceModel& model, int fd, bool pty, std::string slavePath)
        : model_(model), fd_(fd), pty_(pty), slavePath_(std::move(slavePath)) {
        if (pty_) {
            openWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (openWatch_ >= 0 && inotify_add_watch(openWatch_, slavePath_.c_str(), IN_OPEN) < 0) {
                close(openWatch_);
                openWatch_ = -1;
            }
        }
    }
    ~Line() {
        if (openWatch_ >= 0) {
            close(openWatch_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would close the same descriptors twice.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    int play(std::optional<uint64_t> lingerMs);

  private:
    bool farEndOpen() const;
    void waitForOpen();
    void refreshSettings(uint64_t now);
    void reportRefusal();
    bool writePending();
    bool readInput(uint64_t now);
    int linger(std::optional<uint64_t> lingerMs);
    void drainBeforeHangUp();
    int waitEvents(uint64_t timeoutUs, short& revents);

    DeviceModel& model_;
    int fd_;
    bool pty_;
    std::string slavePath_;
    int openWatch_ = -1; // inotify on the slave's node: tells when it is opened
    // For a serial device this keeps its defaults and is not the real setting; runPort tells the
    // model the line itself.
    LineSettings line_{};
    // Empty until the first refresh, so the first reading goes to the model whatever it is.
    std::optional<ModemLines> lines_;
    // A start value that differs from the empty refusal, so the first report prints "sending" even
    // when nothing was ever refused.
    std::string refusal_ = "-";
    // Bytes the model has released but the kernel has not yet accepted, in stream order.
    std::vector<uint8_t> pending_;
    std::string failure_;
};

// A failed poll counts as closed. A serial device counts as open at all times; its loss shows up
// in play as a poll event or a read or write error.
bool Line::farEndOpen() const {
    if (!pty_) {
        return true;
    }
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

// The master shows a hang-up while no slave is open. The pty offers no event for the
// opening itself, but devpts reports opens of the slave's node to inotify; where that is
// missing, look again every 10 ms.
void Line::waitForOpen() {
    while (!farEndOpen()) {
        if (openWatch_ < 0) {
            sleepUs(kRecheckUs);
            continue;
        }
        pollfd p{openWatch_, POLLIN, 0};
        // The watch queues events, so an open that falls between the check above and this poll
        // still wakes it. The one second limit makes the loop look at the hang-up state again even
        // without an event.
        if (poll(&p, 1, 1000) > 0) {
            std::array<char, 4096> events{};
            // Empties the queue; left-over events would make the next poll return at once. What
            // they say does not matter, as farEndOpen decides.
            while (read(openWatch_, events.data(), events.size()) > 0) {
            }
        }
    }
}

// Passes on differences only, so the model hears of a line or modem change once and not every 10
// ms. Called before each advance, so the model releases bytes under the current settings.
void Line::refreshSettings(uint64_t now) {
    LineSettings line = line_;
    termios t{};
    if (pty_ && tcgetattr(fd_, &t) == 0) {
        line = lineFrom(t); // on Linux the master reports the slave's settings
    }
    if (!sameLine(line, line_)) {
        line_ = line;
        model_.setLine(line_, now);
    }
    ModemLines lines{true, true};
    int status = 0;
    // A device without modem lines fails this ioctl and keeps both lines raised. Otherwise the
    // null-modem cable crosses them: the far end's DTR arrives here as DSR and its RTS as CTS.
    if (!pty_ && ioctl(fd_, TIOCMGET, &status) == 0) {
        lines = {(status & TIOCM_DSR) != 0, (status & TIOCM_CTS) != 0};
    }
    if (!lines_ || lines_->dtr != lines.dtr || lines_->rts != lines.rts) {
        lines_ = lines;
        model_.setModemLines(lines, now);
    }
    reportRefusal();
}

void Line::reportRefusal() {
    std::string refusal = model_.refusal();
    if (refusal != refusal_) {
        std::fprintf(stderr, "nuvsim: %s\n",
                     refusal.empty() ? "sending" : ("not sending: " + refusal).c_str());
        refusal_ = refusal;
    }
}

// Writes until the queue is empty or the kernel is full. True means play may go on, with the rest
// kept for the next round; false means failure_ holds the reason.
bool Line::writePending() {
    while (!pending_.empty()) {
        ssize_t n = write(fd_, pending_.data(), pending_.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                return true;
            }
            failure_ = systemError("write");
            // The unsent bytes stay queued here; play sees the hang-up at its next turn and throws
            // them away.
            return pty_ && errno == EIO; // a pty whose slave closed
        }
        // A write may take only part of the data. With 100 bytes queued and 60 accepted, the last
        // 40 move to the front and are tried again.
        pending_.erase(pending_.begin(), pending_.begin() + n);
    }
    return true;
}

// Hands everything waiting to the model, stamped with the caller's time. Reading stops when the
// queue is dry, which is success; false leaves the reason in failure_.
bool Line::readInput(uint64_t now) {
    std::array<uint8_t, 4096> buffer{};
    while (true) {
        ssize_t n = read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            model_.receive(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), now);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        if (n < 0 && pty_ && errno == EIO) {
            return true; // the slave closed: seen as a hang-up by the caller
        }
        failure_ = n == 0 ? "the device closed" : systemError("read");
        return false;
    }
}

int Line::waitEvents(uint64_t timeoutUs, short& revents) {
    // POLLOUT is asked for only while bytes are queued. A line with room is writable all the time,
    // so asking without need would turn the wait into a busy loop.
    pollfd p{fd_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
    timespec ts{static_cast<time_t>(timeoutUs / 1'000'000),
                static_cast<long>(timeoutUs % 1'000'000 * 1000)};
    int r = ppoll(&p, 1, &ts, nullptr);
    // After a timeout or an error revents is 0, so callers may test its bits without looking at
    // the result first. errno is left for them to read.
    revents = r > 0 ? p.revents : 0;
    return r;
}

// The slave loses what it has not read when the master closes: let the reader take it.
// Bytes written a moment ago may still be on their way into the slave's queue, so the
// queue has to stay empty for a while.
void Line::drainBeforeHangUp() {
    // Ten looks at 5 ms each must find the queue empty in a row; a single byte seen in between
    // starts the count again.
    constexpr uint64_t kQuietUs = 50'000;
    int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) { // opened exclusively by the program: give it a moment
        sleepUs(200'000);
        return;
    }
    uint64_t start = NowUs();
    uint64_t emptySince = start;
    int waiting = 0;
    // FIONREAD counts the unread bytes without taking them from the reader. A reader that has
    // stopped reading holds the exit up for kDrainCapUs, 5 s, at most.
    while (NowUs() - start < kDrainCapUs && ioctl(slave, FIONREAD, &waiting) == 0) {
        uint64_t now = NowUs();
        if (waiting > 0) {
            emptySince = now;
        } else if (now - emptySince >= kQuietUs) {
            break;
        }
        sleepUs(5000);
    }
    close(slave);
}

// Runs once the stream is finished and fully written. A pty keeps listening, because the program
// may still send to the model; a serial device only waits.
int Line::linger(std::optional<uint64_t> lingerMs) {
    if (!pty_) {
        // Written bytes may still sit in the driver's queue; wait until they have gone out before
        // the descriptor is closed.
        tcdrain(fd_);
        if (lingerMs) {
            sleepUs(*lingerMs * 1000);
        }
        return 0;
    }
    // Without a limit the end is never reached, and only the slave's closing ends the loop.
    uint64_t end = lingerMs ? NowUs() + *lingerMs * 1000 : UINT64_MAX;
    while (farEndOpen()) {
        uint64_t now = NowUs();
        if (now >= end) {
            return 0;
        }
        short revents = 0;
        // One wait is capped at an hour; the loop then checks the end time and waits again.
        if (waitEvents(std::min<uint64_t>(end - now, 3'600'000'000ULL), revents) < 0 &&
            errno != EINTR) {
            return failure(systemError("poll"));
        }
        if ((revents & POLLIN) != 0 && !readInput(NowUs())) {
            return failure(failure_);
        }
    }
    return 0;
}

// Each round checks the far end, refreshes the settings, takes due bytes from the model, writes
// them, and sleeps until more are due or something arrives. The result is the program's exit code.
int Line::play(std::optional<uint64_t> lingerMs) {
    if (pty_) {
        waitForOpen();
    }
    while (true) {
        uint64_t now = NowUs();
        if (!farEndOpen()) {
            // A closed port drops DTR and RTS: the device holds its stream, and what was
            // on the way is lost with the slave's buffers.
            lines_ = ModemLines{false, false};
            // lines_ is updated together with the model, so when the slave opens again
            // refreshSettings sees a change and raises both lines.
            model_.setModemLines(*lines_, now);
            pending_.clear();
            if (model_.finished() || model_.hungUp()) {
                return 0;
            }
            waitForOpen();
            continue;
        }
        refreshSettings(now);
        // With 65536 bytes or more queued the model is not asked for further ones, so a slow
        // reader holds up the stream instead of growing the queue without end.
        if (pending_.size() < kMaxPending) {
            model_.advance(now, pending_);
        }
        if (!writePending()) {
            return failure(failure_);
        }
        // The model can hang up by itself. Its last bytes must be written first, and a pty reader
        // gets time to take them; the linger time plays no part here.
        if (pending_.empty() && model_.hungUp()) {
            if (pty_) {
                drainBeforeHangUp();
            }
            return 0;
        }
        if (pending_.empty() && model_.finished()) {
            return linger(lingerMs);
        }
        uint64_t timeout = kRecheckUs;
        if (std::optional<uint64_t> due = model_.nextByteAt()) {
            // A byte due in 500 us waits 2000 us so that a batch gathers, one due in 5000 us waits
            // just that, and one due in 50000 us waits 10000 us because of the recheck. An overdue
            // byte gives 0. With a full queue the due time is ignored, as nothing would be taken
            // anyway.
            uint64_t wait = *due > now ? *due - now : 0;
            timeout = pending_.size() >= kMaxPending ? kRecheckUs : std::min(kRecheckUs, wait);
            if (wait > 0) {
                timeout = std::max(timeout, kBatchUs);
            }
        }
        short revents = 0;
        if (waitEvents(timeout, revents) < 0 && errno != EINTR) {
            return failure(systemError("poll"));
        }
        // The clock is read again because the wait may have lasted up to 10 ms since the round
        // began.
        if ((revents & POLLIN) != 0 && !readInput(NowUs())) {
            return failure(failure_);
        }
        // On a pty a hang-up is an ordinary close, handled at the top of the loop; on a serial
        // device it ends the run.
        if (!pty_ && (revents & (POLLERR | POLLHUP)) != 0) {
            return failure("the device " + slavePath_ + " vanished");
        }
    }
}

int runPty(DeviceModel& model, const Args& args) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        return failure(systemError("posix_openpt"));
    }
    std::array<char, 128> name{};
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name.data(), name.size()) != 0) {
        close(master);
        return failure(systemError("pty set-up"));
    }
    termios t{};
    if (tcgetattr(master, &t) == 0) {
        // Raw mode turns off echo and newline translation, which would send stream bytes back or
        // change them.
        cfmakeraw(&t); // the speed stays the pty's default until the program sets its own
        tcsetattr(master, TCSANOW, &t);
    }
    // Until a slave has been opened once the master shows no hang-up; open and close it
    // so that the program's opening can be told.
    int touch = open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (touch < 0) {
        close(master);
        return failure(systemError(std::string("open ") + name.data()));
    }
    close(touch);
    std::printf("%s\n", name.data());
    // Into a pipe stdout is block-buffered; without the flush a script waiting for the path would
    // not see it while the program plays.
    std::fflush(stdout);
    // From here line owns master and closes it, so the early returns above had to close it
    // themselves. Its watch starts after the open and close above, which therefore raise no event.
    Line line(model, master, true, name.data());
    return line.play(args.lingerMs);
}

int runPort(DeviceModel& model, const Args& args) {
    int fd = open(args.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return failure(systemError("open " + args.path));
    }
    // A model that states no speed is played at 9600 bit/s.
    uint32_t baud = nuv::sim::DeviceSpeed(model) == 0 ? 9600 : nuv::sim::DeviceSpeed(model);
    std::optional<speed_t> code = codeOf(baud);
    termios t{};
    if (!code || tcgetattr(fd, &t) != 0) {
        close(fd);
        return failure(code ? systemError("tcgetattr " + args.path)
                            : std::to_string(baud) + " bit/s is no speed a serial device has");
    }
    cfmakeraw(&t);
    // CLOCAL ignores the carrier line, so a cable without it works; CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, *code);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        close(fd);
        return failure(systemError("tcsetattr " + args.path));
    }
    // refreshSettings does not read a device's termios back, so this is the one place where the
    // model learns speed and format: 8 data bits, no parity, one stop bit (2 half bits).
    model.setLine({baud, 8, 'n', 2}, NowUs());
    Line line(model, fd, false, args.path);
    return line.play(args.lingerMs);
}

int runStreamOut(const Args& args) {
    std::vector<uint8_t> stream = nuv::sim::StreamOf(args.spec, args.maxBytes);
    FILE* file = std::fopen(args.path.c_str(), "wb");
    if (file == nullptr) {
        return failure(systemError("create " + args.path));
    }
    size_t written = std::fwrite(stream.data(), 1, stream.size(), file);
    // fclose comes first so that the file is closed even after a short write. Its own result
    // counts too, since buffered bytes may fail only when they are flushed.
    if (std::fclose(file) != 0 || written != stream.size()) {
        return failure(systemError("write " + args.path));
    }
    if (stream.size() >= args.maxBytes) {
        std::fprintf(stderr, "nuvsim: stream cut at %zu bytes\n", args.maxBytes);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Args args;
    if (std::optional<std::string> error = parseArgs(argc, argv, args)) {
        return usageError(*error);
    }
    if (args.help) {
        std::printf("%s\n%s%s", kUsage, kProgramHelp, nuv::sim::DeviceModelHelp().c_str());
        return 0;
    }
    std::string error;
    // Built for --stream-out as well, though that mode makes its stream from the spec: a bad
    // device then ends with exit code 2 before the output file is created or emptied.
    std::unique_ptr<DeviceModel> model = nuv::sim::MakeDeviceModel(args.spec, error);
    if (!model) {
        return usageError(error);
    }
    switch (args.mode) {
    case Mode::StreamOut:
        return runStreamOut(args);
    case Mode::Pty:
        return runPty(*model, args);
    case Mode::Port:
        return runPort(*model, args);
    case Mode::None:
        break;
    }
    return usageError("no mode given");
}
