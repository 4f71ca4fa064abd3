// The window model behind platform/ui, as renderers and tests see it: every
// window's and control's current state, its display list, the recorded effects,
// the observer a renderer implements and the user actions a renderer injects.
// Program logic does not include this header; it uses platform/ui/ui.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/ui.h"

namespace nuv::ui {

// ---- Display lists ------------------------------------------------------------------
enum class DrawKind : uint8_t {
    Text,     // TextOut: text at `from`, with align and bkMode
    Line,     // LineTo: from -> to with the pen's colour and width
    Fill,     // FillRect: rect with the brush's colour
    TextRect, // DrawText: text in rect with format
};

struct DrawItem {
    DrawKind kind = DrawKind::Text;
    POINT from{};
    POINT to{};
    RECT rect{};
    COLORREF colour = 0; // text colour, pen colour or brush colour
    COLORREF bkColour = 0;
    int penWidth = 0;
    std::string text;
    UINT align = TA_LEFT | TA_TOP;
    int bkMode = OPAQUE;
    UINT format = 0; // DrawText format
    HFONT font = 0;
    bool clipped = false;
    RECT clip{}; // valid when clipped
};

// ---- Windows ------------------------------------------------------------------------
enum class WindowKind : uint8_t {
    Plain,   // CreateWindow of a registered class
    Dialog,  // built from a template
    Control, // a control of a dialog
};

struct WindowState {
    HWND handle{};
    WindowKind kind = WindowKind::Plain;
    HWND parent{}; // a control's dialog; a window's owner
    std::string className;
    std::string text; // caption or control text
    uint32_t style = 0;
    bool visible = false;
    bool enabled = true;
    RECT rect{}; // screen coordinates, pixels

    // Dialogs.
    const DialogTemplate* dialogTemplate = nullptr;
    std::vector<HWND> controls; // template order
    bool modal = false;
    HFONT font = 0;

    // Controls.
    int id = -1;
    ControlKind controlKind = ControlKind::Static;
    const ControlTemplate* controlTemplate = nullptr;
    UINT check = 0;
    std::vector<std::string> rows; // list box rows
    int selection = -1;            // list box selection, -1 none
    int scrollMin = 0, scrollMax = 100, scrollPos = 0;

    std::vector<DrawItem> drawing; // what device contexts drew into it since the last clear
    bool needsPaint = false;
};

// nullptr when the window does not exist (any more).
const WindowState* FindWindowState(HWND window);
// Every live top-level window (plain windows and dialogs), oldest first.
std::vector<HWND> TopLevelWindows();
// The newest live dialog built from that template; none if there is none.
HWND FindDialog(TemplateRef ref);
// The window at the top of the Z order among the visible ones; none if none.
HWND TopWindow();

// ---- Recorded effects ---------------------------------------------------------------
struct MessageBoxRecord {
    HWND owner{};
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = IDOK;
};

struct Effects {
    int beeps = 0;
    UINT lastBeep = 0;
    HCURSOR cursor = IDC_ARROW;
    std::vector<MessageBoxRecord> messageBoxes;
    std::vector<std::string> commands;                  // WinExec commands as given
    std::vector<std::vector<std::string>> commandWords; // ... as started (mapped words)
    int pendingEscapes = 0; // ESC presses not yet seen by GetAsyncKeyState
};
const Effects& RecordedEffects();
// A program that runs without end (the station) forgets what has been recorded
// after each reception, so that nothing grows.
void ForgetRecordedEffects();

// Tests: WinExec records but starts nothing when off.
void SetWinExecStartsPrograms(bool start);

// ---- The renderer -------------------------------------------------------------------
enum class Change : uint8_t {
    Created,
    Destroyed,
    Text,
    Enabled,
    Checked,
    List,
    Scroll,
    Drawing, // the display list grew or was cleared
    Visible,
    Position,
    Focus,
    Order,  // brought to the top
    Cursor, // window none
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    // The model has changed already; the renderer shows it when it likes.
    virtual void changed(HWND window, Change what) = 0;
    // A box the user answers; the answer is recorded.
    virtual int messageBox(const MessageBoxRecord& box) = 0;
    virtual bool chooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) = 0;
    // Closes the open message boxes (EndMessageBoxes). The headless renderer's
    // boxes answer at once; the native Windows boxes are left to the user.
    virtual void endMessageBoxes() {}
    // Bring the control to the screen now (no loop runs meanwhile).
    virtual void repaintNow(HWND control) = 0;
    // The loop is about to wait for lack of messages: a chance to act (tests).
    // True when something was done, so the loop looks at the queue again.
    virtual bool idle() { return false; }
    // Lets the user's pending input arrive, without waiting. A loop's turn calls it
    // with act true: what the user did may act now. The yield test (PeekMessage) and
    // GetAsyncKeyState call it with act false: actions wait for the next turn that
    // acts. True when actions wait, so the yield test answers "a message is waiting".
    virtual bool pollInput(bool act) {
        (void)act;
        return false;
    }
    // GetAsyncKeyState's look at the input: a loop owns the thread and reads only
    // the ESC key. A press of ESC counts, and so does a dialog's close box; what
    // else the user does meanwhile is discarded, as a program that is busy ignores
    // it, so that nothing acts on it after the loop.
    virtual void pollKeysOnly() { pollInput(false); }
    // The loop has nothing to do. A renderer with an event loop of its own waits in
    // it, up to timeoutMs (-1: without limit), for user input, the reactor's
    // descriptor (events::PollFd()) and timers, and answers true; false: the loop
    // waits on the reactor itself.
    virtual bool wait(int timeoutMs) {
        (void)timeoutMs;
        return false;
    }
};

