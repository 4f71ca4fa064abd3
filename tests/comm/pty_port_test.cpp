// The POSIX backend through real ptys: data integrity, exclusive opening, a
// vanished far end, idle cost, line speeds and waits.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/comm/posix_speed.h"
#include "platform/text/system_reason.h"
#include "tests/comm/comm_test_support.h"
#include "tests/support/child_environment.h"

namespace nuv::commtest {
namespace {

// A pty whose slave the driver opens as COM1 through NUV_COM1.
struct PtyPair {
    // Negative means that no descriptor is held. The constructor cannot fail a test itself, so
    // SetUp asserts on this value before the path is handed to the driver.
    int master = -1;
    std::string slavePath;

    PtyPair() {
        int slave = -1;
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            slavePath = name;
            close(slave); // the master keeps the pty alive
        }
    }
    ~PtyPair() { closeMaster(); }
    // May be called more than once: a test hangs up with it and the destructor calls it again.
    // Resetting to -1 keeps the second call from closing a descriptor number that has been given
    // out anew.
    void closeMaster() {
        if (master >= 0)
            close(master);
        master = -1;
    }
};

// The test plays the far end by writing to and reading from the master, while the driver under
// test holds the slave. Each test gets a new pty, so a hung-up line does not carry over to the
// next one.
class PtyPortTest : public CommTest {
  protected:
    PtyPair pty;
    int16_t id = -1;

    void SetUp() override {
        CommTest::SetUp();
        ASSERT_GE(pty.master, 0);
        // Has to be in place before openPort, because OpenComm finds the device behind COM1
        // through this variable.
        setenv("NUV_COM1", pty.slavePath.c_str(), 1);
    }

    void openPort(uint16_t queueSize = 4096) {
        id = OpenComm("COM1", queueSize, 128);
        ASSERT_GE(id, 0) << CommLastOpenError("COM1");
    }

