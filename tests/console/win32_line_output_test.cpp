// The output queue on Windows: standard output is a pipe whose reader stalls,
// takes everything, or goes away. Writes go to the output's writer thread;
// nothing the program does waits for the reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <string>

#include "platform/console/line_output.h"
#include "platform/events/reactor.h"

#include <windows.h>

namespace nuv::console {
namespace {

constexpr DWORD kPipeSize = 4096;

// Descriptor 1 of this test process is the write end of a pipe of one page for
// the stretch of a test.
class PipeAsOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        HANDLE write = nullptr;
        ASSERT_TRUE(CreatePipe(&readEnd_, &write, nullptr, kPipeSize));
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_BINARY);
        ASSERT_GE(fd, 0);
        savedStdout_ = _dup(1);
        ASSERT_EQ(_dup2(fd, 1), 0);
        _close(fd);
    }
    void TearDown() override {
        _dup2(savedStdout_, 1);
        _close(savedStdout_);
        if (readEnd_ != nullptr)
            CloseHandle(readEnd_);
        events::resetForTests();
    }

    // What the reader takes until the output has nothing left (a deadline of
    // ten seconds); the reactor hands on the next piece as the writer is free.
    std::string readAll(LineOutput& out) {
        std::string got;
        char bytes[8192];
        for (int turn = 0; turn < 1000; ++turn) {
            DWORD waiting = 0;
            DWORD n = 0;
            if (PeekNamedPipe(readEnd_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
                ReadFile(readEnd_, bytes, sizeof bytes, &n, nullptr))
                got.append(bytes, n);
            else if (out.idle())
                break;
            events::runOnce(10);
        }
        return got;
    }

    HANDLE readEnd_ = nullptr;
    int savedStdout_ = -1;
};

TEST_F(PipeAsOutput, AStalledReaderGetsTheNewestProgressAndEveryKeptLine) {
    LineOutput out(1, "standard output");
    const std::string filler(3 * kPipeSize, 'f'); // the writer waits in the middle of it
    out.keep(filler);
    out.replaceable("waiting\n");
    for (int i = 0; i < 1000; ++i)
        out.replaceable("Test " + std::to_string(i) + "\n"); // never waits
    out.keep("error: kept\n");
    out.replaceable("Test a\n");
    out.replaceable("Test b\n");
    out.keep("saved: kept\n");
    Sleep(200);
    events::runOnce(0);
    EXPECT_FALSE(out.idle()) << "the pipe is full: the writer waits for the reader";
    EXPECT_EQ(readAll(out), filler + "Test 999\nerror: kept\nTest b\nsaved: kept\n");
    EXPECT_TRUE(out.idle());
    EXPECT_FALSE(out.gone());
}

TEST_F(PipeAsOutput, AReaderThatGoesEndsThePrintingWithTheReason) {
    LineOutput out(1, "standard output");
    CloseHandle(readEnd_);
    readEnd_ = nullptr;
    out.keep("lost\n");
    for (int turn = 0; turn < 1000 && !out.gone(); ++turn)
        events::runOnce(10);
    ASSERT_TRUE(out.gone()) << "within ten seconds";
    EXPECT_EQ(out.goneReason().rfind("standard output: ", 0), 0u) << out.goneReason();
    EXPECT_GT(out.goneReason().size(), std::string("standard output: ").size());
    out.keep("later lines go nowhere\n");
    EXPECT_TRUE(out.idle());
}

} // namespace
} // namespace nuv::console
