/*
 * Checks how the records' memory blocks are allocated, locked and freed, and how an error box gets
 * its caption. The tests work on the shared commLink and read back the message boxes that the
 * headless platform collected, so nothing appears on a screen. Failures are armed through the
 * memory layer before the call under test, which then has to report them itself. The last test
 * goes through the main dialog instead: it sets a title, raises an error and compares the
 * resulting caption.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless.h"
#include "platform/memory/global_memory.h"
#include "platform/text/cp1250.h"
#include "platform/ui/model.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/dialogs.h"

using namespace nuv;

namespace {

// Starts a test from a reset platform and reset records, because commLink and the collected boxes
// are global and would carry over from the test before.
class RecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::reset();
        ResetRecords();
    }
    void TearDown() override {
        // Armed failures are disarmed here, so that one a test did not use up cannot hit the next
        // test's allocations.
        FailNextGlobalAllocs(0);
        FailNextGlobalLocks(0);
    }
};

} // namespace

TEST_F(RecordsTest, TransferBufferIsZeroFilledAndCountIsZero) {
    ASSERT_EQ(AllocateTransferBuffer(), 1);
    // ASSERT rather than EXPECT: the loop below reads through this address.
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
    struct Case {
        const char* what;
        // A skip count lets that many calls succeed before the failing ones. The port read area
        // comes first, so allocSkip 1 with allocFail 1 gives it its memory and refuses the
        // transfer buffer.
        int allocSkip, allocFail, lockSkip, lockFail;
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
        // Without a reset in each pass, the box of the previous case would still be counted and
        // the size check for 1 would fail.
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
    // A set flag therefore does not prove that the block has a usable address; the lock's answer
    // has to be checked.
    EXPECT_EQ(failing.locked, 1) << "the flag is set even when the lock failed";
}

// The main dialog's title holds the port line behind the system's title; the
// error box's caption keeps at most the system's 98 characters and is cut after
// a whole word, a host name's UTF-8 run (a name code page 1250 cannot hold) closed.
TEST_F(RecordsTest, AnErrorBoxCaptionIsTheTitleCutAfterAWholeWord) {
    RegisterDialogTemplates(ProgramDialogTemplates());
    commLink.mainDialog = CreateDialogParam(
        TemplateRef(kMainDialogId), kNoWindow,
        [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; }, 0);
    const std::string portLine = "NUV KV318  / COM1:9600,n,8,1 /  COM1 = /dev/ttyUSB0 (FTDI FT232R "
                                 "USB UART [0403:6001], urz\xB9"
                                 "dzenie symulowane, z NUV_COM1)";
    const std::string prefix = "NUV KV318  / COM1:9600,n,8,1 /  COM1 = ";
    // The lambda has no place in code page 1250, so the name travels as a UTF-8 run. Prefix and
    // name take 39 + 53 = 92 bytes, which leaves little of the 98; the 40 letters y behind them
    // cannot fit, so the cut falls right after "adapter".
    const std::string hostName =
        "/home/laborantka/\u03bb\u0105cza/" + std::string(20, 'x') + " adapter";
    const std::string utf8Path = prefix + HostNameForText(hostName + " " + std::string(40, 'y'));
    struct Case {
        const char* what;
        std::string title;
        std::string caption;
    };
    const Case cases[] = {
        {"the system's title", "NUV KV318", "NUV KV318"},
        {"98 characters fit", std::string(98, 'a'), std::string(98, 'a')},
        {"a port line", portLine,
         "NUV KV318  / COM1:9600,n,8,1 /  COM1 = /dev/ttyUSB0 (FTDI FT232R USB UART "
         "[0403:6001]\x85"},
        {"a host name's run", utf8Path, ""},
    };
    for (const Case& c : cases) {
        SetWindowText(commLink.mainDialog, c.title.c_str());
        ShowError("B\xB3\xB9"
                  "d");
        ASSERT_FALSE(headless::messageBoxes().empty()) << c.what;
        // Boxes pile up over the cases, so the newest one is taken.
        const std::string caption = headless::messageBoxes().back().caption;
        EXPECT_LE(caption.size(), 98u) << c.what;
        // An empty expected caption marks the case that is checked by its ending and its decoded
        // text below.
        if (!c.caption.empty()) {
            EXPECT_EQ(caption, c.caption) << c.what;
            continue;
        }
        // Cut inside the run: it ends before the ellipsis, and the caption reads back whole.
        ASSERT_GE(caption.size(), 2u) << c.what;
        EXPECT_EQ(caption.substr(caption.size() - 2), std::string{kUtf8RunEnd} + '\x85') << c.what;
        EXPECT_EQ(Cp1250ToUtf8(caption), prefix + hostName + "\u2026") << c.what;
    }
}
