// When the driver posts WM_COMMNOTIFY, and what the queue holds then, through
// simulated ports.
#include <algorithm>

#include "tests/comm/comm_test_support.h"
#include "tests/support/temp_dir.h"

namespace nuv::commtest {
namespace {

// Each test starts with COM1 open on a TestModel. CommTest::SetUp has to run before openSim,
// because it resets the driver and installs the model factory that "sim:test" needs. A failed
// assertion here keeps the test body from running, so the bodies may pass id to testModel without
// checking it.
class NotifyTest : public CommTest {
  protected:
    int16_t id = -1;
    void SetUp() override {
        CommTest::SetUp();
        id = openSim();
        ASSERT_GE(id, 0) << CommLastOpenError("COM1");
    }
};

// Bytes below the threshold are still announced, but only once no more have come for a while. The
// test takes both paths in turn: 99 bytes wait for the quiet line, then one more makes 100 and
// posts at once.
TEST_F(NotifyTest, ThresholdPostsAtOnceAndTheRestWhenTheLineGoesQuiet) {
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    TestModel* model = testModel(id);

    push(id, std::vector<uint8_t>(99, 'a'));
    ASSERT_TRUE(runUntil([&] { return model->handedOut == 99; }));
    EXPECT_EQ(fakeQueue.posts, 0) << "99 bytes are below the threshold of 100";
    // From when the driver took them, not from when this test saw it: the
    // test may wait for a CPU in between.
    uint64_t arrived = model->lastHandedOutUs;
    ASSERT_TRUE(runUntil([&] { return fakeQueue.posts == 1; }));
    // The clock is read after the post was seen, so a slow test can only make the difference
    // larger. The check is a lower bound of 10 ms and sets no upper one.
    EXPECT_GE(events::NowUs() - arrived, 10000u) << "announced before the line was quiet";

    const Message& m = fakeQueue.queued.front();
    EXPECT_EQ(m.window, kWindow);
    EXPECT_EQ(m.message, WM_COMMNOTIFY);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(id));
    EXPECT_EQ(bitsOf(m), CN_RECEIVE);
    // The message has to leave the fake queue here, or the next announcement would merge into it
    // and posts would stay at 1. The 99 bytes themselves remain unread in the port.
    fakeQueue.queued.clear();

    push(id, std::vector<uint8_t>(1, 'b')); // reaches 100
    ASSERT_TRUE(runUntil([&] { return model->handedOut == 100; }));
    EXPECT_EQ(fakeQueue.posts, 2) << "the 100th byte posts at once";
    EXPECT_EQ(drain(id).size(), 100u);
}

// A read that finds nothing arms the port, and the next byte is then announced without regard to
// threshold or quiet line. The threshold of 100 is far above the single bytes sent, so it can't be
// what causes these posts.
TEST_F(NotifyTest, AnEmptyReadArmsANotificationForTheNextByte) {
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    TestModel* model = testModel(id);
    uint8_t b;

    EXPECT_FALSE(CommWaitingForNextByte(id));
    EXPECT_EQ(ReadComm(id, &b, 1), 0);
    EXPECT_TRUE(CommWaitingForNextByte(id));

    push(id, {'x'});
    ASSERT_TRUE(runUntil([&] { return model->handedOut == 1; }));
    ASSERT_EQ(fakeQueue.posts, 1) << "the armed byte is announced in the same turn it arrives";
    EXPECT_EQ(bitsOf(fakeQueue.queued.front()), CN_RECEIVE);
    EXPECT_FALSE(CommWaitingForNextByte(id));
    EXPECT_EQ(ReadComm(id, &b, 1), 1);
    EXPECT_EQ(b, 'x');

    // Not armed (the last read found a byte): one more byte waits for the quiet interval.
    fakeQueue.queued.clear();
    push(id, {'y'});
    ASSERT_TRUE(runUntil([&] { return model->handedOut == 2; }));
    // Checked in the turn the byte was taken: the count must not have moved yet. The wait that
    // follows shows that the byte is announced after all.
    EXPECT_EQ(fakeQueue.posts, 1);
    ASSERT_TRUE(runUntil([&] { return fakeQueue.posts == 2; }));
}

// While a notification is still queued, a further one merges its bits into it. With a threshold of
// 10, the first ten bytes post and the next ten find that message waiting, so posts stays at 1 and
// merges goes up. Nothing is read until the end, which is why the last drain must give all 30.
TEST_F(NotifyTest, AtMostOneNotificationIsQueuedPerPort) {
    ASSERT_EQ(EnableCommNotification(id, kWindow, 10, -1), 1);
    TestModel* model = testModel(id);

    push(id, std::vector<uint8_t>(10, 'a'));
    ASSERT_TRUE(runUntil([&] { return model->handedOut == 10; }));
    push(id, std::vector<uint8_t>(10, 'b'));
    ASSERT_TRUE(runUntil([&] { return model->handedOut == 20; }));
    EXPECT_EQ(fakeQueue.posts, 1);
    EXPECT_GE(fakeQueue.merges, 1);
    EXPECT_EQ(fakeQueue.queued.size(), 1u);

    fakeQueue.queued.clear(); // dispatched: the next arrival posts anew
    push(id, std::vector<uint8_t>(10, 'c'));
    ASSERT_TRUE(runUntil([&] { return model->handedOut == 30; }));
    EXPECT_EQ(fakeQueue.posts, 2);
    EXPECT_EQ(drain(id).size(), 30u);
}

TEST_F(NotifyTest, AFullQueueLeavesTheRestWithTheDeviceAndLosesNothing) {
    // The fixture's port has a queue of 4096, so it is closed and COM1 opened again with 64 bytes.
    // Notifications are not enabled on the new port; this test only reads.
    CloseComm(id);
    id = openSim(64);
    ASSERT_GE(id, 0);
    TestModel* model = testModel(id);
    // More than the queue and what the driver reads ahead of it (64 KB) hold.
    std::vector<uint8_t> sent(70000);
    // 7 is odd, so the values run through all 256 bytes before they repeat. A lost, doubled or
    // swapped byte therefore shows when the data is compared.
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7);
    push(id, sent);
    // handedOut counts what the model gave up, not what fits the port's queue: TestModel::advance
    // hands over everything that is due in one call.
    ASSERT_TRUE(runUntil([&] { return model->handedOut == sent.size(); }));

