// The end of a KV318 transmission as the main dialog sees it, headless with
// script ports: where the end is found, how fast, what stays in the port, and
// what a silent, broken or hostile line does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "devices/sim_stream.h"
#include "reception/kv318_receiver.h"
#include "reception/receiver_frame.h"
#include "records/stream_header.h"
#include "records/transfer_vocabulary.h"
#include "tests/support/cpu_time.h"

using namespace nuv;
using nuv::testing::DesktopTest;
using nuv::testing::LatencyClock;
using nuv::testing::processCpuSeconds;

namespace {

constexpr int kKv318Row = 0;
constexpr uint8_t kEventChar = 0x19;
constexpr int kPatienceMs = 15000;
// How soon after its last byte a transmission has ended. Under wine every port
// event also passes through the wine server, another process that a loaded
// machine keeps waiting; the program's own share stays what the Linux build
// measures.
#ifdef _WIN32
constexpr double kEndLatencyMs = 250.0;
#else
constexpr double kEndLatencyMs = 100.0;
#endif

using Bytes = std::vector<uint8_t>;

Bytes header(uint16_t kind, uint16_t count) {
    return {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8),
            static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
}

// A text transmission whose tests are nothing but their closing event characters.
Bytes backToBackText(uint16_t tests) {
    Bytes stream = header(0x00BB, tests);
    stream.insert(stream.end(), tests, kEventChar);
    return stream;
}

class Kv318End : public DesktopTest {
  protected:
    // The end is timed: the log it saves goes to memory, not to a disk others use.
    Kv318End() { filesBase_ = nuv::testing::MemoryBase(); }

    // Starts a reception on a script port; the port stays silent until push().
    void start() {
        setPort(1, "sim:script");
        headless::select(dialog_, kIdTypeList, kKv318Row);
        DispatchPending();
        ASSERT_EQ(headless::text(dialog_, kIdStatusLine), "Waiting...");
        ASSERT_NE(CommSimDevice(commLink.portId), nullptr);
    }

    void push(const uint8_t* bytes, size_t count) {
        sim::PushBytes(sim::AsScript(CommSimDevice(commLink.portId)), {bytes, count});
        CommSimDeviceChanged(commLink.portId);
    }
    void push(const Bytes& bytes) { push(bytes.data(), bytes.size()); }

    // Pushes in bursts of the given sizes, in rotation, each burst handled before the next.
    void pushInBursts(const Bytes& bytes, const std::vector<size_t>& sizes) {
        size_t at = 0;
        for (size_t turn = 0; at < bytes.size(); ++turn) {
            size_t n = std::min(sizes[turn % sizes.size()], bytes.size() - at);
            push(bytes.data() + at, n);
            at += n;
            uint32_t expected = static_cast<uint32_t>(at);
            PumpUntil([expected] { return commLink.receivedCount >= expected; }, 2000);
        }
    }

    bool ended(uint32_t endsBefore, int timeoutMs = kPatienceMs) {
        return PumpUntil([endsBefore] { return EndHandlingCount() != endsBefore; }, timeoutMs);
    }

    bool logWritten(int timeoutMs = kPatienceMs) {
        return PumpUntil([this] { return !dataFiles().empty(); }, timeoutMs);
    }

    // What the port still holds for the program, read as the receiver would. The
    // driver moves bytes from the device into its queue from the event loop, so
    // the loop's sources run in between (the posted messages stay queued).
    Bytes leftInPort(size_t expected) {
        Bytes left;
        uint8_t bytes[64];
        for (int turn = 0; turn < 200 && left.size() < expected; ++turn) {
            events::RunOnce(10);
            for (int16_t n; (n = ReadComm(commLink.portId, bytes, sizeof bytes)) > 0;)
                left.insert(left.end(), bytes, bytes + n);
        }
        return left;
    }

    void expectControls(bool save, bool edit) {
        testsupport::ExpectIdleControls(dialog_, save, edit);
        EXPECT_EQ(headless::caption(dialog_), "NUV KV318") << "the port suffix goes at the end";
    }

