// What the driver tests share: a message queue standing in for the UI's, a
// scripted device model and a reactor loop with a deadline.
#pragma once

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/comm/comm.h"
#include "platform/comm/sim_port.h"
#include "platform/events/reactor.h"
#include "tests/support/cpu_time.h"
#include "tests/support/temp_dir.h"

namespace nuv::commtest {

using nuv::testing::processCpuSeconds;

struct Message {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The UI's FIFO as the driver sees it: posts append, merges OR into a queued one.
struct FakeQueue {
    std::deque<Message> queued;
    int posts = 0;
    int merges = 0;
};
inline FakeQueue fakeQueue;

inline bool fakePost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    fakeQueue.queued.push_back(Message{window, message, wParam, lParam});
    ++fakeQueue.posts;
    return true;
}

inline bool fakeMerge(HWND window, UINT message, WPARAM wParam, LPARAM bits) {
    for (Message& m : fakeQueue.queued) {
        if (m.window == window && m.message == message && m.wParam == wParam) {
            m.lParam |= bits;
            ++fakeQueue.merges;
            return true;
        }
    }
    return false;
}

inline constexpr HWND kWindow{7};

// Runs the reactor until done() or the deadline; false on timeout.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    uint64_t deadline = events::NowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
    while (!done()) {
        uint64_t now = events::NowUs();
        if (now >= deadline)
            return false;
        events::RunOnce(static_cast<int>((deadline - now) / 1000) + 1);
    }
    return true;
}

// Runs the reactor for a while, whatever happens.
inline void runFor(int ms) {
    uint64_t deadline = events::NowUs() + static_cast<uint64_t>(ms) * 1000;
    for (uint64_t now = events::NowUs(); now < deadline; now = events::NowUs())
        events::RunOnce(static_cast<int>((deadline - now + 999) / 1000));
}

// A device that sends what the test schedules, when it says.
class TestModel final : public sim::DeviceModel {
  public:
    std::string_view name() const override { return "test"; }
    void setLine(const sim::LineSettings& l, uint64_t) override {
        line = l;
        ++lineSets;
    }
    void setModemLines(const sim::ModemLines& lines, uint64_t) override {
        history.push_back(lines);
    }
    void advance(uint64_t nowUs, std::vector<uint8_t>& out) override {
        while (!due.empty() && due.front().first <= nowUs) {
            out.push_back(due.front().second);
            due.pop_front();
            ++handedOut;
            lastHandedOutUs = nowUs;
        }
    }
    std::optional<uint64_t> nextByteAt() const override {
        if (due.empty())
            return std::nullopt;
        return due.front().first;
    }
    bool finished() const override { return due.empty(); }
    std::string refusal() const override { return ""; }
    void receive(std::span<const uint8_t> bytes, uint64_t) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
    }
    bool hungUp() const override { return hung && due.empty(); }
    const std::vector<sim::ModemLines>& modemHistory() const override { return history; }

    // Bytes due from now on, spacingUs apart.
    void push(const std::vector<uint8_t>& bytes, uint64_t spacingUs = 0) {
        uint64_t at = events::NowUs();
        for (uint8_t b : bytes) {
            due.emplace_back(at, b);
            at += spacingUs;
        }
    }

    std::deque<std::pair<uint64_t, uint8_t>> due;
    size_t handedOut = 0;
    uint64_t lastHandedOutUs = 0; // when the driver took the last byte
    bool hung = false;
    sim::LineSettings line;
    int lineSets = 0;
    std::vector<sim::ModemLines> history;
    std::vector<uint8_t> written;
};

inline std::unique_ptr<sim::DeviceModel> makeTestModel(std::string_view spec, std::string& error) {
    if (spec != "test") {
        error = "unknown test device";
        return nullptr;
    }
    return std::make_unique<TestModel>();
}

inline TestModel* testModel(int16_t id) {
    return static_cast<TestModel*>(CommSimDevice(id));
}

