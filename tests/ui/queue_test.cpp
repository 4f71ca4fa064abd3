// The message queue: order, dropped messages, send against post, the yield test,
// merging of notifications and waiting without CPU.
#include "tests/support/cpu_time.h"
#include "tests/support/wake_source.h"
#include "tests/ui/ui_fixture.h"

namespace nuv::testing {
namespace {

class QueueTest : public UiTest {
  protected:
    void SetUp() override {
        // Must come first: it resets the window model, which would take the windows created below
        // with it.
        UiTest::SetUp();
        ASSERT_NE(RegisterClass("Test Window", RecordingWndProc), 0);
        a = CreateWindow("Test Window", "a", WS_OVERLAPPED, 0, 0, 10, 10, kNoWindow);
        b = CreateWindow("Test Window", "b", WS_OVERLAPPED, 0, 0, 10, 10, kNoWindow);
        ASSERT_TRUE(a && b);
    }
    HWND a, b;
};

TEST_F(QueueTest, PostedMessagesArriveInOrderAndThoseForDestroyedWindowsAreDropped) {
    PostMessage(a, WM_COMMAND, 1, 0);
    PostMessage(b, WM_COMMAND, 2, 0);
    PostMessage(a, WM_COMMAND, 3, 0);
    // Message 2 is still queued at this point. It is dropped without being counted, so
    // DispatchPending reports 2, for messages 1 and 3.
    DestroyWindow(b);
    ASSERT_EQ(received().size(), 1u); // WM_DESTROY at once
    EXPECT_EQ(received()[0].message, WM_DESTROY);
    received().clear();

    EXPECT_EQ(DispatchPending(), 2);
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[0].wParam, 1);
    EXPECT_EQ(received()[1].wParam, 3);
    EXPECT_FALSE(IsWindow(b));
    EXPECT_EQ(SendMessage(b, WM_COMMAND, 9, 0), 0); // asking a destroyed window is safe
}

TEST_F(QueueTest, SendCallsAtOncePostWaitsForTheLoop) {
    PostMessage(a, WM_COMMAND, 1, 0);
    // Overtakes message 1, which stays queued until DispatchPending.
    SendMessage(a, WM_COMMAND, 2, 0);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].wParam, 2);
    DispatchPending();
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[1].wParam, 1);
}

TEST_F(QueueTest, PeekMessageNoRemoveLeavesTheMessageAndFiltersByWindowAndRange) {
    PostMessage(a, WM_COMMNOTIFY, 4, CN_RECEIVE);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, a);
    EXPECT_EQ(msg.message, WM_COMMNOTIFY);
    // The two filtered tests miss, one by window and one by message range, and must leave the
    // queue as it is; DispatchPending below still finds the one message.
    EXPECT_FALSE(PeekMessage(&msg, b, 0, 0, PM_NOREMOVE | PM_NOYIELD));
    EXPECT_FALSE(PeekMessage(&msg, a, WM_COMMAND, WM_COMMAND, PM_NOREMOVE | PM_NOYIELD));
    EXPECT_TRUE(PeekMessage(&msg, a, WM_COMMNOTIFY, WM_COMMNOTIFY, PM_NOREMOVE));
    EXPECT_EQ(DispatchPending(), 1); // still there
    EXPECT_FALSE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));

    PostMessage(a, WM_COMMAND, 7, 0);
    EXPECT_TRUE(PeekMessage(&msg, kNoWindow, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));
}

TEST_F(QueueTest, PeekMessageTurnsPendingEventsIntoMessagesFirst) {
    WakeSource source;
    ASSERT_TRUE(source.valid());
    events::WatchFd(source.waitable(), [&] {
        ASSERT_TRUE(source.take());
        PostMessage(a, WM_COMMNOTIFY, 1, CN_RECEIVE);
    });
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));
    // The signal itself queues nothing. The next PeekMessage has to run the waiting event sources
    // before it looks at the queue, so that the callback's post is there to be found.
    source.signal();
    EXPECT_TRUE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_COMMNOTIFY);
}

// Global because the probe is a plain function without captures.
bool probeAnswer = false;
bool Probe() {
    return probeAnswer;
}

