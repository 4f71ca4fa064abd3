/*
 * Presses Ctrl+Shift+D in the main dialog of the headless program, once while idle with no port to
 * open, where the line settings are prepared before the connection fails, and once during a
 * simulated reception, which must go on undisturbed.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop_fixture.h"
#include "platform/fs/settings.h"

using namespace nuv;
using nuv::testing::DesktopTest;

namespace {

class DtrShortcut : public DesktopTest {};

} // namespace

TEST_F(DtrShortcut, CtrlShiftDStartsTheDtrModeWithItsOwnLineSettings) {
    EXPECT_FALSE(headless::pressShortcut(dialog_, 'D', KEY_CTRL)) << "Ctrl+D alone is nothing";
    ASSERT_TRUE(headless::pressShortcut(dialog_, 'd', KEY_CTRL | KEY_SHIFT));
    DispatchPending();
    // No port opens here: the mode draws the error and leaves everything idle.
    EXPECT_EQ(statusText(), "Connect error!");
    EXPECT_EQ(commLink.status, 5);
    EXPECT_TRUE(headless::enabled(dialog_, kIdTypeList));
    char speed[32];
    // The default is empty, so a key that was never written fails the comparison below.
    GetPrivateProfileString("Communication", "DTR2 COM Speed", "", speed, sizeof speed,
                            commLink.iniPath);
    EXPECT_STREQ(speed, "9600.000000") << "the speed was prepared for the DTR mode";
    EXPECT_STREQ(commLink.lineSettings, ":9600,n,8,1");
}

TEST_F(DtrShortcut, DoesNothingWhileAReceptionRuns) {
    setPort(1, "sim:kv318-text?tests=20");
    headless::select(dialog_, kIdTypeList, 0);
    DispatchPending();
    ASSERT_EQ(commLink.status, 11);
    headless::pressShortcut(dialog_, 'D', KEY_CTRL | KEY_SHIFT);
    DispatchPending();
    EXPECT_EQ(commLink.status, 11) << "the running reception goes on";
    EXPECT_STREQ(commLink.lineSettings, ":9600,n,8,1");
    // Ends the reception started above, so that it is no longer running when TearDown resets the
    // ports.
    headless::click(dialog_, kIdBreak);
    DispatchPending();
}
