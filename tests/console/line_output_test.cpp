// The output queue that never blocks: a pipe as standard output whose reader
// lags, goes away, or takes everything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/console/line_output.h"
#include "platform/events/reactor.h"

namespace nuv::console {
namespace {

// Descriptor 1 of this test process is a pipe of one page for the stretch of a test.
class PipeAsOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        events::IgnoreBrokenPipe();
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        readEnd_ = fds[0];
        fcntl(readEnd_, F_SETPIPE_SZ, 4096);
        fcntl(readEnd_, F_SETFL, O_NONBLOCK);
        savedStdout_ = dup(1);
        ASSERT_EQ(dup2(fds[1], 1), 1);
        close(fds[1]);
    }
    void TearDown() override {
        dup2(savedStdout_, 1);
        close(savedStdout_);
        if (readEnd_ >= 0)
            close(readEnd_);
        events::resetForTests();
    }

    // What the reader takes until the output has nothing left; the reactor
    // writes on as the pipe makes room.
    std::string readAll(LineOutput& out) {
        std::string got;
        char bytes[8192];
        for (int turn = 0; turn < 1000; ++turn) {
            ssize_t n = read(readEnd_, bytes, sizeof bytes);
            if (n > 0)
                got.append(bytes, static_cast<size_t>(n));
            else if (out.idle())
                break;
            events::runOnce(10);
        }
        return got;
    }

    int readEnd_ = -1;
    int savedStdout_ = -1;
};

TEST_F(PipeAsOutput, AReaderThatKeepsUpGetsEveryLine) {
    LineOutput out(1, "standard output");
    out.replaceable("Test 2\n");
    out.replaceable("Test 1\n");
    out.keep("End!\n");
    EXPECT_TRUE(out.idle()) << "a pipe with room takes the lines at once";
    EXPECT_EQ(readAll(out), "Test 2\nTest 1\nEnd!\n");
    EXPECT_FALSE(out.gone());
}

TEST_F(PipeAsOutput, AStalledReaderGetsTheNewestProgressAndEveryKeptLine) {
    LineOutput out(1, "standard output");
    const std::string filler(4096, 'f'); // the pipe is full after it
    out.keep(filler);
    out.replaceable("waiting\n"); // nothing of it has gone out: it gives way
    for (int i = 0; i < 1000; ++i)
        out.replaceable("Test " + std::to_string(i) + "\n"); // never blocks
    out.keep("error: kept\n");
    out.replaceable("Test a\n");
    out.replaceable("Test b\n");
    out.keep("saved: kept\n");
    EXPECT_FALSE(out.idle());
    EXPECT_EQ(readAll(out), filler + "Test 999\nerror: kept\nTest b\nsaved: kept\n");
    EXPECT_TRUE(out.idle());
}

TEST_F(PipeAsOutput, AReaderThatGoesEndsThePrintingOnly) {
    LineOutput out(1, "standard output");
    close(readEnd_);
    readEnd_ = -1;
    out.keep("lost\n");
    EXPECT_TRUE(out.gone());
    EXPECT_EQ(out.goneReason(), "standard output: Broken pipe");
    out.keep("later lines go nowhere\n");
    EXPECT_TRUE(out.idle());
}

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

} // namespace
} // namespace nuv::console