TEST_F(QueueTest, YieldProbeAnswersOnlyTheUnfilteredTest) {
    SetYieldProbe(Probe);
    MSG msg;
    probeAnswer = false;
    EXPECT_FALSE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));
    // The queue is still empty, so the TRUE comes from the probe alone; a window or a message
    // range in the call keeps it out.
    probeAnswer = true;
    EXPECT_TRUE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessage(&msg, a, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessage(&msg, kNoWindow, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
    EXPECT_EQ(DispatchPending(), 0); // the probe queues nothing
}

TEST_F(QueueTest, MergeOrsBitsIntoTheMatchingQueuedMessageOnly) {
    // With nothing queued there is nothing to merge into: the answer is false and no message is
    // made, so the caller has to post one itself.
    EXPECT_FALSE(MergeIntoQueuedMessage(a, WM_COMMNOTIFY, 1, CN_EVENT));
    PostMessage(a, WM_COMMNOTIFY, 2, CN_RECEIVE); // another port
    PostMessage(a, WM_COMMNOTIFY, 1, CN_RECEIVE);
    // Window, message and wParam must all match. The message for 2 keeps its bits, the one for 1
    // gets CN_EVENT added, and the same call for window b finds nothing.
    EXPECT_TRUE(MergeIntoQueuedMessage(a, WM_COMMNOTIFY, 1, CN_EVENT));
    EXPECT_FALSE(MergeIntoQueuedMessage(b, WM_COMMNOTIFY, 1, CN_EVENT));
    DispatchPending();
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[0].lParam, CN_RECEIVE);
    EXPECT_EQ(received()[1].lParam, CN_RECEIVE | CN_EVENT);
}

TEST_F(QueueTest, AnIdlePumpWaitsWithoutCpu) {
    double before = processCpuSeconds();
    uint64_t start = events::NowUs();
    // The condition never holds, so the pump gives up after 1000 ms with false; the check below
    // allows it 10 ms less.
    EXPECT_FALSE(PumpUntil([] { return false; }, 1000));
    uint64_t elapsed = events::NowUs() - start;
    EXPECT_GE(elapsed, 990'000u);
    EXPECT_LT(processCpuSeconds() - before, 0.05); // generous: a spinning loop uses ~1 s
}

TEST_F(QueueTest, WaitMessageSleepsUntilAnEventSourcePosts) {
    events::StartTimer(200, [this] { PostMessage(a, WM_COMMAND, 5, 0); });
    double before = processCpuSeconds();
    uint64_t start = events::NowUs();
    WaitMessage();
    EXPECT_GE(events::NowUs() - start, 190'000u);
    EXPECT_LT(processCpuSeconds() - before, 0.05);
    MSG msg;
    // WaitMessage only waits: the message that woke it is still in the queue.
    ASSERT_TRUE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 5);
}

TEST_F(QueueTest, PumpUntilDispatchesAndStopsWhenDone) {
    events::StartTimer(50, [this] { PostMessage(a, WM_COMMAND, 6, 0); });
    // The condition looks at what the window procedure recorded, so it holds only after the
    // message has been dispatched, not merely posted.
    EXPECT_TRUE(PumpUntil([] { return !received().empty(); }, 5000));
    EXPECT_EQ(received()[0].wParam, 6);
}

// A source that ends the wait without posting anything (a signal pressing a
// button, which the dialog handles at once): the pump stops there, and does not
// go to sleep on sources that have nothing more to say.
TEST_F(QueueTest, PumpUntilStopsWhenASourceEndsItWithoutAMessage) {
    WakeSource source;
    ASSERT_TRUE(source.valid());
    bool ended = false;
    events::WatchId watch = events::WatchFd(source.waitable(), [&] {
        ASSERT_TRUE(source.take());
        ended = true;
    });
    source.signal();
    LatencyClock sinceWrite;
    EXPECT_TRUE(PumpUntil([&] { return ended; }, 3000));
    // Far below the 3000 ms limit, so a pump that noticed the end only at its timeout would fail
    // here.
    EXPECT_LT(sinceWrite.elapsedMs(), 1000.0);
    // The callback refers to the local variables source and ended, so the watch is removed before
    // they go.
    events::UnwatchFd(watch);
}

TEST_F(QueueTest, WindowClassesRegisterOnce) {
    // SetUp has already registered this name, and a second registration answers 0.
    EXPECT_EQ(RegisterClass("Test Window", RecordingWndProc), 0);
    EXPECT_FALSE(CreateWindow("No Such Class", "", 0, 0, 0, 0, 0, kNoWindow));
}

} // namespace
} // namespace nuv::testing