// A renderer that follows a line rewritten for every byte at most once a frame
// asks not to be told of each rewrite: until ResumeTextChanges, a new text of
// the window that has the given length changes the model without a
// Change::Text. Other lengths are told as always. Gone with the window.
void QuietTextChanges(HWND window, size_t length);
void ResumeTextChanges(HWND window);

// One renderer at a time; nullptr: none (message boxes answer IDOK, the chooser cancels).
void SetRenderer(Renderer* renderer);
Renderer* CurrentRenderer();

// ---- User actions -------------------------------------------------------------------
// What the renderer calls when the user acts; they become the dialog manager's
// messages, sent at once. Each answers false (and does nothing) when the control or
// its dialog is disabled, hidden or gone, or the action means nothing for its kind.
bool UserClick(HWND control);             // buttons and check boxes
bool UserSelect(HWND list, int row);      // sets the selection, LBN_SELCHANGE
bool UserDoubleClick(HWND list, int row); // LBN_DBLCLK
bool UserEscape(HWND dialog);             // IDCANCEL
bool UserEnter(HWND dialog);              // the default push button's id
// The size of the screen the renderer shows the dialogs on, so that centring and
// the full-screen metrics are the real screen's; 0, 0 goes back to the model's.
void SetScreenSize(int width, int height);
// The widths of a dialog's frame as the renderer draws it (left, top with the
// caption, right, bottom), so that the dialog's rectangle is its frame on the
// screen and its client area what the screen shows inside.
void SetDialogFrame(HWND dialog, RECT widths);
// A modeless dialog opens beside the dialog that owns it, not where its
// template puts it (the calibration and DTR windows over the main dialog's
// status line): right of it, else left, else below or above, as the screen
// allows. A dialog that centres itself when it starts (the progress window)
// still does.
void PlaceBesideOwner(HWND dialog);

// Enter in an edit field applies what was typed: EN_KILLFOCUS, as leaving the
// field does, and the focus stays (the dialog does not end on it).
bool UserEnterInField(HWND edit);
bool UserCloseBox(HWND dialog);                  // WM_CLOSE -> IDCANCEL
bool UserType(HWND edit, std::string_view text); // focus to the field, replace its text
bool UserFocus(HWND control); // moves the focus; EN_KILLFOCUS to the edit it leaves
bool UserScroll(HWND scrollBar, WPARAM code, int pos); // WM_HSCROLL to the dialog
void UserPressAsyncEscape();                           // for GetAsyncKeyState(VK_ESCAPE)
// A letter with modifier keys (KEY_CTRL...): the dialog's shortcut command, if it has one.
bool UserShortcut(HWND dialog, char letter, uint8_t modifiers);
// The dialog was uncovered: every control's display list is cleared and the
// dialog painted again (WM_PAINT).
void UserUncover(HWND dialog);

// Destroys every window, clears the queue, the templates stay; clears the records,
// hooks and the yield probe (tests).
void ResetForTests();

} // namespace nuv::ui
