// The Windows serial backend against a port that wine cannot give: one that
// another program holds, an adapter pulled out mid-reception, a driver whose
// WaitCommEvent works as on Windows and one whose wait ends at once as wine's
// does. The port's system calls are replaced (win32_calls.h); the driver core,
// the reactor and the events are the real ones.
#include <map>

#include "platform/text/wide.h"
#include "tests/comm/comm_test_support.h"
#include "tests/support/temp_dir.h"

// Last: its macros rename the driver's own declarations.
#include "platform/comm/win32_calls.h"
#undef BuildCommDCB

namespace nuv::commtest {
namespace {

// One COM port as its driver would behave. Operations complete by setting
// their event, as the system does; their results wait for GetOverlappedResult.
struct FakePort {
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5150));
    DWORD openError = 0;
    bool waitWorks = true; // false: every WaitCommEvent ends at once, aborted
    bool waitEnds = true;  // false: a WaitCommEvent stays out while bytes arrive
    DWORD goneError = 0;   // once set, every call of the port fails with it
    std::deque<uint8_t> line;
    DWORD baud = 38400;

    enum class Op { None, Wait, Read } pending = Op::None;
    OVERLAPPED* pendingOv = nullptr;
    uint8_t* readInto = nullptr;
    DWORD readSize = 0;
    DWORD* waitMask = nullptr;
    struct Result {
        DWORD error;
        DWORD count;
    };
    std::map<OVERLAPPED*, Result> done;

    int waits = 0;
    int waitingReads = 0; // reads that had to wait for the line

    void complete(OVERLAPPED* ov, DWORD error, DWORD count) {
        done[ov] = Result{error, count};
        SetEvent(ov->hEvent);
    }
    DWORD take(uint8_t* into, DWORD size) {
        DWORD n = 0;
        for (; n < size && !line.empty(); ++n) {
            into[n] = line.front();
            line.pop_front();
        }
        return n;
    }
    DWORD arrivedEvents() const {
        bool flag = std::find(line.begin(), line.end(), kEvt) != line.end();
        return EV_RXCHAR | (flag ? EV_RXFLAG : 0);
    }
    WINBOOL refuse(DWORD error) {
        SetLastError(error);
        return FALSE;
    }
    WINBOOL goPending(Op op, OVERLAPPED* ov) {
        pending = op;
        pendingOv = ov;
        return refuse(ERROR_IO_PENDING);
    }
    WINBOOL start(OVERLAPPED* ov) {
        ResetEvent(ov->hEvent);
        done.erase(ov);
        return TRUE;
    }

    // The device sends: a waiting operation completes.
    void send(const std::vector<uint8_t>& bytes) {
        line.insert(line.end(), bytes.begin(), bytes.end());
        if (pending == Op::Read) {
            complete(pendingOv, 0, take(readInto, readSize));
        } else if (pending == Op::Wait) {
            if (!waitEnds)
                return;
            *waitMask = arrivedEvents();
            complete(pendingOv, 0, 0);
        }
        pending = Op::None;
    }
    // The adapter is pulled out: what waits ends with error, and so does all after.
    void pullOut(DWORD error) {
        goneError = error;
        if (pending != Op::None)
            complete(pendingOv, error, 0);
        pending = Op::None;
    }
};
FakePort port;

HANDLE WINAPI fakeCreateFile(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    if (port.openError != 0) {
        SetLastError(port.openError);
        return INVALID_HANDLE_VALUE;
    }
    return port.handle;
}
WINBOOL WINAPI fakeCloseHandle(HANDLE) {
    return TRUE;
}
DWORD WINAPI fakeGetFileType(HANDLE) {
    return FILE_TYPE_CHAR;
}
WINBOOL WINAPI fakeReadFile(HANDLE, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED ov) {
    port.start(ov);
    if (port.goneError != 0)
        return port.refuse(port.goneError);
    if (!port.line.empty()) {
        *got = port.take(static_cast<uint8_t*>(buffer), size);
        port.complete(ov, 0, *got);
        return TRUE;
    }
    ++port.waitingReads;
    port.readInto = static_cast<uint8_t*>(buffer);
    port.readSize = size;
    return port.goPending(FakePort::Op::Read, ov);
}
WINBOOL WINAPI fakeWriteFile(HANDLE, LPCVOID, DWORD size, LPDWORD written, LPOVERLAPPED) {
    *written = size;
    return TRUE;
}
WINBOOL WINAPI fakeGetOverlappedResult(HANDLE, LPOVERLAPPED ov, LPDWORD n, WINBOOL) {
    auto it = port.done.find(ov);
    if (it == port.done.end())
        return port.refuse(ERROR_IO_INCOMPLETE);
    *n = it->second.count;
    return it->second.error == 0 ? TRUE : port.refuse(it->second.error);
}
WINBOOL WINAPI fakeCancelIo(HANDLE) {
    if (port.pending != FakePort::Op::None)
        port.complete(port.pendingOv, ERROR_OPERATION_ABORTED, 0);
    port.pending = FakePort::Op::None;
    return TRUE;
}
WINBOOL WINAPI fakeClearCommError(HANDLE, LPDWORD errors, LPCOMSTAT status) {
    if (port.goneError != 0)
        return port.refuse(port.goneError);
    *errors = 0;
    *status = COMSTAT{};
    status->cbInQue = static_cast<DWORD>(port.line.size());
    return TRUE;
}
WINBOOL WINAPI fakeSetCommMask(HANDLE, DWORD) {
    return TRUE;
}
// Wine's, on a port without modem lines: pending, then aborted at once.
WINBOOL WINAPI fakeWaitCommEvent(HANDLE, LPDWORD mask, LPOVERLAPPED ov) {
    port.start(ov);
    ++port.waits;
    if (port.goneError != 0)
        return port.refuse(port.goneError);
    if (!port.waitWorks) {
        port.complete(ov, ERROR_OPERATION_ABORTED, 0);
        return port.refuse(ERROR_IO_PENDING);
    }
    if (!port.line.empty()) {
        *mask = port.arrivedEvents();
        port.complete(ov, 0, 0);
        return TRUE;
    }
    port.waitMask = mask;
    return port.goPending(FakePort::Op::Wait, ov);
}
WINBOOL WINAPI fakeGetCommState(HANDLE, LPDCB dcb) {
    *dcb = ::DCB{};
    dcb->DCBlength = sizeof(::DCB);
    dcb->BaudRate = port.baud;
    return TRUE;
}
WINBOOL WINAPI fakeSetCommState(HANDLE, LPDCB dcb) {
    port.baud = dcb->BaudRate;
    return TRUE;
}
WINBOOL WINAPI fakeSetCommTimeouts(HANDLE, LPCOMMTIMEOUTS) {
    return TRUE;
}
WINBOOL WINAPI fakeEscapeCommFunction(HANDLE, DWORD) {
    return TRUE;
}

