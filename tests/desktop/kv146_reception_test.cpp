/*
 * Runs KV146 receptions headless and compares what the receiver stores, shows and saves with the
 * bytes the simulated port was given. Bytes arrive in one of three ways: a "sim:" spec that the
 * port plays by itself, a script port fed through push(), or a ReceiverIo that hands chunks
 * straight to ReceiveKv146. In the first two, a test selects the row or pushes, pumps until a
 * count, a status or EndHandlingCount changes, and then checks commLink, the status line and the
 * files. The header sets how many dashes end the text; it is neither counted in receivedCount nor
 * logged. Receptions share commLink and its buffer, and their logs share one name, so tests with
 * several dialog receptions delete the files in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "devices/sim_stream.h"
#include "files/text_conversion.h"
#include "reception/kv146_receiver.h"
#include "reception/notify_window.h"
#include "reception/receiver_frame.h"
#include "records/transfer_vocabulary.h"
#include "tests/support/cpu_time.h"

using namespace nuv;
using nuv::testing::DesktopTest;

namespace {

constexpr int kKv146Row = 1;
// In the scripts below the header is "KV146", two spaces and two digits: 5 + 2 + 2 = 9 bytes, with
// the digits at offsets 7 and 8.
constexpr size_t kHeaderSize = 9;
// A window title that must be gone once a reception has ended. The \xF3 is a single byte of an
// 8-bit code page, not UTF-8.
const char kWarning[] = "Ujemna liczba bajt\xF3w.";

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// What the receiver stores of a stream: the text after the header, up to and
// including its dashes-th dash (with no dash to wait for, the first text byte).
std::vector<uint8_t> storedText(const std::vector<uint8_t>& stream, unsigned dashes) {
    auto end = stream.begin() + kHeaderSize;
    if (dashes == 0)
        return std::vector<uint8_t>(end, end + 1);
    // The dash is counted before end moves on, so end stops just past it: "a-b-c-d" with 3 dashes
    // gives "a-b-c-". Nothing checks for the end of the stream, so the caller must pass one that
    // holds at least that many dashes.
    for (unsigned seen = 0; seen < dashes; ++end)
        seen += *end == '-' ? 1 : 0;
    return std::vector<uint8_t>(stream.begin() + kHeaderSize, end);
}

// What "Save data" should write for a given log. The conversion works in place, so the log is
// taken by value and the caller's copy stays as it was. The first four bytes are dropped after
// converting: the 20 bytes of "first test-second te" leave 16, and a log of four bytes or fewer
// leaves an empty file.
std::vector<uint8_t> convertedText(std::vector<uint8_t> log) {
    ConvertTextBytes(log.data(), static_cast<uint32_t>(log.size()), nullptr);
    if (log.size() <= 4)
        return {};
    return std::vector<uint8_t>(log.begin() + 4, log.end());
}

std::string testsLine(unsigned count) {
    return "Test " + std::to_string(count) + " /only text, no curves/ ...";
}

class Kv146Reception : public DesktopTest {
  protected:
    // Starts a reception on a script port: the test pushes the bytes.
    void startScripted() {
        setPort(1, "sim:script");
        // Choosing the row is what starts the reception, so the port has to be set before it.
        headless::select(dialog_, kIdTypeList, kKv146Row);
        DispatchPending();
        ASSERT_TRUE(IsRunning(commLink.status));
    }

    void push(const std::vector<uint8_t>& bytes) {
        // The bytes go into the device first and the driver is told afterwards; the notice is what
        // makes it look at the device again.
        sim::PushBytes(sim::AsScript(CommSimDevice(commLink.portId)), bytes);
        CommSimDeviceChanged(commLink.portId);
    }

    bool pumpUntilStored(uint32_t count, int timeoutMs = 10000) {
        // Counts text bytes, without the header. The test is >= because one pump step may store
        // several bytes at once.
        return PumpUntil([count] { return commLink.receivedCount >= count; }, timeoutMs);
    }

    // "Break" ends a running reception as a user break, and writes no log.
    void breakAndExpectUserBreak() {
        EXPECT_TRUE(IsRunning(commLink.status));
        EXPECT_TRUE(headless::enabled(dialog_, kIdBreak));
        // The end is handled while messages are pumped, not inside the click, so the counter is
        // read beforehand and any change in it marks the end.
        uint32_t ends = EndHandlingCount();
        ASSERT_TRUE(headless::click(dialog_, kIdBreak));
        ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
        EXPECT_EQ(statusText(), "User break!");
        EXPECT_EQ(commLink.status, kStatusIdle);
        EXPECT_TRUE(headless::enabled(dialog_, kIdSaveData));
        EXPECT_FALSE(headless::enabled(dialog_, kIdBreak));
    }
};

} // namespace

TEST_F(Kv146Reception, EndsAtTheLastDashAndSavesTheTextAfterTheHeader) {
    struct Case {
        std::string spec;
        unsigned tests;
    };
    const Case cases[] = {
        {"kv146?pace=fast&tests=0", 0},
        {"kv146?pace=fast&tests=1", 1},
        {"kv146?pace=fast&tests=12", 12},
        {"kv146?pace=fast&tests=99", 99},
        {"kv146?pace=fast&tests=7&dashes-only=1", 7},
        {"kv146?pace=fast&digits=1A", 27}, // (1 * 10) + ('A' - '0') = 27
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // Each case writes the same file names, and the check below expects exactly one file, so
        // leftovers of the previous case have to go.
        for (const std::string& name : dataFiles())
            unlink((dataDir_ + "/" + name).c_str());
        const std::string spec = c.spec + "&trailing=50";
        // Built from the same spec as the port, so the expected text comes from the bytes the
        // device sends.
        const std::vector<uint8_t> stream = sim::StreamOf(spec);
        const std::vector<uint8_t> text = storedText(stream, c.tests);
        setPort(1, "sim:" + spec);

        ASSERT_TRUE(receive(kKv146Row));
        EXPECT_EQ(statusText(), "End!");
        EXPECT_EQ(commLink.receivedCount, text.size());
        EXPECT_EQ(dataFiles(), (std::vector<std::string>{"MINI000W.LOG"}));
        EXPECT_EQ(dataFile("MINI000W.LOG"), text) << "from the byte after the header, no more";
        EXPECT_TRUE(headless::enabled(dialog_, kIdSaveData));
        EXPECT_TRUE(headless::enabled(dialog_, kIdEditData));

        ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
        EXPECT_EQ(dataFile("MINI000W.TXT"), convertedText(text));
        EXPECT_EQ(headless::text(dialog_, kIdStatusLine),
                  "Badania zosta\xB3y zapisane do pliku " + shownFile("MINI000W.TXT"));
        ASSERT_TRUE(headless::click(dialog_, kIdEditData));
        EXPECT_TRUE(headless::commands().empty()) << "Edit data does nothing for KV146";
        EXPECT_EQ(headless::text(dialog_, kIdStatusLine),
                  "Badania zosta\xB3y zapisane do pliku " + shownFile("MINI000W.TXT"));
    }
}

TEST_F(Kv146Reception, StatusLineCountsDownFromTheFirstTextByte) {
    startScripted();
    push(bytesOf("KV146  03"));
    // The condition is never true, so this pumps for the whole 300 ms: a fixed wait that gives a
    // wrong reaction time to show.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(statusText(), "Waiting...") << "the header alone shows nothing";
    push(bytesOf("a"));
    ASSERT_TRUE(pumpUntilStored(1));
    EXPECT_EQ(statusText(), testsLine(3));
    push(bytesOf("bc----------d")); // a line of ten dashes lowers the count by ten
    ASSERT_TRUE(PumpUntil([] { return !IsRunning(commLink.status); }, 5000));
    // "abc" and three dashes make 6; the other seven dashes and the "d" are not stored.
    EXPECT_EQ(commLink.receivedCount, 6u) << "ends at the third dash, the rest stays";
    EXPECT_EQ(dataFile("MINI000W.LOG"), bytesOf("abc---"));
}

TEST_F(Kv146Reception, HeaderWithoutDigitsGivesACountThatOnlyBreakEnds) {
    // A space and 5: (0x20 - 0x30) * 10 + 5 = -155, held as 65381. The device sends 3 tests.
    const std::string spec = "kv146?pace=fast&digits=%205";
    const std::vector<uint8_t> stream = sim::StreamOf(spec);
    setPort(1, "sim:" + spec);
    headless::select(dialog_, kIdTypeList, kKv146Row);
    // The expected count is the whole text, since 65381 dashes never come and nothing is cut off
    // at the end.
    ASSERT_TRUE(pumpUntilStored(static_cast<uint32_t>(stream.size() - kHeaderSize)));
    PumpUntil([] { return false; }, 300); // nothing more comes, nothing ends it
    EXPECT_EQ(commLink.receivedCount, stream.size() - kHeaderSize);
    // The three dashes that did arrive have still been counted down: 65381 - 3 = 65378.
    EXPECT_EQ(statusText(), testsLine(65381 - 3));
    breakAndExpectUserBreak();
    EXPECT_TRUE(dataFiles().empty()) << "a break writes no log";
    // The text is saved from the buffer, so it is available although the break left no log.
    ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
    EXPECT_EQ(dataFile("MINI000W.TXT"),
              convertedText(std::vector<uint8_t>(stream.begin() + kHeaderSize, stream.end())));
}

TEST_F(Kv146Reception, NotificationWithNothingWaitingLeavesTheHeaderToTheDevice) {
    startScripted();
    // Calls the window procedure directly with a receive notification while the port is empty, so
    // the receiver runs without a single byte to read.
    NotifyWindowProc(commLink.notifyWindow, WM_COMMNOTIFY, static_cast<WPARAM>(commLink.portId),
                     CN_RECEIVE);
    DispatchPending();
    EXPECT_TRUE(IsRunning(commLink.status));
    EXPECT_EQ(commLink.receivedCount, 0u);
    EXPECT_EQ(statusText(), "Waiting...") << "no count from bytes that have not come";
    push(bytesOf("KV146  01ab-"));
    ASSERT_TRUE(PumpUntil([this] { return statusText() == "End!"; }, 5000));
    EXPECT_EQ(dataFile("MINI000W.LOG"), bytesOf("ab-"));
}

// A header that comes in pieces takes its digits from its own bytes, not from
// what an earlier reception left in the buffer; a stream that stops inside the
// header waits for "Break".
TEST_F(Kv146Reception, HeaderSplitAcrossReadsIsCompletedBeforeTheCountIsSet) {
    // A first reception leaves "42" at buffer offsets 7 and 8.
    startScripted();
    // The text "abcdefg42-z-" puts "4" and "2" at offsets 7 and 8 of the buffer and ends at its
    // second dash. Digits wrongly taken from there would later give 42 tests instead of 3.
    push(bytesOf("KV146  02abcdefg42-z-"));
    ASSERT_TRUE(PumpUntil([this] { return statusText() == "End!"; }, 5000));
    unlink((dataDir_ + "/MINI000W.LOG").c_str());

    // The broken-off round comes first because it expects no files at all, while the completed
    // round writes a log.
    for (bool completed : {false, true}) {
        SCOPED_TRACE(completed ? "the rest of the header follows" : "the line stays quiet");
        startScripted();
        push(bytesOf("KV146")); // five of the nine header bytes, then a quiet line
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(commLink.receivedCount, 0u) << "the header is not counted";
        EXPECT_EQ(statusText(), "Waiting...");
        if (!completed) {
            breakAndExpectUserBreak();
            EXPECT_TRUE(dataFiles().empty());
            continue;
        }
        push(bytesOf("  0"));
        // Pumping between the pushes lets the first eight header bytes be read on their own, so
        // the header is split between its two digits.
        PumpUntil([] { return false; }, 100);
        push(bytesOf("3a-b-c-d"));
        ASSERT_TRUE(PumpUntil([this] { return statusText() == "End!"; }, 5000));
        EXPECT_EQ(dataFile("MINI000W.LOG"), bytesOf("a-b-c-")) << "ends at the third dash";
    }
}

// The same receiver fed by a slow line: each read brings at most a few bytes and
// every other read finds the line empty, so the receiver returns and is called
// again (as at each notification) in the middle of the header and of the text.
std::vector<uint8_t> chunkedStream;
size_t chunkedAt = 0;
size_t chunkSize = 1;
bool chunkedPaused = false;
int16_t readChunked(void* buffer, int16_t count) {
    // Flipped before the test, so the first read after a reset finds the line empty and the second
    // brings bytes. The amount is the least of what was asked for, the chunk size and what is
    // left, which is 0 at the end of the stream.
    chunkedPaused = !chunkedPaused;
    if (chunkedPaused)
        return 0;
    size_t n = std::min({static_cast<size_t>(count), chunkSize, chunkedStream.size() - chunkedAt});
    std::memcpy(buffer, chunkedStream.data() + chunkedAt, n);
    chunkedAt += n;
    return static_cast<int16_t>(n);
}
bool waitingAfterAnEmptyRead() {
    return chunkedPaused;
}

TEST_F(Kv146Reception, ChunksOfAnySizeGiveTheSameCountAndText) {
    const std::vector<uint8_t> stream = sim::StreamOf("kv146?tests=12&seed=5&trailing=30");
    const std::vector<uint8_t> text = storedText(stream, 12);
    static constexpr ReceiverIo kChunked{readChunked, waitingAfterAnEmptyRead};
    // The sizes lie around the nine-byte header: 1, 2 and 4 cut it several times, 8 stops between
    // the digits, 9 ends exactly with it and 10 could reach into the text.
    for (size_t chunk : {1, 2, 4, 8, 9, 10}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        chunkedStream = stream;
        chunkedAt = 0;
        chunkSize = chunk;
        chunkedPaused = false;
        // The receiver is driven without the dialog here, so the test itself puts back what a new
        // reception needs: the count, the status and the receiver's own state.
        commLink.receivedCount = 0;
        commLink.status = kStatusActive;
        ResetKv146Reception();
        SetReceiverIo(&kChunked);
        int calls = 0;
        // A result of 1 means the reception goes on. The limit turns a reception that never ends
        // into a failed check instead of a hang.
        while (ReceiveKv146() == 1 && ++calls < 100000) {
        }
        // Taken out before the first ASSERT, which would leave the test at once and keep the
        // chunked reader installed for later tests.
        SetReceiverIo(nullptr);
        ASSERT_EQ(commLink.status, kStatusIdle) << "ended on its own after " << calls << " calls";
        EXPECT_EQ(Kv146TestsLeft(), 0u);
        // Every chunk is followed by an empty read, so there is roughly one call a chunk; half of
        // that leaves room for the trailing bytes that are never read.
        EXPECT_GT(calls, static_cast<int>(stream.size() / chunk / 2)) << "it came in pieces";
        ASSERT_EQ(commLink.receivedCount, text.size());
        EXPECT_TRUE(std::equal(text.begin(), text.end(), commLink.bufferAddress));
    }
}

// A silent line waits without CPU for "Break"; a vanished device ends the
// reception at once as a read error, with its log. Either way "Save data" saves
// what arrived.
TEST_F(Kv146Reception, StreamThatStopsMidTestCostsNoCpuAndKeepsWhatArrived) {
    for (bool hangsUp : {true, false}) {
        SCOPED_TRACE(hangsUp ? "the device vanishes" : "the device falls silent");
        std::vector<uint8_t> stored;
        // Read before the reception starts, so an end that comes while the text is still being
        // pumped is not missed.
        uint32_t ends = EndHandlingCount();
        if (hangsUp) {
            const std::string spec = "kv146?pace=fast&tests=3&stop-after=500";
            setPort(1, "sim:" + spec);
            headless::select(dialog_, kIdTypeList, kKv146Row);
            std::vector<uint8_t> stream = sim::StreamOf(spec);
            stored.assign(stream.begin() + kHeaderSize, stream.end());
        } else {
            startScripted();
            stored = bytesOf("first test-second te");
            std::vector<uint8_t> bytes = bytesOf("KV146  02");
            bytes.insert(bytes.end(), stored.begin(), stored.end());
            push(bytes);
        }
        ASSERT_TRUE(pumpUntilStored(static_cast<uint32_t>(stored.size())));
        if (hangsUp) {
            ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
            EXPECT_EQ(statusText(), "Read error!");
            EXPECT_EQ(dataFile("MINI000W.LOG"), stored);
            EXPECT_TRUE(headless::enabled(dialog_, kIdSaveData));
        }
        // Pumps for 2 seconds, so the limit of 0.02 s is one percent of the time that passes.
        double cpu = nuv::testing::cpuSecondsOf([] { PumpUntil([] { return false; }, 2000); });
        EXPECT_LT(cpu, 0.02) << "a silent or vanished line costs no CPU";
        EXPECT_EQ(commLink.receivedCount, stored.size());
        if (!hangsUp) {
            // The header asked for 2 tests and one dash has come, which leaves 1.
            EXPECT_EQ(statusText(), testsLine(1));
            breakAndExpectUserBreak();
        }
        EXPECT_NE(headless::caption(dialog_), kWarning) << "the title comes back at the end";
        ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
        EXPECT_EQ(dataFile("MINI000W.TXT"), convertedText(stored));
        for (const std::string& name : dataFiles())
            unlink((dataDir_ + "/" + name).c_str());
    }
}

TEST_F(Kv146Reception, FullBufferEndsCompleteWithTheLastByteStored) {
    std::vector<uint8_t> stream = bytesOf("KV146  99");
    // Header, a full buffer and 20 bytes more, all "a" up to the last one. The single dash lies
    // beyond the buffer, so no test is ever completed and only the full buffer can end the
    // reception.
    stream.resize(kHeaderSize + kTransferBufferSize + 20, 'a');
    stream.back() = '-';
    startScripted();
    push(stream);
    uint32_t ends = EndHandlingCount();
    ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 60000));
    EXPECT_EQ(statusText(), "End!");
    EXPECT_EQ(commLink.receivedCount, kTransferBufferSize);
    EXPECT_EQ(dataFile("MINI000W.LOG"),
              std::vector<uint8_t>(stream.begin() + kHeaderSize,
                                   stream.begin() + kHeaderSize + kTransferBufferSize));
    ASSERT_EQ(headless::messageBoxes().size(), 1u) << "after the log, the window says it was cut";
    // All 99 tests are reported as not received. The literal is broken before "B" and "a" because
    // a \x escape takes in every hex digit that follows.
    EXPECT_EQ(headless::messageBoxes()[0].text,
              "Bufor (409600\xA0"
              "B) zape\xB3ni\xB3 si\xEA: 99 bada\xF1 nie odebrano, reszta "
              "transmisji zosta\xB3"
              "a pomini\xEAta");
    // The mask keeps the icon bits of the message box type and leaves out its buttons.
    EXPECT_EQ(headless::messageBoxes()[0].type & 0xF0, MB_ICONEXCLAMATION);
}
