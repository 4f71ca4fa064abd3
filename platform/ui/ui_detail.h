// Internals shared by the files of platform/ui: the mutable window table, the
// queue's paint bookkeeping and the notifications to the renderer.
#pragma once

#include <map>
#include <string>

#include "platform/ui/model.h"
#include "platform/ui/ui.h"

namespace nuv::ui::detail {

struct Window : WindowState {
    WNDPROC proc = nullptr;    // plain windows
    DLGPROC dlgProc = nullptr; // dialogs
    bool ended = false;        // EndDialog was called
    int result = 0;
    bool destroying = false;
    uint64_t z = 0; // higher is nearer the top
    RECT frame{};   // a dialog's frame and caption: left, top, right and bottom widths
    // A text of this length is set without telling the renderer (QuietTextChanges).
    size_t quietTextLength = kNotQuiet;
    static constexpr size_t kNotQuiet = static_cast<size_t>(-1);
};

// Screen and dialog geometry of the headless model.
inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;
inline constexpr int kBaseUnitX = 6; // MS Sans Serif 8
inline constexpr int kBaseUnitY = 13;
inline constexpr int kFrame = 3;    // dialog frame, each side
inline constexpr int kCaption = 18; // caption bar

// Handle 1 is the desktop.
inline constexpr uint32_t kDesktopId = 1;

Window* Find(HWND window);
// A new entry of the table with the next handle, on top of the others.
Window& NewWindow(WindowKind kind);
// Live windows by handle (creation order).
std::map<uint32_t, Window>& Table();
void Notify(HWND window, Change what);

// Clears a window's display list (and tells the renderer when it held something).
void ClearDrawing(Window& w);
// A display list item drawn into window.
void AppendDrawing(HWND window, DrawItem item);

// The first visible window waiting for WM_PAINT, none when none waits.
HWND NextPaint();
// Sends WM_PAINT to the window now and marks it painted.
void Paint(HWND window);

// Drops every queued message (reset).
void ClearQueue();
void ResetDrawingObjects();
void ResetEffects();

// The dialog manager's procedure of dialogs (the dialog procedure first, then defaults).
LRESULT DialogManagerProc(Window& dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Built-in behaviour of controls (list boxes, fonts).
LRESULT ControlProc(Window& control, UINT message, WPARAM wParam, LPARAM lParam);
// Where the client area of a window starts on the screen.
POINT ClientOrigin(const Window& w);
// The lParam of a control's notification: its handle and the code.
LPARAM NotifyParam(HWND control, uint16_t code);
// Sends the dialog manager's WM_COMMAND for a control to its dialog.
void NotifyParent(const Window& control, uint16_t code);
// Forgets the control GetDlgItem answered last (reset).
void ForgetDlgItem();
void ResetWindows();

bool Intersects(const RECT& a, const RECT& b);

} // namespace nuv::ui::detail