    // Full: no timer and no watch keep the loop busy.
    int callbacks = 0;
    uint64_t until = events::NowUs() + 100000;
    // Each RunOnce may sleep up to 20 ms, so an idle loop makes only a few turns in these 100 ms.
    // A timer or watch that kept firing on the full queue would push the sum past the limit.
    while (events::NowUs() < until)
        callbacks += events::RunOnce(20);
    EXPECT_LE(callbacks, 2);

    // What was read ahead moves on as the queue is read, a queue's worth at most
    // a read, without a turn of the loop in between.
    std::vector<uint8_t> got;
    uint8_t buf[512];
    for (int16_t n; (n = ReadComm(id, buf, sizeof buf)) > 0;) {
        // The buffer holds 512 bytes, so a read of 64 at most shows that the port's queue sets the
        // limit.
        ASSERT_LE(n, 64);
        got.insert(got.end(), buf, buf + n);
    }
    // 6400 bytes are a hundred fillings of the queue. They can only come out here if a read
    // refills the queue itself, since the loop above never runs the reactor.
    EXPECT_GT(got.size(), 64u * 100);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));

    // The remainder needs turns of the reactor, which runUntil takes between two calls of the
    // predicate. Draining inside the predicate makes the room for each next portion.
    ASSERT_TRUE(runUntil([&] {
        std::vector<uint8_t> part = drain(id);
        got.insert(got.end(), part.begin(), part.end());
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
}

TEST_F(NotifyTest, AHungUpDeviceGivesItsLastBytesThenAnErrorAndNoBusyLoop) {
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    TestModel* model = testModel(id);
    // TestModel::hungUp reports true only once no byte is due, so hung can be set before the push
    // and the four bytes still come out first.
    model->hung = true;
    push(id, bytesOf("last"));
    ASSERT_TRUE(runUntil([&] { return fakeQueue.posts >= 1; }));
    EXPECT_EQ(drain(id), bytesOf("last"));
    uint8_t b;
    // drain ends on 0 and on an error alike, so it may already have met the error. The hang-up
    // must last: a later read has to return it again.
    EXPECT_EQ(ReadComm(id, &b, 1), CE_DEVICE);
    EXPECT_TRUE(CommWaitingForNextByte(id)) << "a receiver must be let go, not spin";
    int callbacks = 0;
    uint64_t until = events::NowUs() + 100000;
    while (events::NowUs() < until)
        callbacks += events::RunOnce(20);
    EXPECT_LE(callbacks, 1);
    EXPECT_NE(CommLastOpenError("COM1").find("hung up"), std::string::npos);
}

TEST_F(NotifyTest, SimulatedDeviceSeesLineSettingsAndModemLines) {
    TestModel* model = testModel(id);
    EXPECT_EQ(model->lineSets, 0) << "a sim device learns the line only from SetCommState";
    // SetCommState is given no port id, so the port has to come from the DCB. That is why the
    // structure is filled through GetCommState before the line string is applied to it.
    DCB dcb;
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    ASSERT_EQ(BuildCommDCB("COM1:4800,e,7,2", &dcb), 0);
    ASSERT_EQ(SetCommState(&dcb), 0);
    EXPECT_EQ(model->line.baud, 4800u);
    EXPECT_EQ(model->line.dataBits, 7);
    EXPECT_EQ(model->line.parity, 'e');
    // Counted in halves: the 2 stop bits of the string give 4.
    EXPECT_EQ(model->line.stopBitsTimes2, 4);

    ASSERT_EQ(EscapeCommFunction(id, SETDTR), 0);
    ASSERT_EQ(EscapeCommFunction(id, CLRDTR), 0);
    ASSERT_EQ(EscapeCommFunction(id, CLRRTS), 0);
    // An unknown function is refused and must not reach the device. The history therefore has four
    // entries: the opening, SETDTR, CLRDTR and CLRRTS.
    EXPECT_EQ(EscapeCommFunction(id, 99), -1);
    ASSERT_EQ(model->history.size(), 4u);
    EXPECT_FALSE(model->history[0].dtr) << "opening leaves DTR low";
    EXPECT_TRUE(model->history[0].rts);
    EXPECT_TRUE(model->history[1].dtr);
    EXPECT_FALSE(model->history[2].dtr);
    EXPECT_FALSE(model->history[3].rts);

    // No turn of the reactor lies between the write and the check, so the bytes must reach the
    // device within WriteComm.
    ASSERT_EQ(WriteComm(id, "hi", 2), 2);
    EXPECT_EQ(model->written, bytesOf("hi"));
}

// ---- The event character ------------------------------------------------------

struct EventCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* label;
    // 0 takes a branch of its own in the test, without the TextReceiver.
    int events;
    int run;               // event characters back to back in each group
    uint64_t spacing;      // microseconds between bytes; 0 = all at once
    bool maskLate;         // the mask is set after the first bytes are queued
    bool takeHeld = false; // the receiver takes the next event character at once
};

// NotifyTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EventCharTest : public NotifyTest, public ::testing::WithParamInterface<EventCase> {};

// Runs a TextReceiver against streams with differently placed event characters. The receiver
// lowers its count on CN_EVENT and stops after the next byte once the count is 0, so an event
// announced too early would cut the text short, and a missing one would leave the receiver waiting
// until the timeout.
TEST_P(EventCharTest, EveryEventCharacterIsOneNotificationAndTheLastEndsTheRead) {
    const EventCase& c = GetParam();
    DCB dcb;
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    dcb.fChEvt = true;
    dcb.EvtChar = static_cast<char>(kEvt);
    ASSERT_EQ(SetCommState(&dcb), 0);
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    if (!c.maskLate) {
        ASSERT_EQ(SetCommEventMask(id, EV_RXFLAG), 0);
    }

    // The stream ends with its last event character. With 3 events in runs of 1 it is "HEAD" and
    // three groups of 13 text bytes and one event character, 4 + 3 * 14 = 46 bytes; "TAIL" then
    // follows as data the receiver must not take.
    std::vector<uint8_t> stream = textStream(c.events, c.run);
    std::vector<uint8_t> tail = bytesOf("TAIL");
    std::vector<uint8_t> all = stream;
    all.insert(all.end(), tail.begin(), tail.end());
    TestModel* model = testModel(id);
    push(id, all, c.spacing);
    // Here the event characters already lie in the port when the mask is set, so the driver has to
    // find them among bytes it took earlier.
    if (c.maskLate) {
        ASSERT_TRUE(runUntil([&] { return model->handedOut == all.size(); }));
        ASSERT_EQ(SetCommEventMask(id, EV_RXFLAG), 0);
    }

    TextReceiver receiver{id, static_cast<uint16_t>(c.events), {}, 0, false, {}, c.takeHeld};
    // A receiver that starts with a count of 0 would stop after its first read, so this case
    // drains the port directly.
    if (c.events == 0) {
        // Nothing to count: every byte flows, no event is raised.
        std::vector<uint8_t> got;
        ASSERT_TRUE(runUntil([&] {
            std::vector<uint8_t> part = drain(id);
            got.insert(got.end(), part.begin(), part.end());
            return got.size() >= all.size();
        }));
        EXPECT_EQ(got, all);
        EXPECT_EQ(GetCommEventMask(id, EV_RXFLAG), 0);
        for (const Message& m : fakeQueue.queued)
            EXPECT_EQ(bitsOf(m) & CN_EVENT, 0);
        return;
    }
    ASSERT_TRUE(receiver.runToTheEnd())
        << "stored " << receiver.stored.size() << " of " << stream.size() << ", "
        << receiver.eventNotifications << " event notifications";

    EXPECT_EQ(receiver.eventNotifications, c.events);
    EXPECT_EQ(receiver.stored, stream) << "the last event character is the last byte read";
    EXPECT_EQ(receiver.firstByteAfterEvent, std::vector<uint8_t>(c.events, kEvt))
        << "each CN_EVENT finds its event character first in the queue";
    // Bytes with spacing arrive over many turns and may need more posts, so the limit holds only
    // for streams sent at once. There CommTakeHeldEvent lets even 200 events be served within a
    // few notifications.
    if (c.takeHeld && c.spacing == 0) {
        EXPECT_LE(fakeQueue.posts, 3) << "tests that came together cost one notification, "
                                         "not one each";
    }

    // What the device sent after the last test stays in the port, none lost.
    ASSERT_EQ(SetCommEventMask(id, 0), 0);
    std::vector<uint8_t> rest;
    ASSERT_TRUE(runUntil([&] {
        std::vector<uint8_t> part = drain(id);
        rest.insert(rest.end(), part.begin(), part.end());
        return rest.size() >= tail.size();
    }));
    EXPECT_EQ(rest, tail);
}

// The last four cases repeat earlier streams with takeHeld set, so both ways of serving events see
// the same bytes. A run equal to events puts all event characters in one group; 200 in runs of 2
// makes 100 groups.
INSTANTIATE_TEST_SUITE_P(
    Streams, EventCharTest,
    ::testing::Values(
        EventCase{"none", 0, 1, 0, false}, EventCase{"one", 1, 1, 0, false},
        EventCase{"threeApart", 3, 1, 0, false}, EventCase{"threeBackToBack", 3, 3, 0, false},
        EventCase{"threePaced", 3, 1, 200, false}, EventCase{"manyBackToBack", 200, 200, 0, false},
        EventCase{"manyInPairs", 200, 2, 0, false}, EventCase{"manyPaced", 200, 4, 20, false},
        EventCase{"maskAfterBytesQueued", 3, 2, 0, true},
        EventCase{"manyBackToBackTaken", 200, 200, 0, false, true},
        EventCase{"manyInPairsTaken", 200, 2, 0, false, true},
        EventCase{"manyPacedTaken", 200, 4, 20, false, true},
        EventCase{"maskLateTaken", 3, 2, 0, true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Setting the event character in the DCB isn't enough to hold bytes back or raise CN_EVENT;
// EV_RXFLAG must also be in the mask. The six bytes exceed the threshold of 5 and come out in one
// drain, event characters included.
TEST_F(NotifyTest, WithoutTheEventInTheMaskEventCharactersFlowFreely) {
    DCB dcb;
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    dcb.fChEvt = true;
    dcb.EvtChar = static_cast<char>(kEvt);
    ASSERT_EQ(SetCommState(&dcb), 0);
    ASSERT_EQ(EnableCommNotification(id, kWindow, 5, -1), 1);
    std::vector<uint8_t> s = {'a', kEvt, kEvt, 'b', kEvt, 'c'};
    push(id, s);
    ASSERT_TRUE(runUntil([&] { return fakeQueue.posts >= 1; }));
    EXPECT_EQ(drain(id), s);
    EXPECT_EQ(GetCommEventMask(id, EV_RXFLAG), 0);
    EXPECT_EQ(bitsOf(fakeQueue.queued.front()), CN_RECEIVE);
}

} // namespace
} // namespace nuv::commtest

namespace nuv::commtest {
namespace {

// The script device of tools/nuvsim behind a sim: port, as other tests use it.
TEST_F(CommTest, TheScriptDeviceOfTheSimulatorFeedsASimPort) {
    // makeTestModel accepts only "test" and would refuse this port's "script", so it is taken out
    // before the port is opened.
    CommSetSimModelFactory(nullptr);
    nuv::testing::SetEnv("NUV_COM2", "sim:script");
    int16_t id = OpenComm("COM2", 4096, 128);
    ASSERT_GE(id, 0) << CommLastOpenError("COM2");
    sim::ScriptDevice* script = sim::AsScript(CommSimDevice(id));
    ASSERT_NE(script, nullptr);
    DCB dcb;
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    ASSERT_EQ(SetCommState(&dcb), 0); // the device talks once the line is set up
    ASSERT_EQ(EnableCommNotification(id, kWindow, 100, -1), 1);
    std::vector<uint8_t> bytes = bytesOf("\xbb\x00\x01\x00text\x19");
    sim::PushBytes(script, bytes);
    sim::HangUp(script);
    // The script was changed from outside the reactor, so the driver has to be told. One call
    // after both the bytes and the hang-up covers the two.
    CommSimDeviceChanged(id);
    std::vector<uint8_t> got;
    int16_t last = 0;
    ASSERT_TRUE(runUntil([&] {
        uint8_t b;
        // An empty port returns 0 and the wait goes on; only a negative result ends it. Comparing
        // got afterwards shows that the error came behind the data and replaced none of it.
        while ((last = ReadComm(id, &b, 1)) == 1)
            got.push_back(b);
        return last < 0;
    }));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(last, CE_DEVICE);
}

} // namespace
} // namespace nuv::commtest
