#include "platform/events/reactor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

using namespace nuv::events;

class ReactorTest : public ::testing::Test {
  protected:
    void TearDown() override { resetForTests(); }
};

TEST_F(ReactorTest, ReadableDescriptorRunsItsCallbackUntilUnwatched) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    WatchId id = watchFd(fds[0], [&] { ++calls; });
    ASSERT_GE(id, 0);

    EXPECT_EQ(runOnce(0), 0) << "nothing written yet";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(runOnce(1000), 1);
    EXPECT_EQ(calls, 1);

    unwatchFd(id);
    EXPECT_EQ(runOnce(0), 0) << "an unwatched descriptor is not reported";
    close(fds[0]);
    close(fds[1]);
}

TEST_F(ReactorTest, TimersFireOnceInDueOrderAndCancelledOnesNever) {
    std::vector<int> fired;
    startTimer(20, [&] { fired.push_back(2); });
    startTimer(5, [&] { fired.push_back(1); });
    TimerId cancelled = startTimer(10, [&] { fired.push_back(99); });
    cancelTimer(cancelled);

    uint64_t start = nowUs();
    while (fired.size() < 2 && nowUs() - start < 2000000)
        runOnce(-1);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_GE(nowUs() - start, 20000u) << "the later timer does not fire early";
    EXPECT_EQ(msUntilNextTimer(), -1);

    // Both due by the time the loop looks (a loaded machine): still in due order.
    fired.clear();
    startTimer(20, [&] { fired.push_back(2); });
    startTimer(5, [&] { fired.push_back(1); });
    usleep(30000);
    EXPECT_EQ(runOnce(0), 2);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST_F(ReactorTest, WaitWithoutAnythingToDoTimesOutWithoutSpinning) {
    uint64_t start = nowUs();
    EXPECT_EQ(runOnce(50), 0);
    EXPECT_GE(nowUs() - start, 45000u);
}

TEST_F(ReactorTest, CallbackMayCancelATimerOfTheSameBatch) {
    int fired = 0;
    TimerId second = -1;
    startTimer(0, [&] {
        ++fired;
        cancelTimer(second);
    });
    second = startTimer(0, [&] { ++fired; });
    usleep(2000);
    runOnce(100);
    EXPECT_EQ(fired, 1);
}

// A timer due at once runs at the next turn, before a later one that still
// fires in time; once another loop waits on the reactor's descriptor, a due
// timer makes that descriptor readable.
TEST_F(ReactorTest, ATimerDueAtOnceRunsAtTheNextTurnAndShowsOnTheDescriptorWhenEmbedded) {
    std::vector<int> fired;
    startTimer(30, [&] { fired.push_back(2); });
    startTimer(0, [&] { fired.push_back(1); });
    uint64_t start = nowUs();
    EXPECT_EQ(runOnce(1000), 1);
    EXPECT_LT(nowUs() - start, 25000u) << "the due timer waited for the later one";
    EXPECT_EQ(fired, (std::vector<int>{1}));
    while (fired.size() < 2 && nowUs() - start < 2000000)
        runOnce(-1);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));

    pollfd reactorFd{pollFd(), POLLIN, 0};
    EXPECT_EQ(poll(&reactorFd, 1, 0), 0) << "readable with nothing due";
    startTimer(0, [&] { fired.push_back(3); });
    EXPECT_EQ(poll(&reactorFd, 1, 1000), 1) << "a due timer does not show on the descriptor";
    EXPECT_EQ(runOnce(0), 1);
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
}