    void breakAndExpectUserBreak() {
        uint32_t ends = EndHandlingCount();
        ASSERT_TRUE(headless::click(dialog_, kIdBreak));
        ASSERT_TRUE(ended(ends, 5000));
        EXPECT_EQ(statusText(), "User break!");
        expectControls(true, true);
    }
};

// ---- Text transmissions: N event characters end them ---------------------------

struct TextCase {
    const char* name;
    Bytes stream;
    std::vector<size_t> bursts; // sizes of the pushes before the last byte
};

std::vector<TextCase> textCases() {
    auto simulated = [](int tests) {
        return sim::StreamOf("kv318-text?pace=fast&seed=3&tests=" + std::to_string(tests));
    };
    // The header is read once six bytes are in: shorter transmissions wait for a
    // further byte (or the user), so these carry a little text before their ends.
    Bytes none = header(0x00BB, 0);
    none.insert(none.end(), {'x', 'y'});
    Bytes one = header(0x00BB, 1);
    one.insert(one.end(), {'x', kEventChar});
    return {
        {"no tests", none, {5}},
        {"one test", simulated(1), {4096}},
        {"three tests", simulated(3), {1, 7, 64, 300}},
        {"200 tests", simulated(200), {4096}},
        {"one event character", one, {5}},
        {"three back to back, one burst", backToBackText(3), {6}},
        {"three back to back, byte by byte", backToBackText(3), {1}},
        {"200 back to back, one burst", backToBackText(200), {203}},
        {"200 back to back, bursts", backToBackText(200), {5, 1, 17, 2, 40}},
    };
}

TEST_F(Kv318End, TextEndsPromptlyAfterItsLastByteCountingEveryEventCharacterOnce) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        start();
        uint32_t ends = EndHandlingCount();
        Bytes allButLast(c.stream.begin(), c.stream.end() - 1);
        pushInBursts(allButLast, c.bursts);
        // Everything but the last byte is in and counted; nothing has ended yet.
        PumpUntil([] { return false; }, 30);
        ASSERT_EQ(EndHandlingCount(), ends) << "an event character was counted twice";
        ASSERT_EQ(commLink.receivedCount, allButLast.size());

        push(&c.stream.back(), 1);
        LatencyClock sinceLastByte;
        ASSERT_TRUE(ended(ends, 5000)) << "an event character was lost";
        EXPECT_LT(sinceLastByte.elapsedMs(), kEndLatencyMs);
        EXPECT_EQ(statusText(), "End!");
        EXPECT_EQ(commLink.receivedCount, c.stream.size());
        EXPECT_EQ(dataFile("MINI000W.LOG"), c.stream);
        expectControls(true, false);
        unlink((dataDir_ + "/MINI000W.LOG").c_str());
    }
}

// ---- The exact last byte, and what comes after it ------------------------------

struct EndCase {
    const char* name;
    Bytes stream; // the whole transmission
};

Bytes binaryWithWord3(uint16_t tests, uint16_t word3, size_t blockBytes) {
    Bytes stream = header(0x00AA, tests);
    stream.resize(4 + blockBytes, 0x5A);
    stream[4] = static_cast<uint8_t>(word3);
    stream[5] = static_cast<uint8_t>(word3 >> 8);
    return stream;
}

Bytes fullBuffer() {
    Bytes stream = header(0x00BB, 0xFFFF); // more tests than ever arrive
    stream.resize(kTransferBufferSize, 'a');
    return stream;
}

std::vector<EndCase> endCases() {
    return {
        {"binary, S = 100, N = 2", sim::StreamOf("kv318-binary?pace=fast&tests=2&block=100")},
        {"binary, third word 0xFFFE: S = 2", binaryWithWord3(3, 0xFFFE, 6)},
        {"binary, N = 65535, S = 4", binaryWithWord3(0xFFFF, 0, 4u * 0xFFFF)},
        {"text, 2000 back to back", backToBackText(2000)},
        {"the full buffer", fullBuffer()},
    };
}

TEST_F(Kv318End, EndIsFoundAtTheExactLastByteAndTheNextByteStaysInThePort) {
    for (const EndCase& c : endCases()) {
        SCOPED_TRACE(c.name);
        start();
        uint32_t ends = EndHandlingCount();
        Bytes withNext = c.stream;
        withNext.insert(withNext.end(), {'N', 'E', 'X', 'T'});
        push(withNext);
        // The log is written when the receiver finishes, before the main dialog
        // closes the port: what the receiver left is still there to read.
        ASSERT_TRUE(logWritten());
        EXPECT_EQ(commLink.receivedCount, c.stream.size());
        EXPECT_EQ(dataFile("MINI000W.LOG"), c.stream);
        EXPECT_EQ(leftInPort(4), (Bytes{'N', 'E', 'X', 'T'}));
        ASSERT_TRUE(ended(ends));
        EXPECT_EQ(statusText(), "End!");
        expectControls(true, false);
        ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
        if (c.stream[0] == 0xAA)
            EXPECT_EQ(dataFile("MINI000W.BIN"), c.stream);
        else
            EXPECT_EQ(dataFile("MINI000W.TXT").size(), c.stream.size() - 4);
        for (const std::string& name : dataFiles())
            unlink((dataDir_ + "/" + name).c_str());
    }
}

// ---- Streams that stop, break or vanish ----------------------------------------

