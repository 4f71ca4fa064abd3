// The progress window as the Windows renderer puts it on the screen, in the
// program's own process: a save of a full buffer is over within one frame there,
// so the test holds it at its first step, where the window must stand, and
// pictures it (NUV_SCREENSHOT_DIR; tests/windows/wine_dialogs.sh).
#include <gtest/gtest.h>

#include "app/main_dialog.h"
#include "app/startup.h"
#include "files/output_files.h"
#include "files/progress_window.h"
#include "platform/text/wide.h"
#include "platform/ui/model.h"
#include "platform/win32/win32_renderer.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/dialogs.h"
#include "tests/support/program_directories.h"
#include "tests/windows/native_screen.h"

using namespace nuv;
namespace screen = nuv::testing::screen;

namespace {

TEST(Win32Progress, StandsOnTheScreenWithTheWaitCursorWhileASaveRuns) {
    testsupport::ProgramDirectories dirs("win32-progress");
    ui::ResetForTests();
    win32::Install();
    ResetRecords();
    ResetOutputFiles();
    ASSERT_TRUE(PrepareProgram());
    HWND dialog = CreateDialogParam(TemplateRef(kMainDialogId), appInfo.mainWindow, MainDialogProc,
                                    reinterpret_cast<LPARAM>(appInfo.title));
    ASSERT_TRUE(dialog);
    for (uint32_t i = 0; i < kTransferBufferSize; ++i)
        commLink.bufferAddress[i] = static_cast<uint8_t>(i * 7);
    commLink.receivedCount = kTransferBufferSize;
    commLink.transferType = kTypeArdo;

    int steps = 0;
    screen::DialogOnScreen atFirstStep;
    bool waitCursor = false;
    bool pictured = false;
    SetProgressStepHook([&] {
        if (steps++ > 0)
            return;
        win32::FlushFrame(); // what the next frame would show
        atFirstStep = screen::FindDialogWith(kIdProgressCancel);
        waitCursor = screen::WaitCursorShown();
        pictured = screen::PictureDialogWith(kIdProgressCancel, "progress-window");
    });
    EXPECT_EQ(SaveArdoLog(), 1);
    SetProgressStepHook(nullptr);

    EXPECT_EQ(steps, static_cast<int>(kTransferBufferSize / 100)) << "one step per 100 bytes";
    EXPECT_TRUE(atFirstStep.shown) << "the progress window stands at the save's first step";
    char title[kTextSize] = "";
    GetWindowText(dialog, title, kTextSize);
    EXPECT_EQ(atFirstStep.caption, Wide(title)) << "the main dialog's title";
    EXPECT_FALSE(atFirstStep.controlEnabled) << "Rezygnacja is disabled while the save runs";
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(pictured || !screen::PicturesAsked());
    EXPECT_FALSE(screen::FindDialogWith(kIdProgressCancel).shown) << "gone after the save";
    EXPECT_FALSE(screen::WaitCursorShown());

    DestroyWindow(dialog);
    FinishProgram(true);
    win32::Uninstall();
    ui::ResetForTests();
}

} // namespace
