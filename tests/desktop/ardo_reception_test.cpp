/*
 * Plays an Ardo reception through the headless main dialog and checks the status line, the buttons
 * and the saved log against the simulated stream. The device is set on port 1 before the type row
 * is selected, since the selection starts the reception. From there the tests pump events until
 * commLink.receivedCount or EndHandlingCount shows the awaited step. A reception ends by a full
 * buffer, by "Break" or by a vanished device, and its bytes reach a log file only through "Save
 * data". One test skips the port and calls ReceiveArdo directly with its own read function.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "devices/sim_stream.h"
#include "reception/ardo_receiver.h"
#include "reception/receiver_frame.h"
#include "records/transfer_vocabulary.h"
#include "tests/support/cpu_time.h"

using namespace nuv;
using nuv::testing::DesktopTest;

namespace {

constexpr int kArdoRow = 2;
// The caption must differ from this text once a reception has ended. \xF3 is one byte of code page
// 1250, and the w after it is no hex digit, so the literal needs no split here.
const char kWarning[] = "Ujemna liczba bajt\xF3w.";

// "Cały bufor: 0000000057 B    Żądano: 00001 B     Odebrano: 00001 B" in code page 1250.
std::string statisticsLine(const char* count) {
    // The literal is cut after \xB9 because a hex escape takes in every hex digit that follows:
    // "\xB9dano" would be read as \xB9da. count is the whole padded field, ten digits such as
    // 0000000057.
    return std::string("Ca\xB3y bufor: ") + count +
           " B    \xAF\xB9"
           "dano: 00001 B     Odebrano: 00001 B";
}

// count must not exceed the stream's size, or the end iterator would lie past the vector.
std::vector<uint8_t> firstBytes(const std::vector<uint8_t>& stream, size_t count) {
    return std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<long>(count));
}

class ArdoReception : public DesktopTest {
  protected:
    void start(const std::string& spec) {
        setPort(1, "sim:" + spec);
        headless::select(dialog_, kIdTypeList, kArdoRow);
        DispatchPending();
        ASSERT_TRUE(IsRunning(commLink.status));
    }

    // The count of end handlings is read before the click, so an end handled during the click
    // itself is seen too.
    void breakAndExpectUserBreak() {
        EXPECT_TRUE(IsRunning(commLink.status)) << "only the user or a full buffer ends it";
        uint32_t ends = EndHandlingCount();
        ASSERT_TRUE(headless::click(dialog_, kIdBreak));
        ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
        EXPECT_EQ(statusText(), "User break!");
        EXPECT_TRUE(headless::enabled(dialog_, kIdSaveData));
        EXPECT_FALSE(headless::enabled(dialog_, kIdBreak));
        EXPECT_NE(headless::caption(dialog_), kWarning) << "the title comes back at the end";
    }

    // Expects the first file number, 000, and no other data file, so it fits one save per test.
    void saveAndExpectLog(const std::vector<uint8_t>& expected) {
        ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
        EXPECT_EQ(dataFiles(), (std::vector<std::string>{"ARDO000W.LOG"}));
        EXPECT_EQ(dataFile("ARDO000W.LOG"), expected);
        EXPECT_EQ(headless::text(dialog_, kIdStatusLine),
                  "Badania zosta\xB3y zapisane do pliku " + shownFile("ARDO000W.LOG"));
    }
};

} // namespace

TEST_F(ArdoReception, FullBufferEndsCompleteAndSaveDataWritesTheStream) {
    // 50 bytes more than the buffer holds: they stay in the port.
    const std::string spec = "ardo?pace=fast&bytes=409650";
    const std::vector<uint8_t> stream = sim::StreamOf(spec);
    // The port offers 409650 bytes and the buffer takes 409600, so the reception has to stop with
    // 50 bytes unread.
    start(spec);
    ASSERT_TRUE(PumpUntil([] { return !IsRunning(commLink.status); }, 60000));
    EXPECT_EQ(commLink.receivedCount, kTransferBufferSize);
    EXPECT_EQ(statusText(), statisticsLine("0000409600")) << "the last byte is stored and shown";

    // Read only now because the end comes in two steps. The status has already left running while
    // the line still shows the count; the end handling that follows replaces it with "End!".
    uint32_t ends = EndHandlingCount();
    ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
    EXPECT_EQ(statusText(), "End!");
    EXPECT_EQ(commLink.receivedCount, kTransferBufferSize);
    EXPECT_TRUE(dataFiles().empty()) << "nothing is saved by itself";
    EXPECT_TRUE(headless::enabled(dialog_, kIdSaveData));
    EXPECT_TRUE(headless::enabled(dialog_, kIdEditData));
    saveAndExpectLog(firstBytes(stream, kTransferBufferSize));
}

TEST_F(ArdoReception, StatisticsLineCountsFromTheFirstByte) {
    start("script");
    // The script device is looked up by the port id, so the reception must have been started
    // first.
    auto* device = sim::AsScript(CommSimDevice(commLink.portId));
    const std::vector<uint8_t> one = {0x12};
    sim::PushBytes(device, one);
    CommSimDeviceChanged(commLink.portId);
    ASSERT_TRUE(PumpUntil([] { return commLink.receivedCount == 1; }, 5000));
    EXPECT_EQ(statusText(), statisticsLine("0000000001"));
    // 56 bytes on top of the first one give 57. The line must show the running total and not the
    // size of the last piece.
    sim::PushBytes(device, std::vector<uint8_t>(56, 0x34));
    CommSimDeviceChanged(commLink.portId);
    ASSERT_TRUE(PumpUntil([] { return commLink.receivedCount == 57; }, 5000));
    EXPECT_EQ(statusText(), statisticsLine("0000000057"));
    breakAndExpectUserBreak();
}

// Within one call the reads follow one another: the line shows the count after
// the last of them.
TEST_F(ArdoReception, OneCallOfManyReadsShowsTheLastCount) {
    // Static storage lets the lambdas below use the counter without a capture. The separate
    // assignment resets it if the test is repeated in the same process, where the initializer
    // would not run again.
    static int reads = 0;
    reads = 0;
    static const ReceiverIo threeReads{[](void* buffer, int16_t count) -> int16_t {
                                           if (reads == 3)
                                               return 0; // the line is quiet
                                           ++reads;
                                           // Hands out ten bytes at most, and fewer if the
                                           // receiver asks for fewer. Three reads of ten make the
                                           // 30 expected below; the fill bytes are 0x41, 0x42 and
                                           // 0x43, as reads has already been raised.
                                           int16_t n = count < 10 ? count : 10;
                                           std::memset(buffer, 0x40 + reads, n);
                                           return n;
                                       },
                                       [] { return true; }};
    // No port is opened here: the test itself puts commLink into the state of a running reception
    // with nothing received.
    commLink.receivedCount = 0;
    commLink.status = kStatusActive;
    SetReceiverIo(&threeReads);
    EXPECT_EQ(ReceiveArdo(), 1) << "the transmission runs on";
    // The read functions and the idle status are put back before the remaining checks, so that
    // they do not outlast this test.
    SetReceiverIo(nullptr);
    commLink.status = kStatusIdle;
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(commLink.receivedCount, 30u);
    EXPECT_EQ(statusText(), statisticsLine("0000000030"));
}

TEST_F(ArdoReception, PausedStreamWaitsWithoutCpuAndBreakEndsIt) {
    // The pause of 600000 ms is ten minutes, far longer than the test, so after byte 1000 the line
    // stays silent until "Break".
    const std::string spec = "ardo?pace=fast&pause-after=1000&pause-ms=600000";
    const std::vector<uint8_t> stream = sim::StreamOf(spec, 1000);
    start(spec);
    ASSERT_TRUE(PumpUntil([] { return commLink.receivedCount == 1000; }, 10000));
    // The condition is never true, so the loop runs for the whole two seconds. The limit of 0.02
    // CPU seconds is one percent of that time.
    double cpu = nuv::testing::cpuSecondsOf([] { PumpUntil([] { return false; }, 2000); });
    EXPECT_LT(cpu, 0.02) << "2 s of silence, " << cpu << " CPU s";
    EXPECT_EQ(commLink.receivedCount, 1000u);
    EXPECT_EQ(statusText(), statisticsLine("0000001000"));
    breakAndExpectUserBreak();
    saveAndExpectLog(stream);
}

// A vanished device ends the reception as a read error with its reason; what
// arrived is saved as after "Break".
TEST_F(ArdoReception, VanishedDeviceEndsAsReadErrorAndCostsNoCpu) {
    const std::string spec = "ardo?pace=fast&stop-after=700";
    const std::vector<uint8_t> stream = sim::StreamOf(spec);
    ASSERT_EQ(stream.size(), 700u);
    // Both counts are taken before the start, because at this pace the 700 bytes and the loss of
    // the device may come at once.
    size_t boxesBefore = headless::messageBoxes().size();
    uint32_t ends = EndHandlingCount();
    start(spec);
    ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 10000));
    EXPECT_EQ(commLink.receivedCount, 700u);
    EXPECT_EQ(statusText(), "Read error!");
    ASSERT_EQ(headless::messageBoxes().size(), boxesBefore + 1);
    // Split after \xB9 and \xF1 wherever a d or c follows, since both are hex digits and would be
    // drawn into the escape.
    const std::string gone = "urz\xB9"
                             "dzenie symulowane zako\xF1"
                             "czy\xB3o po\xB3\xB9"
                             "czenie";
    // The box names the port, the device as it was configured and, after the colon, the device's
    // own reason.
    EXPECT_EQ(std::string(headless::messageBoxes().back().text), "urz\xB9"
                                                                 "dzenie na COM1 (sim:" +
                                                                     spec +
                                                                     ") znikn\xEA\xB3o: " + gone);
    EXPECT_NE(headless::caption(dialog_), kWarning) << "the title comes back at the end";
    EXPECT_TRUE(headless::enabled(dialog_, kIdSaveData));
    double cpu = nuv::testing::cpuSecondsOf([] { PumpUntil([] { return false; }, 2000); });
    EXPECT_LT(cpu, 0.02) << "no busy loop after a vanished device, " << cpu << " CPU s";
    saveAndExpectLog(stream);
}