TEST_F(Kv318End, StreamsThatStopBeforeTheHeaderWaitUntilTheUserBreaks) {
    const Bytes stream = sim::StreamOf("kv318-binary?pace=fast&tests=2&block=100");
    for (size_t length = 1; length <= 5; ++length) {
        SCOPED_TRACE("bytes=" + std::to_string(length));
        start();
        uint32_t ends = EndHandlingCount();
        push(stream.data(), length);
        EXPECT_FALSE(ended(ends, 300));
        EXPECT_EQ(commLink.receivedCount, length);
        EXPECT_EQ(headless::text(dialog_, kIdStatusLine), "Waiting...");
        breakAndExpectUserBreak();
    }
    EXPECT_TRUE(dataFiles().empty());
}

TEST_F(Kv318End, SilentLineUsesNoCpuAndBreakStillWorks) {
    start();
    PumpUntil([] { return false; }, 100); // settle
    double cpuBefore = processCpuSeconds();
    auto wallBefore = std::chrono::steady_clock::now();
    PumpUntil([] { return false; }, 2000);
    double cpu = (processCpuSeconds() - cpuBefore) * 1e3;
    double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore)
            .count();
    EXPECT_LT(cpu, wall * 0.01) << cpu << " ms of CPU in " << wall << " ms";
    EXPECT_EQ(headless::text(dialog_, kIdStatusLine), "Waiting...");
    breakAndExpectUserBreak();
}

TEST_F(Kv318End, VanishedDeviceEndsAsReadErrorWithItsReasonAndLog) {
    start();
    Bytes stream = sim::StreamOf("kv318-text?pace=fast&tests=3");
    push(stream.data(), 500);
    PumpUntil([] { return commLink.receivedCount >= 500; }, 5000);
    size_t boxesBefore = headless::messageBoxes().size();
    uint32_t ends = EndHandlingCount();
    sim::HangUp(sim::AsScript(CommSimDevice(commLink.portId)));
    CommSimDeviceChanged(commLink.portId);
    ASSERT_TRUE(ended(ends, 5000)) << "a vanished device ends the transmission";
    EXPECT_EQ(statusText(), "Read error!");
    expectControls(true, true);
    EXPECT_EQ(dataFile("MINI000W.LOG"), Bytes(stream.begin(), stream.begin() + 500));
    ASSERT_EQ(headless::messageBoxes().size(), boxesBefore + 1);
    EXPECT_EQ(std::string(headless::messageBoxes().back().text),
              "urz\xB9"
              "dzenie na COM1 (sim:script) znikn\xEA\xB3o: urz\xB9"
              "dzenie symulowane zako\xF1"
              "czy\xB3o po\xB3\xB9"
              "czenie");
    double cpuBefore = processCpuSeconds();
    auto wallBefore = std::chrono::steady_clock::now();
    PumpUntil([] { return false; }, 1000);
    double cpu = (processCpuSeconds() - cpuBefore) * 1e3;
    double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore)
            .count();
    EXPECT_LT(cpu, wall * 0.01) << cpu << " ms of CPU in " << wall << " ms";
}

TEST_F(Kv318End, RandomBytesNeverHangTheDialog) {
    std::mt19937 random(318);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round=" + std::to_string(round));
        Bytes stream(std::uniform_int_distribution<size_t>(0, 3000)(random));
        for (uint8_t& b : stream)
            b = static_cast<uint8_t>(random());
        if (round % 3 == 1 && stream.size() >= 2)
            stream[0] = 0xAA, stream[1] = 0x00; // binary header, random counts
        if (round % 3 == 2 && stream.size() >= 2)
            stream[0] = 0xBB, stream[1] = 0x00; // text header, random text
        start();
        uint32_t ends = EndHandlingCount();
        push(stream);
        if (!ended(ends, 300)) {
            EXPECT_EQ(commLink.status, kStatusActive);
            EXPECT_EQ(commLink.receivedCount, stream.size()) << "a waiting byte was not read";
            breakAndExpectUserBreak();
        }
        Bytes log = dataFiles().empty() ? Bytes{} : dataFile("MINI000W.LOG");
        EXPECT_LE(log.size(), stream.size());
        EXPECT_TRUE(std::equal(log.begin(), log.end(), stream.begin()));
        for (const std::string& name : dataFiles())
            unlink((dataDir_ + "/" + name).c_str());
    }
}

// ---- Every kind value, straight at the receiver --------------------------------

Bytes scriptBytes;
size_t scriptAt = 0;

int16_t readScript(void* buffer, int16_t count) {
    if (scriptAt >= scriptBytes.size() || count <= 0)
        return 0;
    static_cast<uint8_t*>(buffer)[0] = scriptBytes[scriptAt++];
    return 1;
}

