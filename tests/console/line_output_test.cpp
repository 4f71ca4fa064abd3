// The output queue that never blocks: a pipe as standard output whose reader
// lags, goes away, or takes everything. The same cases on both systems; the
// pipe is each system's own (Windows: an anonymous pipe, written by the
// output's writer thread).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/console/line_output.h"
#include "platform/events/reactor.h"

#ifdef _WIN32
#include <io.h>

#include "platform/text/wide.h"

#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace nuv::console {
namespace {

constexpr int kPipeSize = 4096;

// Descriptor 1 of this test process is the write end of a pipe of one page.
// The test runner reports to descriptor 1 too: the tests look only once it is
// back, so that no report goes into the pipe (or waits there for a reader).
class StdoutPipe {
  public:
    bool open();
    void restore();
    // What waits in the pipe now, without waiting for more.
    std::string takeWaiting();
    void closeReader();
    // What a write says once the reader has gone.
    static std::string readerGoneReason();

  private:
#ifdef _WIN32
    HANDLE readEnd_ = nullptr;
#else
    int readEnd_ = -1;
#endif
    int savedStdout_ = -1;
};

#ifdef _WIN32
bool StdoutPipe::open() {
    std::fflush(stdout); // nothing of the test runner's own output goes into the pipe
    HANDLE write = nullptr;
    if (!CreatePipe(&readEnd_, &write, nullptr, kPipeSize))
        return false;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_BINARY);
    savedStdout_ = _dup(1);
    bool ok = fd >= 0 && _dup2(fd, 1) == 0;
    _close(fd);
    return ok;
}
void StdoutPipe::restore() {
    if (savedStdout_ >= 0) {
        _dup2(savedStdout_, 1);
        _close(savedStdout_);
    }
    savedStdout_ = -1;
    closeReader();
}
std::string StdoutPipe::takeWaiting() {
    char bytes[8192];
    DWORD waiting = 0;
    DWORD n = 0;
    if (readEnd_ == nullptr || !PeekNamedPipe(readEnd_, nullptr, 0, nullptr, &waiting, nullptr) ||
        waiting == 0 || !ReadFile(readEnd_, bytes, sizeof bytes, &n, nullptr))
        return "";
    return std::string(bytes, n);
}
void StdoutPipe::closeReader() {
    if (readEnd_ != nullptr)
        CloseHandle(readEnd_);
    readEnd_ = nullptr;
}
std::string StdoutPipe::readerGoneReason() {
    return SystemMessage(ERROR_NO_DATA);
}
#else
bool StdoutPipe::open() {
    std::fflush(stdout); // nothing of the test runner's own output goes into the pipe
    events::IgnoreBrokenPipe();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd_ = fds[0];
    fcntl(readEnd_, F_SETPIPE_SZ, kPipeSize);
    fcntl(readEnd_, F_SETFL, O_NONBLOCK);
    savedStdout_ = dup(1);
    bool ok = dup2(fds[1], 1) == 1;
    close(fds[1]);
    return ok;
}
void StdoutPipe::restore() {
    if (savedStdout_ >= 0) {
        dup2(savedStdout_, 1);
        close(savedStdout_);
    }
    savedStdout_ = -1;
    closeReader();
}
std::string StdoutPipe::takeWaiting() {
    char bytes[8192];
    ssize_t n = readEnd_ >= 0 ? read(readEnd_, bytes, sizeof bytes) : -1;
    return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : "";
}
void StdoutPipe::closeReader() {
    if (readEnd_ >= 0)
        close(readEnd_);
    readEnd_ = -1;
}
std::string StdoutPipe::readerGoneReason() {
    return std::strerror(EPIPE);
}
#endif

class PipeAsOutput : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pipe_.open()); }
    void TearDown() override {
        pipe_.restore();
        events::ResetForTests();
    }

    // What the reader takes until the output has nothing left (ten seconds at
    // most); the reactor writes on as the pipe makes room.
    std::string readAll(LineOutput& out) {
        std::string got;
        for (int turn = 0; turn < 1000; ++turn) {
            std::string part = pipe_.takeWaiting();
            if (!part.empty()) {
                got += part;
            } else if (out.idle()) {
                // Idle: all has gone out, some of it since the look just before.
                for (part = pipe_.takeWaiting(); !part.empty(); part = pipe_.takeWaiting())
                    got += part;
                break;
            }
            events::RunOnce(10);
        }
        return got;
    }

    StdoutPipe pipe_;
};