class Win32PortTest : public CommTest {
  protected:
    void SetUp() override {
        CommTest::SetUp();
        port = FakePort{};
        comm::Win32CommCalls& c = comm::Win32Calls();
        c = comm::Win32CommCalls{
            fakeCreateFile,      fakeCloseHandle,         fakeGetFileType,  fakeReadFile,
            fakeWriteFile,       fakeGetOverlappedResult, fakeCancelIo,     fakeClearCommError,
            fakeSetCommMask,     fakeWaitCommEvent,       fakeGetCommState, fakeSetCommState,
            fakeSetCommTimeouts, fakeEscapeCommFunction};
        nuv::testing::SetEnv("NUV_COM1", "COM7");
    }
    void TearDown() override {
        CommTest::TearDown();
        comm::ResetWin32CommCalls();
    }

    // COM1 at 9600 bit/s with the event character on, notifications at 100 bytes.
    int16_t openAt9600() {
        int16_t id = OpenComm("COM1", 4096, 128);
        if (id < 0)
            return id;
        DCB dcb;
        GetCommState(id, &dcb);
        BuildCommDCB("COM1:9600,n,8,1", &dcb);
        dcb.fChEvt = true;
        dcb.EvtChar = static_cast<char>(kEvt);
        if (SetCommState(&dcb) != 0 || EnableCommNotification(id, kWindow, 100, -1) != 1)
            return -100;
        return id;
    }
};

struct OpenCase {
    const char* label;
    DWORD error;
    int16_t code;
    std::string words; // how the reason starts
};

class OpenFailureTest : public Win32PortTest, public ::testing::WithParamInterface<OpenCase> {};

