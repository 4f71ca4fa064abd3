// The native side of the Windows renderer: real dialogs built in memory from the
// templates, their controls, GDI painting, message boxes, the Open dialog and the
// thread's own message queue. It knows the model's windows only by their numbers,
// so this header needs neither <windows.h> nor the window model, whose names
// are the same as the system's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace nuv::win32::native {

// A model window's number (HWND::id of platform/ui).
using Handle = uint32_t;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What the user did, as the model's user actions; the renderer decides when they act.
struct UserInput {
    std::function<void(Handle control)> click;
    std::function<void(Handle list, int row)> select;
    std::function<void(Handle list, int row)> doubleClick;
    std::function<void(Handle dialog)> escape;
    std::function<void(Handle dialog)> closeBox;
    std::function<void(Handle edit, std::string text)> type; // code page 1250
    std::function<void(Handle control)> focus;
    std::function<void(Handle bar, unsigned code, int pos)> scroll;
    // A letter with modifier keys (KEY_CTRL...); true when the dialog has that shortcut.
    std::function<bool(Handle dialog, char letter, uint8_t modifiers)> shortcut;
    std::function<void()> escapeKeyDown; // for GetAsyncKeyState, whoever takes the key
    // The system placed the dialog's controls anew (another monitor's scaling).
    std::function<void(Handle dialog)> replaced;
};

// Draws one control's display list; coordinates are the control's client pixels,
// colours COLORREF values, texts code page 1250.
class Painter {
  public:
    virtual ~Painter() = default;
    // Clip to the box until clip(nullptr).
    virtual void clip(const Box* box) = 0;
    virtual void text(int x, int y, std::string_view text, uint32_t colour, uint32_t background,
                      bool opaque, unsigned align) = 0;
    virtual void line(int x1, int y1, int x2, int y2, uint32_t colour, int width) = 0;
    virtual void fill(const Box& box, uint32_t colour) = 0;
    virtual void textInBox(const Box& box, std::string_view text, uint32_t colour,
                           uint32_t background, bool opaque, unsigned format) = 0;
};
using PaintList = std::function<void(Handle control, Painter& painter)>;

// What a control shows.
struct ControlLook {
    Handle handle = 0;
    ControlKind kind = ControlKind::Static;
    std::string_view text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    const std::vector<std::string>* rows = nullptr; // list boxes
    int selection = -1;
    int scrollMin = 0, scrollMax = 0, scrollPos = 0;
    bool redraw = false; // its display list changed
    // A static's text is the one its display list draws (an error drawn in
    // colour): the window carries it for whoever reads the window's text
    // (screen readers, test robots), and the paint leaves it to the list.
    bool textDrawn = false;
};

struct DialogLook {
    Handle handle = 0;
    std::string_view caption;
    bool visible = false;
    bool enabled = true;
    int left = 0, top = 0; // screen pixels
    bool raise = false;
};

// Once, before anything else.
void Start(UserInput input, PaintList paint);

// A real dialog for the model's dialog, hidden until shown; controls in template
// order with the template's ids. False when the system refused it.
bool BuildDialog(Handle dialog, Handle owner, const DialogTemplate& t,
                 const std::vector<Handle>& controls);
void DestroyDialog(Handle dialog);
// Where the system placed a control, in its dialog's client pixels.
Box ControlBox(Handle control);
// A dialog's frame on the screen, in screen pixels; the widths of the frame
// around its client area (left, top with the caption, right, bottom).
Box WindowBox(Handle dialog);
Box FrameWidths(Handle dialog);
// The work area (the screen less the task bar) of the monitor the dialog is on;
// of the primary monitor for 0 or a dialog that has no window.
Box WorkArea(Handle dialog);
void ShowDialog(const DialogLook& look);
void ShowControl(const ControlLook& look);
void FocusControl(Handle control);
// Paints the control now (loops that dispatch nothing).
void PaintNow(Handle control);
// Paints what of the dialog waits for a paint, now.
void UpdateNow(Handle dialog);
void SetWaitCursor(bool wait);
// True while the thread handles a message sent by another thread or process (a
// test's BM_CLICK): the sender waits, so the action must wait for the next turn.
bool FromAnotherThread();
// The model dialog that is the active window; 0 when none of ours is.
Handle ActiveDialog();

// The system's message box; owner 0: the active dialog. Styles and answers are
// the system's numbers (MB_*, ID*).
int ShowMessageBox(Handle owner, std::string_view text, std::string_view caption, unsigned type);

struct OpenRequest {
    Handle owner = 0;
    std::string title, filterName, filterPattern, defaultExtension;
    std::string initialPath, initialDirectory; // code page 1250
};
bool ChooseFile(const OpenRequest& request, std::string& chosenPath);

// Dispatches what the thread's queue holds: user input reaches the dialogs and
// becomes UserInput calls.
void DispatchQueue();
// The look into the queue without removing anything but an ESC key press (which
// is reported as escapeKeyDown and escape at once): true when input waits.
bool InputWaits();

} // namespace nuv::win32::native
