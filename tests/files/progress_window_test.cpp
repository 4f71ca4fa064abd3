/*
 * Drives the progress window on the headless platform and reads back its bar, marks, caption and
 * cursor. OpenProgress, StepProgress and CloseProgress act on the one record that
 * ProgramProgress() returns, while the Record functions take a record and answer 1 or 0. A known
 * total makes the bar shrink; a total of 0 makes it grow.
 */
#include "files/progress_window.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless.h"
#include "platform/ui/model.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/dialogs.h"

using namespace nuv;

namespace {

class ProgressWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::reset();
        RegisterDialogTemplates(ProgramDialogTemplates());
        ResetRecords();
        commLink.mainDialog = CreateDialogParam(
            TemplateRef(kMainDialogId), kNoWindow,
            [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; }, 0);
        SetWindowText(commLink.mainDialog, "NUV KV318");
        // The record outlives a single test, so it starts blank; a stale window handle would look
        // like a window that is still open.
        ProgramProgress() = ProgressRecord{};
    }
    // Some tests end with the window open, so it is closed while the headless platform still holds
    // it. Closing a second time does no harm.
    void TearDown() override {
        CloseProgress();
        headless::reset();
    }
    static HWND window() { return ProgramProgress().window; }
    static std::string bar() { return headless::text(window(), kIdProgressBar); }
};

} // namespace

// The bar has one piece per unit up to 90 pieces, and a piece lasts total / 90 steps, rounded
// down. For 4096 that is 45 steps, so the bar is empty after 4050 and the last 46 steps change
// nothing. For 91 it is a single step.
TEST_F(ProgressWindowTest, KnownTotalBarShrinksAndEmpties) {
    struct Case {
        uint32_t total;
        size_t pieces;
        int stepsUntilEmpty;
    } cases[] = {{30, 30, 30}, {91, 90, 90}, {4096, 90, 90 * 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        OpenProgress("Zapis do pliku...", c.total);
        ASSERT_TRUE(IsWindow(window()));
        EXPECT_EQ(bar(), std::string(c.pieces, '|'));
        EXPECT_EQ(headless::text(window(), kIdProgressMessage), "Zapis do pliku...");
        EXPECT_EQ(headless::caption(window()), "NUV KV318") << "the main dialog's title";
        EXPECT_EQ(headless::text(window(), kIdProgressMarkLeft), "*");
        for (int step = 1; step < c.stepsUntilEmpty; ++step)
            StepProgress();
        EXPECT_EQ(bar(), "|") << "one piece before the end";
        StepProgress();
        EXPECT_EQ(bar(), "");
        StepProgress();
        EXPECT_EQ(bar(), "") << "never shorter than empty";
        CloseProgress();
        EXPECT_FALSE(IsWindow(window()));
    }
}

// The left mark starts as "*" and the two swap at a step when there is a total. Without one, the
// first step sets them and later steps leave them as they are.
TEST_F(ProgressWindowTest, MarksBlinkWithATotalAndStandStillWithout) {
    OpenProgress("x", 10);
    StepProgress();
    EXPECT_EQ(headless::text(window(), kIdProgressMarkLeft), " ");
    EXPECT_EQ(headless::text(window(), kIdProgressMarkRight), "*");
    StepProgress();
    EXPECT_EQ(headless::text(window(), kIdProgressMarkLeft), "*");
    CloseProgress();

    OpenProgress("x", 0);
    EXPECT_EQ(bar(), "");
    for (int step = 1; step <= 3; ++step) {
        StepProgress();
        EXPECT_EQ(bar(), std::string(step, '|')) << "no total: the bar grows";
        EXPECT_EQ(headless::text(window(), kIdProgressMarkLeft), " ");
        EXPECT_EQ(headless::text(window(), kIdProgressMarkRight), "*");
    }
}

TEST_F(ProgressWindowTest, BusyModeDisablesTheButtonAndKeepsTheCursor) {
    // Sets a known cursor before opening, so that the check after closing can tell a restored
    // cursor from the busy one.
    HCURSOR before = SetCursor(IDC_ARROW);
    (void)before;
    OpenProgress("x", 5);
    EXPECT_FALSE(headless::enabled(window(), kIdProgressCancel));
    EXPECT_EQ(headless::cursor(), IDC_WAIT);
    EXPECT_EQ(StepProgressRecord(ProgramProgress()), 1);
    CloseProgress();
    EXPECT_EQ(headless::cursor(), IDC_ARROW) << "the cursor of before comes back";
    EXPECT_EQ(StepProgressRecord(ProgramProgress()), 0) << "no window: no step";
    EXPECT_EQ(CloseProgressRecord(ProgramProgress()), 0);
}

// The refused call must not touch the record: the message stays "first", and the bar keeps the 29
// pieces left of 30 after one step.
TEST_F(ProgressWindowTest, OpeningWhileOpenLeavesTheOldWindow) {
    OpenProgress("first", 30);
    HWND first = window();
    StepProgress();
    EXPECT_EQ(OpenProgressRecord(ProgramProgress(), commLink.mainDialog, "c", "second"), 0);
    EXPECT_EQ(window(), first);
    EXPECT_EQ(headless::text(first, kIdProgressMessage), "first");
    EXPECT_EQ(bar(), std::string(29, '|'));
}
