// The read operations of the transmission against a scripted device, which
// records every change of the modem lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "dos/transmission.h"
#include "platform/comm/comm.h"
#include "platform/comm/sim_port.h"
#include "tests/support/temp_dir.h"

namespace nuv {
namespace {

using namespace nuv::dos;

// Checks the read calls of the transmission in process, on the port itself: what they store, why
// they stop and how they move DTR. SetUp opens COM2 as a scripted device and finds its id; Push
// then queues bytes, a read takes them, and DtrChanges gives the DTR states from the device's
// whole history so far. Bytes left by one read wait for the next, so the order of reads in a test
// matters.
class DosReceiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CommResetForTests();
        nuv::testing::SetEnv("NUV_COM2", "sim:script");
        std::string reason;
        ASSERT_TRUE(InitPort(1, kDivisor9600, kLine8N1, reason)) << reason;
        id = 0;
        // id runs one ahead of the empty slots: with 0 and 1 empty and a device at 2, the loop
        // leaves id at 2. Without a device it ends as 16, for the next assertion to catch.
        for (int16_t candidate = 0; candidate < 16 && CommSimDevice(candidate) == nullptr;
             ++candidate) {
            id = static_cast<int16_t>(candidate + 1);
        }
        ASSERT_NE(CommSimDevice(id), nullptr);
        device = sim::AsScript(CommSimDevice(id));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        CommResetForTests();
        nuv::testing::SetEnv("NUV_COM2", nullptr);
    }
    void Push(std::vector<uint8_t> bytes) {
        sim::PushBytes(device, bytes);
        CommSimDeviceChanged(id);
    }
    std::vector<bool> DtrChanges() const {
        std::vector<bool> changes;
        for (const sim::ModemLines& lines : CommSimDevice(id)->modemHistory()) {
            changes.push_back(lines.dtr);
        }
        return changes;
    }

    int16_t id = -1;
    sim::ScriptDevice* device = nullptr;
    uint8_t buffer[64] = {};
};

TEST_F(DosReceiveTest, DtrIsRaisedOnlyWhileAReadRuns) {
    std::vector<bool> expected = DtrChanges();
    for (bool dtr : expected) {
        EXPECT_FALSE(dtr) << "DTR raised before any read";
    }
    Push({0xBB, 0x00});
    ReadResult header = ReceiveBlock(id, buffer, 2);
    EXPECT_EQ(header.stored, 2u);
    EXPECT_EQ(header.end, ReadEnd::Complete);
    // One read adds exactly two entries to the history, raised and lowered.
    expected.insert(expected.end(), {true, false});
    EXPECT_EQ(DtrChanges(), expected);

    Push({'a', 0x19});
    ReceiveUntil(id, buffer, 10, kExaminationEnd);
    expected.insert(expected.end(), {true, false});
    EXPECT_EQ(DtrChanges(), expected);
}

TEST_F(DosReceiveTest, ReceiveUntilStopsRightAfterTheEndByteOrAtCapacity) {
    Push({'a', 'b', 0x19, 'c', 'd', 'e', 0x19, 'f'});
    ReadResult first = ReceiveUntil(id, buffer, 10, kExaminationEnd);
    EXPECT_EQ(first.stored, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{'a', 'b', 0x19}));

    // The capacity ends this read before any end byte, and the e stays for the last read.
    ReadResult cut = ReceiveUntil(id, buffer, 2, kExaminationEnd);
    EXPECT_EQ(cut.stored, 2u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 2), (std::vector<uint8_t>{'c', 'd'}));

    size_t changes = DtrChanges().size();
    ReadResult none = ReceiveUntil(id, buffer, 0, kExaminationEnd);
    EXPECT_EQ(none.stored, 0u);
    EXPECT_EQ(DtrChanges().size(), changes) << "a read of nothing touches no line";

    // ReceiveBlock counts bytes and passes over the 0x19 in the middle.
    ReadResult rest = ReceiveBlock(id, buffer, 3);
    EXPECT_EQ(rest.stored, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{'e', 0x19, 'f'}));
}

TEST_F(DosReceiveTest, AVanishedDeviceEndsTheReadWithWhatArrived) {
    Push({'x', 'y'});
    // The hang-up follows the bytes, so the two that arrived have to be stored before the loss is
    // reported.
    sim::HangUp(device);
    CommSimDeviceChanged(id);
    ReadResult result = ReceiveUntil(id, buffer, 10, kExaminationEnd);
    EXPECT_EQ(result.end, ReadEnd::DeviceLost);
    EXPECT_EQ(result.stored, 2u);
    EXPECT_FALSE(DtrChanges().back()) << "DTR left raised";
}

} // namespace
} // namespace nuv
