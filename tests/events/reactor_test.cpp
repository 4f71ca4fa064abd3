#include "platform/events/reactor.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/wake_source.h"

using namespace nuv::events;

class ReactorTest : public ::testing::Test {
  protected:
    void TearDown() override { ResetForTests(); }
};

TEST_F(ReactorTest, ReadyWaitableRunsItsCallbackUntilUnwatched) {
    nuv::testing::WakeSource source;
    ASSERT_TRUE(source.valid());
    int calls = 0;
    WatchId id = WatchFd(source.waitable(), [&] {
        ++calls;
        EXPECT_TRUE(source.take());
    });
    ASSERT_GE(id, 0);

    EXPECT_EQ(RunOnce(0), 0) << "nothing written yet";
    source.signal();
    EXPECT_EQ(RunOnce(1000), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(RunOnce(0), 0) << "taken: not ready any more";

    source.signal();
    UnwatchFd(id);
    EXPECT_EQ(RunOnce(0), 0) << "an unwatched waitable is not reported";
}

TEST_F(ReactorTest, WaitForAnyNamesTheReadyOneWithoutRunningCallbacks) {
    nuv::testing::WakeSource first, second;
    ASSERT_TRUE(first.valid() && second.valid());
    int calls = 0;
    WatchFd(second.waitable(), [&] { ++calls; });
    Waitable both[] = {first.waitable(), second.waitable()};
    EXPECT_EQ(WaitForAny(both, 2, 20), -1) << "nothing ready: the wait times out";
    second.signal();
    EXPECT_EQ(WaitForAny(both, 2, 1000), 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(ReactorTest, TimersFireOnceInDueOrderAndCancelledOnesNever) {
    std::vector<int> fired;
    // Measured from before the timers start: the 20 ms one is due 20 ms after its
    // start at the earliest, however long the calls between take.
    uint64_t start = NowUs();
    StartTimer(20, [&] { fired.push_back(2); });
    StartTimer(5, [&] { fired.push_back(1); });
    TimerId cancelled = StartTimer(10, [&] { fired.push_back(99); });
    CancelTimer(cancelled);

    while (fired.size() < 2 && NowUs() - start < 2000000)
        RunOnce(-1);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_GE(NowUs() - start, 20000u) << "the later timer does not fire early";
    EXPECT_EQ(MsUntilNextTimer(), -1);

    // Both due by the time the loop looks (a loaded machine): still in due order.
    fired.clear();
    StartTimer(20, [&] { fired.push_back(2); });
    StartTimer(5, [&] { fired.push_back(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(RunOnce(0), 2);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST_F(ReactorTest, WaitWithoutAnythingToDoTimesOutWithoutSpinning) {
    uint64_t start = NowUs();
    EXPECT_EQ(RunOnce(50), 0);
    EXPECT_GE(NowUs() - start, 45000u);
}

TEST_F(ReactorTest, CallbackMayCancelATimerOfTheSameBatch) {
    int fired = 0;
    TimerId second = -1;
    StartTimer(0, [&] {
        ++fired;
        CancelTimer(second);
    });
    second = StartTimer(0, [&] { ++fired; });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    RunOnce(100);
    EXPECT_EQ(fired, 1);
}

// A timer due at once runs at the next turn, before a later one that still
// fires in time; once another loop waits on the reactor's descriptor, a due
// timer makes that descriptor readable.
TEST_F(ReactorTest, ATimerDueAtOnceRunsAtTheNextTurnAndShowsOnTheDescriptorWhenEmbedded) {
    std::vector<int> fired;
    StartTimer(30, [&] { fired.push_back(2); });
    StartTimer(0, [&] { fired.push_back(1); });
    uint64_t start = NowUs();
    EXPECT_EQ(RunOnce(1000), 1);
    EXPECT_LT(NowUs() - start, 25000u) << "the due timer waited for the later one";
    EXPECT_EQ(fired, (std::vector<int>{1}));
    while (fired.size() < 2 && NowUs() - start < 2000000)
        RunOnce(-1);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));

#ifndef _WIN32 // the reactor as one descriptor exists on POSIX systems
    pollfd reactorFd{PollFd(), POLLIN, 0};
    EXPECT_EQ(poll(&reactorFd, 1, 0), 0) << "readable with nothing due";
    StartTimer(0, [&] { fired.push_back(3); });
    EXPECT_EQ(poll(&reactorFd, 1, 1000), 1) << "a due timer does not show on the descriptor";
    EXPECT_EQ(RunOnce(0), 1);
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
#endif
}
