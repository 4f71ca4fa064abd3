// What the screen shows of this program's own real dialogs, for the Windows
// tests that run the program in their own process. Plain types only: the
// window model's names are the system's own, so <windows.h> stays in the .cpp.
#pragma once

#include <string>

namespace nuv::testing::screen {

struct DialogOnScreen {
    bool shown = false; // a visible dialog of this process holds the control
    std::wstring caption;
    bool controlEnabled = false;
};

// The visible dialog of this process that has a control with this id.
DialogOnScreen FindDialogWith(int controlId);
// The pointer is the system's wait cursor.
bool WaitCursorShown();
// True when the script that runs the test asks for pictures (NUV_SCREENSHOT_DIR).
bool PicturesAsked();
// The dialog that has the control, as the screen shows it, into
// NUV_SCREENSHOT_DIR\name.png: the script that sees the display answers the
// dialog's place in name.rect with the picture. False when none was taken.
bool PictureDialogWith(int controlId, const char* name);

} // namespace nuv::testing::screen