TEST_F(PipeAsOutput, AReaderThatKeepsUpGetsEveryLine) {
    LineOutput out(1, "standard output");
    out.replaceable("Test 2\n");
    out.replaceable("Test 1\n");
    out.keep("End!\n");
    [[maybe_unused]] bool idleAtOnce = out.idle(); // Windows: the writer takes them in turn
    std::string got = readAll(out);
    bool idle = out.idle();
    bool gone = out.gone();
    pipe_.restore();
#ifndef _WIN32
    EXPECT_TRUE(idleAtOnce) << "a pipe with room takes the lines at once";
#endif
    EXPECT_EQ(got, "Test 2\nTest 1\nEnd!\n");
    EXPECT_TRUE(idle);
    EXPECT_FALSE(gone);
}

#ifndef _WIN32
// Progress may wait for the end of its frame; a line on the other stream must
// not overtake it on a screen that both share. (On Windows a piece in the
// writer thread's hands already makes the next progress give way.)
TEST_F(PipeAsOutput, ProgressWaitingForItsFrameGoesOutWhenAskedInOrder) {
    LineOutput out(1, "standard output");
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        out.replaceable("Test " + std::to_string(i) + "\n");
        expected += "Test " + std::to_string(i) + "\n";
    }
    out.sendWaiting();
    bool idleAtOnce = out.idle();
    std::string got = readAll(out);
    pipe_.restore();
    EXPECT_TRUE(idleAtOnce) << "nothing waits once sent";
    EXPECT_EQ(got, expected);
}
#endif

TEST_F(PipeAsOutput, AStalledReaderGetsTheNewestProgressAndEveryKeptLine) {
    LineOutput out(1, "standard output");
    const std::string filler(3 * kPipeSize, 'f'); // the pipe is full in the middle of it
    out.keep(filler);
    out.replaceable("waiting\n"); // nothing of it has gone out: it gives way
    for (int i = 0; i < 1000; ++i)
        out.replaceable("Test " + std::to_string(i) + "\n"); // never blocks
    out.keep("error: kept\n");
    out.replaceable("Test a\n");
    out.replaceable("Test b\n");
    out.keep("saved: kept\n");
    // The newest progress waits for its frame; the rest waits for the reader.
    for (int64_t due; (due = events::MsUntilNextTimer()) >= 0;)
        events::RunOnce(due);
    bool idleWhileStalled = out.idle();
    std::string got = readAll(out);
    bool idle = out.idle();
    bool gone = out.gone();
    pipe_.restore();
    EXPECT_FALSE(idleWhileStalled) << "the pipe is full: the rest waits for the reader";
    EXPECT_EQ(got.size(), filler.size() + 40);
    EXPECT_TRUE(got == filler + "Test 999\nerror: kept\nTest b\nsaved: kept\n")
        << "after the filler: " << got.substr(std::min(got.size(), filler.size()));
    EXPECT_TRUE(idle);
    EXPECT_FALSE(gone);
}

TEST_F(PipeAsOutput, AReaderThatGoesEndsThePrintingOnlyAndTellsWhy) {
    LineOutput out(1, "standard output");
    pipe_.closeReader();
    out.keep("lost\n");
    for (int turn = 0; turn < 1000 && !out.gone(); ++turn)
        events::RunOnce(10);
    std::string reason = out.goneReason();
    out.keep("later lines go nowhere\n");
    bool idle = out.idle();
    pipe_.restore();
    EXPECT_EQ(reason, "standard output: " + StdoutPipe::readerGoneReason());
    EXPECT_TRUE(idle);
}

#ifndef _WIN32
TEST(LineOutput, ADescriptorThatIsNotOpenIsGoneAndKeptFromOtherFiles) {
    int saved = dup(1);
    close(1);
    {
        LineOutput out(1, "standard output");
        EXPECT_TRUE(out.gone());
        EXPECT_EQ(out.goneReason(), "standard output: not open");
        int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_NE(next, 1) << "the number stays reserved";
        close(next);
    }
    dup2(saved, 1);
    close(saved);
}

TEST(LineOutput, AFullDiskIsGone) {
    int saved = dup(1);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    dup2(full, 1);
    close(full);
    {
        LineOutput out(1, "standard output");
        out.keep("line\n");
        EXPECT_EQ(out.goneReason(), "standard output: No space left on device");
    }
    dup2(saved, 1);
    close(saved);
}
#endif

} // namespace
} // namespace nuv::console