    // Reads what notifications announce until `count` bytes have come.
    std::vector<uint8_t> receive(size_t count, int timeoutMs = 30000) {
        std::vector<uint8_t> got;
        got.reserve(count);
        std::vector<uint8_t> buf(4096);
        // A timeout is not reported here: what has come so far is returned, and the callers
        // compare its size or contents with what they sent.
        runUntil(
            [&] {
                while (!fakeQueue.queued.empty()) {
                    fakeQueue.queued.pop_front();
                    // One notification can stand for more than one buffer of data, so reading goes
                    // on until nothing is left. The final empty read also arms the driver to
                    // announce the next byte at once.
                    for (int16_t n; (n = ReadComm(id, buf.data(), 4096)) > 0;)
                        got.insert(got.end(), buf.begin(), buf.begin() + n);
                }
                return got.size() >= count;
            },
            timeoutMs);
        return got;
    }
};

// A fixed seed gives the same bytes in every run. The 32-bit product wraps by design, and bits 16
// to 23 are taken because the low bits of such a generator repeat after short periods. The first
// step gives x = 3554416254, so the first byte is 220.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> data(size);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

// The master descriptor blocks and may take less than it is offered, so the rest is offered again
// from `at`. A write error ends the loop silently; the caller notices by the bytes that do not
// arrive.
void writeAll(int fd, const std::vector<uint8_t>& data) {
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = write(fd, data.data() + at, data.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

TEST_F(PtyPortTest, EveryByteArrivesOnceAndInOrderAtFullSpeed) {
    openPort();
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    // Every byte value, CR and LF and the control characters included.
    std::vector<uint8_t> data = pattern(8 << 20);
    // 8 MiB is far more than a pty buffers. Written on the test's own thread, it would block
    // before receive had a chance to empty the line.
    std::thread writer([&] { writeAll(pty.master, data); });
    std::vector<uint8_t> got = receive(data.size());
    writer.join();
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "bytes changed, lost or doubled";
}

TEST_F(PtyPortTest, LongLinesWithoutLineEndsPassUnchanged) {
    openPort();
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    std::vector<uint8_t> line(10000, 'x'); // beyond a canonical tty's 4096-byte line
    // A terminal in canonical mode would hold the line back until a line end and could turn this
    // CR into LF. Equality below therefore shows that the driver has put the slave into raw mode.
    line.push_back('\r');
    writeAll(pty.master, line);
    EXPECT_EQ(receive(line.size()), line);
}

TEST_F(PtyPortTest, ASecondOpenOfTheDeviceIsRefusedWithAReason) {
    openPort();
    EXPECT_EQ(OpenComm("COM1", 4096, 128), IE_OPEN);
    EXPECT_NE(CommLastOpenError("COM1").find("already open"), std::string::npos);

    setenv("NUV_COM2", pty.slavePath.c_str(), 1);
    EXPECT_EQ(OpenComm("COM2", 4096, 128), IE_OPEN);
    std::string reason = CommLastOpenError("COM2");
    EXPECT_NE(reason.find("busy"), std::string::npos) << reason;
    EXPECT_NE(reason.find("process " + std::to_string(getpid())), std::string::npos) << reason;
    SetMessageLanguage(Language::Polish); // as the window has it
    EXPECT_EQ(OpenComm("COM2", 4096, 128), IE_OPEN);
    EXPECT_EQ(CommLastOpenError("COM2"),
              "COM2 (" + pty.slavePath + "): jest zajęty: otworzył go proces " +
                  std::to_string(getpid()) + " (ten program); najpierw zamknij tamten program");
    SetMessageLanguage(Language::English);

    ASSERT_EQ(CloseComm(id), 0);
    int16_t again = OpenComm("COM2", 4096, 128);
    EXPECT_GE(again, 0) << "closing releases the device: " << CommLastOpenError("COM2");
    EXPECT_EQ(CommLastOpenError("COM2"), "");
}

TEST_F(PtyPortTest, AnotherHolderOfTheDeviceIsNamed) {
    int other = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // The lock belongs to this open descriptor and not to the process, so it conflicts with the
    // driver's opening although both happen in one process.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenComm("COM1", 4096, 128), IE_OPEN);
    EXPECT_NE(CommLastOpenError("COM1").find("busy"), std::string::npos);
    close(other);
}

TEST_F(PtyPortTest, ClosingTheFarEndMidStreamIsAReadErrorAndNoBusyLoop) {
    openPort();
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    std::vector<uint8_t> data = pattern(3000); // fits the pty: the write does not block
    writeAll(pty.master, data);
    ASSERT_EQ(receive(data.size()).size(), data.size()); // drained: closing keeps nothing back
    pty.closeMaster();
    fakeQueue.queued.clear();
    ASSERT_TRUE(runUntil([&] { return fakeQueue.posts > 0 && !fakeQueue.queued.empty(); }))
        << "the receiver is called to learn of the failure";
    uint8_t b;
    EXPECT_EQ(ReadComm(id, &b, 1), CE_DEVICE);
    EXPECT_TRUE(CommWaitingForNextByte(id));
    EXPECT_EQ(CommDeviceError(id), "the device on COM1 (" + pty.slavePath +
                                       ") went away: the line hung up (adapter unplugged or "
                                       "the far end closed)");
    EXPECT_EQ(CommLastOpenError("COM1"), CommDeviceError(id));

    double cpu = processCpuSeconds();
    int callbacks = 0;
    uint64_t until = events::NowUs() + 500000;
    while (events::NowUs() < until)
        callbacks += events::RunOnce(100);
    EXPECT_LE(callbacks, 1) << "the dead descriptor is not watched any more";
    EXPECT_LT(processCpuSeconds() - cpu, 0.05);
    EXPECT_EQ(CommWaitInput(id, 1000), CommWaitResult::Input)
        << "a failed port is reported, not waited on";
}

TEST_F(PtyPortTest, AnOpenIdlePortCostsNoCpu) {
    openPort();
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    uint8_t b;
    EXPECT_EQ(ReadComm(id, &b, 1), 0); // armed, as a receiver leaves it
    double cpu = processCpuSeconds();
    runFor(1000);
    EXPECT_LT(processCpuSeconds() - cpu, 0.01) << "over 1 % of a core on a silent line";
    EXPECT_EQ(fakeQueue.posts, 0);
}

// The quiet interval announces bytes left below the threshold. Once the program
// has read them (and the line goes on, each byte announced at once as the empty
// read armed it), the interval's timer has nothing left to announce: it ends
// instead of re-arming after every byte for as long as the line is busy.
TEST_F(PtyPortTest, TheQuietTimerEndsOnceTheProgramHasReadTheQueue) {
    openPort();
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    EXPECT_EQ(events::MsUntilNextTimer(), -1);
    uint8_t buf[64];
    // A try tells only when the second byte was announced before the interval's end:
    // a wake-up later than that (a loaded machine) lets the interval end first, and
    // the byte then rightly starts an interval of its own. Such a try is made again.
    int told = 0;
    for (int attempt = 0; attempt < 20 && told == 0; ++attempt) {
        writeAll(pty.master, pattern(9)); // below the threshold: the quiet timer starts
        ASSERT_TRUE(runUntil([] { return events::MsUntilNextTimer() >= 0; }))
            << "no quiet timer for bytes below the threshold";
        uint64_t dueUs = events::NowUs() + static_cast<uint64_t>(events::MsUntilNextTimer()) * 1000;
        auto msToDue = [dueUs] {
            return static_cast<int>((dueUs - std::min(dueUs, events::NowUs())) / 1000);
        };
        EXPECT_EQ(ReadComm(id, buf, sizeof buf), 9);
        EXPECT_EQ(ReadComm(id, buf, sizeof buf), 0); // armed
        const int posts = fakeQueue.posts;

        // The line goes on halfway through the interval: announced at once.
        runFor(msToDue() / 2);
        writeAll(pty.master, pattern(1));
        ASSERT_TRUE(runUntil([posts] { return fakeQueue.posts == posts + 1; }));
        const bool beforeTheEnd = events::NowUs() + 1000 < dueUs;
        EXPECT_EQ(ReadComm(id, buf, sizeof buf), 1);
        EXPECT_EQ(ReadComm(id, buf, sizeof buf), 0);

        runFor(msToDue() + 2);
        if (beforeTheEnd) {
            ++told;
            EXPECT_EQ(events::MsUntilNextTimer(), -1) << "the quiet timer was armed again";
            EXPECT_EQ(fakeQueue.posts, posts + 1);
        } else {
            ASSERT_TRUE(runUntil([] { return events::MsUntilNextTimer() == -1; }));
        }
        fakeQueue.queued.clear();
    }
    EXPECT_EQ(told, 1) << "no try of 20 woke within the interval";
}

TEST_F(PtyPortTest, SpeedsIncludingNonStandardOnesReadBackAsSet) {
    // Opened first: the port takes the line for itself (TIOCEXCL), and only
    // root could open it beside the port afterwards.
    int probe = open(pty.slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    openPort();
    for (uint32_t baud : {301u, 9600u, 19200u, 4800u, 12345u}) {
        DCB dcb;
        ASSERT_EQ(GetCommState(id, &dcb), 0);
        dcb.BaudRate = baud;
        int16_t result = SetCommState(&dcb);
        if (result != 0) { // a clear refusal is the other acceptable answer
            std::printf("%u bit/s refused: %s\n", baud, CommLastOpenError("COM1").c_str());
            EXPECT_NE(CommLastOpenError("COM1").find(std::to_string(baud)), std::string::npos);
            continue;
        }
        uint32_t in = 0, out = 0;
        ASSERT_EQ(comm::ReadSpeed(probe, &in, &out), 0);
        EXPECT_EQ(out, baud);
        ASSERT_EQ(GetCommState(id, &dcb), 0);
        EXPECT_EQ(dcb.BaudRate, baud);
    }
    close(probe);
}

TEST_F(PtyPortTest, ModemLinesOnAPtyAreAcceptedAndIgnored) {
    openPort();
    for (int16_t f : {SETDTR, CLRDTR, SETRTS, CLRRTS})
        EXPECT_EQ(EscapeCommFunction(id, f), 0) << f;
    EXPECT_EQ(CommModemStatus(id), -1) << "a pty has no modem lines to tell of";
    std::vector<uint8_t> data = {1, 2, 3};
    writeAll(pty.master, data);
    ASSERT_EQ(CommWaitInput(id, 5000), CommWaitResult::Input);
    uint8_t buf[8];
    EXPECT_EQ(ReadComm(id, buf, sizeof buf), 3);
}

TEST_F(PtyPortTest, WaitingForInputTimesOutWakesOnBytesAndOnAnotherDescriptor) {
    openPort();
    double cpu = processCpuSeconds();
    uint64_t start = events::NowUs();
    EXPECT_EQ(CommWaitInput(id, 300), CommWaitResult::TimedOut);
    EXPECT_GE(events::NowUs() - start, 290000u);
    EXPECT_LT(processCpuSeconds() - cpu, 0.02) << "the wait must not spin";

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], "k", 1), 1);
    EXPECT_EQ(CommWaitInput(id, 5000, pipeFds[0]), CommWaitResult::Extra);
    close(pipeFds[0]);
    close(pipeFds[1]);

    // The byte comes once the wait sleeps: the wait wakes on it.
    pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
    std::thread writer([&] {
        EXPECT_TRUE(testsupport::WaitUntilAsleep(getpid(), std::chrono::seconds(20), waiter));
        writeAll(pty.master, {'z'});
    });
    EXPECT_EQ(CommWaitInput(id, 10000), CommWaitResult::Input);
    writer.join();
    uint8_t b = 0;
    EXPECT_EQ(ReadComm(id, &b, 1), 1);
    EXPECT_EQ(b, 'z');
    EXPECT_EQ(CommWaitInput(99, 10), CommWaitResult::NotOpen);
}

TEST_F(PtyPortTest, WritesReachTheFarEnd) {
    openPort();
    ASSERT_EQ(WriteComm(id, "ping", 4), 4);
    // The zeros end the string after the four bytes read, which the string comparison below relies
    // on.
    char buf[8] = {};
    pollfd p{pty.master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(read(pty.master, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "ping");
}

} // namespace
} // namespace nuv::commtest
