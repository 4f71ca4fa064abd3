/*
 * Checks how the transfer buffer and its port read area are allocated, locked and given back, and
 * what the user is told when memory runs out. Tests arm a number of failing allocations or locks,
 * make the call, then read its result, the global commLink and the message boxes that the headless
 * platform recorded. All of this state is shared, so it is reset before a test and armed failures
 * are cleared after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless.h"
#include "platform/memory/global_memory.h"
#include "records/records.h"

using namespace nuv;

namespace {

class RecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::reset();
        ResetRecords();
    }
    void TearDown() override {
        FailNextGlobalAllocs(0);
        FailNextGlobalLocks(0);
    }
};

} // namespace

TEST_F(RecordsTest, TransferBufferIsZeroFilledAndCountIsZero) {
    ASSERT_EQ(AllocateTransferBuffer(), 1);
    ASSERT_NE(commLink.bufferAddress, nullptr);
    ASSERT_NE(commLink.portReadArea.address, nullptr);
    EXPECT_EQ(commLink.receivedCount, 0u);
    EXPECT_STREQ(commLink.notifyClassName, "NUV Communication Window");
    uint32_t nonZero = 0;
    for (uint32_t i = 0; i < kTransferBufferSize; ++i)
        nonZero += commLink.bufferAddress[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_TRUE(headless::messageBoxes().empty());
    FreeTransferBuffer();
}

TEST_F(RecordsTest, EachMemoryFailureShowsItsMessageWithAnEmptyCaption) {
    // A skip is how many calls succeed before the failing ones. The port read area comes first and
    // the transfer buffer second, so skip 1, fail 1 hits the buffer.
    struct Case {
        const char* what;
        int allocSkip, allocFail, lockSkip, lockFail;
        // The literals are split after \xEA and \xB9 because the c or d that follows is a hex
        // digit and would lengthen the escape.
        const char* message;
    } cases[] = {
        {"port read area", 0, 1, 0, 0,
         "Brak pami\xEA"
         "ci do buforowania transmisji!"},
        {"port read area lock", 0, 0, 0, 1,
         "Brak pami\xEA"
         "ci do buforowania transmisji!"},
        {"transfer buffer", 1, 1, 0, 0,
         "Brak pami\xEA"
         "ci do buforowania transmisji!"},
        {"transfer buffer lock", 0, 0, 1, 1,
         "B\xB3\xB9"
         "d podczas inicjacji bufora transmisji!"},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole loop, so each case clears the recorded boxes itself;
        // left-over ones would break the size check of 1.
        headless::reset();
        ResetRecords();
        FailNextGlobalAllocs(c.allocFail, c.allocSkip);
        FailNextGlobalLocks(c.lockFail, c.lockSkip);
        EXPECT_EQ(AllocateTransferBuffer(), 0) << c.what;
        ASSERT_EQ(headless::messageBoxes().size(), 1u) << c.what;
        EXPECT_EQ(headless::messageBoxes()[0].text, c.message) << c.what;
        EXPECT_EQ(headless::messageBoxes()[0].caption, "") << c.what;
        EXPECT_EQ(headless::messageBoxes()[0].type, MB_OK | MB_ICONSTOP) << c.what;
        // The program ends after such a failure; the test gives back what was had.
        UnlockAndFree(commLink.portReadArea);
    }
}

TEST_F(RecordsTest, GlobalBlockLockOnceAndFreeOnlyWhatIsLocked) {
    GlobalBlock block;
    ASSERT_EQ(AllocateAndLock(block, 16), 1);
    EXPECT_EQ(LockBlock(block), 0) << "a locked block is not locked again";
    EXPECT_EQ(UnlockAndFree(block), 1);
    EXPECT_EQ(UnlockAndFree(block), 0) << "an unlocked block is not freed";

    GlobalBlock failing;
    FailNextGlobalLocks(1);
    EXPECT_EQ(AllocateAndLock(failing, 16), 0);
    EXPECT_EQ(failing.locked, 1) << "the flag is set even when the lock failed";
}