// Every test starts with no port, no timer and an empty fake queue.
class CommTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CommResetForTests();
        events::ResetForTests();
        fakeQueue = FakeQueue{};
        SetCommNotifySink(CommNotifySink{fakePost, fakeMerge});
        CommSetSimModelFactory(makeTestModel);
        for (int n = 1; n <= 9; ++n)
            nuv::testing::SetEnv(("NUV_COM" + std::to_string(n)).c_str(), nullptr);
    }
    void TearDown() override {
        CommResetForTests();
        events::ResetForTests();
        for (int n = 1; n <= 9; ++n)
            nuv::testing::SetEnv(("NUV_COM" + std::to_string(n)).c_str(), nullptr);
    }

    // Opens sim:test as COM1 with the given queue size.
    int16_t openSim(uint16_t queueSize = 4096) {
        nuv::testing::SetEnv("NUV_COM1", "sim:test");
        return OpenComm("COM1", queueSize, 128);
    }

    void push(int16_t id, const std::vector<uint8_t>& bytes, uint64_t spacingUs = 0) {
        testModel(id)->push(bytes, spacingUs);
        CommSimDeviceChanged(id);
    }

    // Reads until the queue is empty.
    static std::vector<uint8_t> drain(int16_t id) {
        std::vector<uint8_t> got;
        uint8_t buf[512];
        for (int16_t n; (n = ReadComm(id, buf, sizeof buf)) > 0;)
            got.insert(got.end(), buf, buf + n);
        return got;
    }
};

inline std::vector<uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

inline constexpr uint8_t kEvt = 0x19;

inline uint16_t bitsOf(const Message& m) {
    return LOWORD(m.lParam);
}

// The program's KV318 text receiver, as the notification window drives it:
// CN_EVENT lowers the count (one per notification), then on CN_RECEIVE the
// receiver reads one byte at a time, ends as soon as the count is 0, and
// yields when the port is drained. takeHeld: once the receiver has yielded,
// the next event character is taken within the same notification
// (CommTakeHeldEvent) as the program's notification window does.
struct TextReceiver {
    int16_t id;
    uint16_t testsLeft;
    std::vector<uint8_t> stored;
    int eventNotifications = 0;
    bool done = false;
    std::vector<uint8_t> firstByteAfterEvent;
    bool takeHeld = false;

    void onNotify(uint16_t bits) {
        for (; bits != 0 && !done; bits = takeHeld ? CommTakeHeldEvent(id) : 0)
            onBits(bits);
    }

    void onBits(uint16_t bits) {
        bool event = false;
        if ((bits & CN_EVENT) != 0 && (GetCommEventMask(id, EV_RXFLAG) & EV_RXFLAG) != 0) {
            --testsLeft;
            ++eventNotifications;
            event = true;
        }
        if ((bits & CN_RECEIVE) == 0 || done)
            return;
        for (;;) {
            uint8_t b;
            int16_t k = ReadComm(id, &b, 1);
            if (k == 1) {
                stored.push_back(b);
                if (event)
                    firstByteAfterEvent.push_back(b);
                event = false;
            }
            if (testsLeft == 0) {
                done = true;
                return;
            }
            // The yield test: yes at once when a message waits or the port is
            // drained with its next byte announced; else the ports may post first.
            bool messageWaiting = !fakeQueue.queued.empty() || CommWaitingForNextByte(id);
            if (!messageWaiting) {
                events::RunOnce(0);
                messageWaiting = !fakeQueue.queued.empty() || CommWaitingForNextByte(id);
            }
            if (k != 1 && messageWaiting)
                return;
            ASSERT_EQ(k, 1) << "an empty port with nothing armed would make the receiver spin";
        }
    }

    // Serves the notifications as they come until the count is 0; false on timeout.
    bool runToTheEnd(int timeoutMs = 20000) {
        return runUntil(
            [&] {
                while (!fakeQueue.queued.empty() && !done) {
                    Message m = fakeQueue.queued.front();
                    fakeQueue.queued.pop_front();
                    onNotify(bitsOf(m));
                }
                return done;
            },
            timeoutMs);
    }
};

// A text stream: a header, then groups of text each closed by run event characters.
inline std::vector<uint8_t> textStream(int events, int run) {
    std::vector<uint8_t> s = bytesOf("HEAD");
    int made = 0;
    for (int group = 0; made < events; ++group) {
        std::string text = "test " + std::to_string(group) + " text\r\n";
        s.insert(s.end(), text.begin(), text.end());
        for (int i = 0; i < run && made < events; ++i, ++made)
            s.push_back(kEvt);
    }
    return s;
}

} // namespace nuv::commtest