bool alwaysWaiting() {
    return true;
}

TEST_F(Kv318End, OnlyKinds00AAAnd00BBAreFollowed) {
    static constexpr ReceiverIo kScript{readScript, alwaysWaiting};
    SetReceiverIo(&kScript);
    commLink.mainDialog = dialog_;
    int followed = 0;
    for (uint32_t kind = 0; kind <= 0xFFFF; ++kind) {
        scriptBytes = header(static_cast<uint16_t>(kind), 2);
        scriptBytes.insert(scriptBytes.end(), {0x10, 0x00, 0x41});
        scriptAt = 0;
        commLink.receivedCount = 0;
        commLink.status = kStatusActive;
        headerSeen = false;
        int16_t result = ReceiveKv318();
        bool known = kind == 0x00AA || kind == 0x00BB;
        followed += known;
        if (known) {
            ASSERT_EQ(result, 1) << kind;
            ASSERT_EQ(commLink.status, kStatusActive) << kind;
        } else {
            ASSERT_EQ(result, 0) << kind;
            ASSERT_EQ(commLink.status, kStatusWrongFormat) << kind;
            ASSERT_EQ(commLink.receivedCount, scriptBytes.size())
                << "bytes after a wrong header are still stored";
        }
    }
    EXPECT_EQ(followed, 2);
    SetReceiverIo(nullptr);
}

// ---- The control table after every kind of end ---------------------------------

TEST_F(Kv318End, ControlsAfterEveryEnd) {
    struct Row {
        const char* name;
        Bytes stream;
        const char* shown;
        bool save, edit;
    };
    const Row rows[] = {
        {"complete text", backToBackText(2), "End!", true, false},
        {"complete binary", binaryWithWord3(1, 0, 4), "End!", true, false},
        {"wrong format", header(0x00AB, 1), "Wrong format of transmision!", true, true},
        {"block size 0", binaryWithWord3(1, 0xFFFC, 4), "Wrong format of transmision!", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start();
        uint32_t ends = EndHandlingCount();
        Bytes stream = row.stream;
        stream.resize(std::max<size_t>(stream.size(), 6), 0);
        push(stream);
        ASSERT_TRUE(ended(ends));
        EXPECT_EQ(statusText(), row.shown);
        expectControls(row.save, row.edit);
        EXPECT_EQ(commLink.status, kStatusIdle);
        EXPECT_FALSE(commLink.notifyWindow);
    }
    // Save data enables Edit data after a complete transmission.
    start();
    uint32_t ends = EndHandlingCount();
    push(backToBackText(2));
    ASSERT_TRUE(ended(ends));
    ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
    EXPECT_TRUE(headless::enabled(dialog_, kIdEditData));
}

// ---- What waits in the port is taken in few requests ----------------------------

int readRequests = 0;
int16_t countedRead(void* buffer, int16_t count) {
    ++readRequests;
    return ReadComm(commLink.portId, buffer, count);
}
bool queueWaits() {
    MSG message;
    return PeekMessage(&message, kNoWindow, 0, 0, PM_NOREMOVE) != 0;
}

// A whole stream waiting at once goes into the buffer in requests of many bytes
// (up to the end of a block, up to as many bytes as tests are left), not in
// one request a byte; the files still hold it exactly.
TEST_F(Kv318End, EveryStreamReceiverTakesWhatWaitsInFewRequests) {
    struct Case {
        const char* spec;
        int row;
        const char* log;
        double bytesPerRequest; // at least, on average
    } cases[] = {
        {"kv318-binary?pace=fast&tests=40&block=1000", kKv318Row, "MINI000W.LOG", 100},
        {"kv146?pace=fast&tests=60", 1, "MINI000W.LOG", 8},
        {"ardo?pace=fast", 2, nullptr, 100},
    };
    static constexpr ReceiverIo kCounted{countedRead, queueWaits};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        for (const std::string& name : dataFiles())
            unlink((dataDir_ + "/" + name).c_str());
        setPort(1, std::string("sim:") + c.spec);
        readRequests = 0;
        SetReceiverIo(&kCounted);
        bool ended = receive(c.row);
        SetReceiverIo(nullptr);
        ASSERT_TRUE(ended);
        EXPECT_EQ(statusText(), "End!");
        ASSERT_GT(readRequests, 0);
        EXPECT_GE(commLink.receivedCount / static_cast<double>(readRequests), c.bytesPerRequest)
            << commLink.receivedCount << " bytes in " << readRequests << " requests";
        if (c.log != nullptr) {
            EXPECT_EQ(dataFile(c.log).size(), commLink.receivedCount);
        }
    }
}

} // namespace