// Wine opens a port twice without a word (it does not keep share mode 0), so the
// refusal that Windows gives is played here.
TEST_P(OpenFailureTest, TheRefusalIsToldInTheTechniciansWords) {
    port.openError = GetParam().error;
    EXPECT_EQ(OpenComm("COM1", 4096, 128), GetParam().code);
    std::string reason = CommLastOpenError("COM1");
    EXPECT_EQ(reason.substr(0, GetParam().words.size()), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, OpenFailureTest,
    ::testing::Values(
        OpenCase{"busy", ERROR_ACCESS_DENIED, IE_OPEN,
                 "COM1 (COM7): is busy: another program has it open; close that program first"},
        OpenCase{"shared", ERROR_SHARING_VIOLATION, IE_OPEN, "COM1 (COM7): is busy: "},
        OpenCase{"missing", ERROR_FILE_NOT_FOUND, IE_BADID,
                 "COM1 (COM7): does not exist (is the adapter plugged in?); this PC has "},
        OpenCase{"broken", ERROR_GEN_FAILURE, IE_HARDWARE,
                 "COM1 (COM7): cannot be opened: " + SystemMessage(ERROR_GEN_FAILURE)}),
    [](const auto& info) { return std::string(info.param.label); });

struct GoneCase {
    const char* label;
    DWORD error;
    bool waitWorks;
};

class PulledOutTest : public Win32PortTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(PulledOutTest, IsReportedOnceWithTheReasonAndThePortIsNotWaitedOnAgain) {
    port.waitWorks = GetParam().waitWorks;
    int16_t id = openAt9600();
    ASSERT_GE(id, 0) << CommLastOpenError("COM1");
    port.send(bytesOf("abc"));
    std::vector<uint8_t> got;
    ASSERT_TRUE(runUntil([&] {
        std::vector<uint8_t> part = drain(id);
        got.insert(got.end(), part.begin(), part.end());
        return got.size() >= 3;
    }));
    EXPECT_EQ(got, bytesOf("abc"));
    fakeQueue = FakeQueue{};

    port.pullOut(GetParam().error);
    ASSERT_TRUE(runUntil([] { return fakeQueue.posts > 0; }))
        << "the receiver is called to learn of the failure";
    uint8_t b;
    EXPECT_EQ(ReadComm(id, &b, 1), CE_DEVICE);
    EXPECT_EQ(CommDeviceError(id),
              "the device on COM1 (COM7) went away: COM7 is gone (adapter unplugged or the far "
              "end closed): " +
                  SystemMessage(GetParam().error));

    int posts = fakeQueue.posts;
    int callbacks = 0;
    double cpu = processCpuSeconds();
    uint64_t until = events::NowUs() + 1000000;
    while (events::NowUs() < until)
        callbacks += events::RunOnce(100);
    EXPECT_LE(callbacks, 1) << "the failed port is not watched any more";
    EXPECT_LT(processCpuSeconds() - cpu, 0.05) << "a spin over a second";
    EXPECT_EQ(fakeQueue.posts, posts) << "reported once";
    EXPECT_EQ(CommWaitInput(id, 1000), CommWaitResult::Input)
        << "a failed port is reported, not waited on";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PulledOutTest,
    ::testing::Values(GoneCase{"badCommandWhileWaiting", ERROR_BAD_COMMAND, true},
                      GoneCase{"removedWhileWaiting", ERROR_DEVICE_REMOVED, true},
                      GoneCase{"abortedWhileWaiting", ERROR_OPERATION_ABORTED, true},
                      GoneCase{"badCommandWhileReading", ERROR_BAD_COMMAND, false},
                      GoneCase{"removedWhileReading", ERROR_DEVICE_REMOVED, false},
                      GoneCase{"abortedWhileReading", ERROR_OPERATION_ABORTED, false}),
    [](const auto& info) { return std::string(info.param.label); });

enum class Driver { WaitWorks, WaitAborts, WaitNeverEnds };

class InputWaitTest : public Win32PortTest, public ::testing::WithParamInterface<Driver> {};

// A KV318 text stream sent in pieces of every size from 1 to 13 bytes, some
// holding several event characters: every byte arrives in order, every event
// character is one notification, and the last one ends the reading. A driver
// whose wait aborts (wine's) or never ends gets the one-byte read instead,
// after one wait.
TEST_P(InputWaitTest, EveryByteAndEveryEventCharacterArrive) {
    port.waitWorks = GetParam() != Driver::WaitAborts;
    port.waitEnds = GetParam() != Driver::WaitNeverEnds;
    int16_t id = openAt9600();
    ASSERT_GE(id, 0) << CommLastOpenError("COM1");
    ASSERT_EQ(SetCommEventMask(id, EV_RXFLAG), 0);
    const int tests = 40;
    std::vector<uint8_t> stream = textStream(tests, 3);
    std::vector<uint8_t> all = stream;
    for (uint8_t c : bytesOf("TAIL"))
        all.push_back(c);

    size_t sent = 0;
    size_t piece = 1;
    std::function<void()> sendNext = [&] {
        size_t n = std::min(piece, all.size() - sent);
        port.send(std::vector<uint8_t>(all.begin() + static_cast<long>(sent),
                                       all.begin() + static_cast<long>(sent + n)));
        sent += n;
        piece = piece % 13 + 1;
        if (sent < all.size())
            events::StartTimer(1, sendNext);
    };
    events::StartTimer(0, sendNext);

    TextReceiver receiver{id, static_cast<uint16_t>(tests), {}, 0, false, {}};
    ASSERT_TRUE(receiver.runToTheEnd())
        << "stored " << receiver.stored.size() << " of " << stream.size();
    EXPECT_EQ(receiver.eventNotifications, tests);
    EXPECT_EQ(receiver.stored, stream);
    if (GetParam() == Driver::WaitWorks) {
        EXPECT_EQ(port.waitingReads, 0) << "WaitCommEvent served the port, reads only took";
        EXPECT_GT(port.waits, 1);
    } else {
        EXPECT_EQ(port.waits, 1) << "after one wait the one-byte read serves the port";
        EXPECT_GT(port.waitingReads, 0);
    }
}

std::string driverName(const ::testing::TestParamInfo<Driver>& info) {
    switch (info.param) {
    case Driver::WaitWorks:
        return "waitCommEventWorks";
    case Driver::WaitAborts:
        return "waitCommEventAbortsAsUnderWine";
    case Driver::WaitNeverEnds:
        return "waitCommEventNeverEnds";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Drivers, InputWaitTest,
                         ::testing::Values(Driver::WaitWorks, Driver::WaitAborts,
                                           Driver::WaitNeverEnds),
                         driverName);

} // namespace
} // namespace nuv::commtest
