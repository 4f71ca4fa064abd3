// Windows, dialogs, controls, the message queue and drawing, in the shape the
// program's logic expects: dialog procedures reacting to messages, PostMessage and
// SendMessage, SetDlgItemText, GetDC + TextOut. Toolkit-neutral: a renderer
// (platform/headless, platform/qt) shows the model and feeds user actions back.
//
// Everything runs on one thread. Texts are code page 1250 byte strings. Handles
// are small numbers that are never reused within a run, so asking about a
// destroyed window is safe and answers "no such window".
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/types.h"
#include "platform/ui/dialog_template.h"

namespace nuv {

// ---- Basic types ----------------------------------------------------------------
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using ATOM = uint16_t;
using COLORREF = uint32_t;

struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend constexpr bool operator==(const RECT&, const RECT&) = default;
};
struct POINT {
    int32_t x = 0, y = 0;
    friend constexpr bool operator==(const POINT&, const POINT&) = default;
};

struct MSG {
    HWND hwnd{};
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A device context: a typed number like HWND, 0 is none.
struct HDC {
    uint32_t id = 0;
    constexpr explicit operator bool() const { return id != 0; }
    friend constexpr bool operator==(HDC, HDC) = default;
};

// Drawing objects (fonts, pens, brushes, regions) share one number space, so a
// WM_GETFONT answer (an LRESULT) is a font handle as it stands. 0 is none.
using HGDIOBJ = LRESULT;
using HFONT = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HRGN = HGDIOBJ;
using HCURSOR = int32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) {
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t GetGValue(COLORREF c) {
    return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(COLORREF c) {
    return static_cast<uint8_t>((c >> 16) & 0xFF);
}

// ---- Constants ------------------------------------------------------------------
// Messages beyond platform/types.h.
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;

// Command ids of the dialog manager.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Notification codes (high word of WM_COMMAND's lParam).
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t LBN_SELCHANGE = 1;
inline constexpr uint16_t LBN_DBLCLK = 2;
inline constexpr uint16_t EN_SETFOCUS = 0x0100;
inline constexpr uint16_t EN_KILLFOCUS = 0x0200;
inline constexpr uint16_t EN_CHANGE = 0x0300;

// List box messages and answers.
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_RESETCONTENT = 0x0181;
inline constexpr UINT LB_SETCURSEL = 0x0182;
inline constexpr UINT LB_GETCURSEL = 0x0183;
inline constexpr UINT LB_GETTEXT = 0x0184;
inline constexpr UINT LB_GETTEXTLEN = 0x0185;
inline constexpr UINT LB_GETCOUNT = 0x0186;
inline constexpr LRESULT LB_ERR = -1;

// Scroll codes (wParam of WM_HSCROLL) and the scroll bar kind.
inline constexpr WPARAM SB_LINEUP = 0;
inline constexpr WPARAM SB_LINEDOWN = 1;
inline constexpr WPARAM SB_PAGEUP = 2;
inline constexpr WPARAM SB_PAGEDOWN = 3;
inline constexpr WPARAM SB_THUMBPOSITION = 4;
inline constexpr WPARAM SB_THUMBTRACK = 5;
inline constexpr WPARAM SB_TOP = 6;
inline constexpr WPARAM SB_BOTTOM = 7;
inline constexpr WPARAM SB_ENDSCROLL = 8;
inline constexpr int SB_CTL = 2; // the window is itself a scroll bar control

// Window styles (ours).
inline constexpr uint32_t WS_OVERLAPPED = 0x0000;
inline constexpr uint32_t WS_POPUP = 0x0001;
inline constexpr uint32_t WS_CHILD = 0x0002;
inline constexpr uint32_t WS_VISIBLE = 0x0004;
inline constexpr uint32_t WS_DISABLED = 0x0008;
inline constexpr uint32_t WS_CAPTION = 0x0010;
inline constexpr uint32_t WS_SYSMENU = 0x0020;
inline constexpr uint32_t WS_THICKFRAME = 0x0040;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x0080;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x0100;
inline constexpr uint32_t WS_BORDER = 0x0200;

// ShowWindow and WinExec show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

// GetSystemMetrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;

// PeekMessage flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// MessageBox styles and answers; MessageBeep types.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Cursors.
inline constexpr HCURSOR IDC_ARROW = 32512;
inline constexpr HCURSOR IDC_WAIT = 32514;

// Keys.
inline constexpr int VK_ESCAPE = 0x1B;

// Text alignment, background modes, DrawText formats, pens, stock objects.
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr int PS_SOLID = 0;
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int BLACK_BRUSH = 4;

// ---- Window classes and windows ---------------------------------------------------
// Registers a window class; 0 when the name is taken already (the first stays).
ATOM RegisterClass(const char* className, WNDPROC proc);
// A window of a registered class; none when the class is unknown. Not shown
// unless style has WS_VISIBLE. parent: the owner (none for a top-level window).
HWND CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int cx,
                  int cy, HWND parent);
// Sends WM_DESTROY at once, destroys the owned windows and controls too. Messages
// still queued for it are dropped at dispatch. FALSE when there is no such window.
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND window);
HWND GetParent(HWND window); // a control's dialog, a window's owner
BOOL ShowWindow(HWND window, int show);
BOOL IsWindowVisible(HWND window);
BOOL BringWindowToTop(HWND window);
HWND GetDesktopWindow();
int GetSystemMetrics(int index);

// ---- Dialogs ------------------------------------------------------------------------
// Modeless: builds the dialog from the template, sends WM_INITDIALOG with param;
// when the procedure answers TRUE the focus goes to the first tab-stop control.
// None when the template is unknown.
HWND CreateDialogParam(TemplateRef ref, HWND owner, DLGPROC proc, LPARAM param);
inline HWND CreateDialog(TemplateRef ref, HWND owner, DLGPROC proc) {
    return CreateDialogParam(ref, owner, proc, 0);
}
// Modal: shows the dialog, disables the owner and dispatches the queue until
// EndDialog; the owner is enabled again after. Answers EndDialog's result, -1
// when the dialog could not be made.
int DialogBoxParam(TemplateRef ref, HWND owner, DLGPROC proc, LPARAM param);
inline int DialogBox(TemplateRef ref, HWND owner, DLGPROC proc) {
    return DialogBoxParam(ref, owner, proc, 0);
}
// Ends a modal dialog (its run returns result) or destroys a modeless one.
BOOL EndDialog(HWND dialog, int result);

// Dialog units to pixels with the dialog font's base units.
RECT MapDialogRect(HWND dialog, RECT dialogUnits);

// ---- Controls ---------------------------------------------------------------------
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);

// Text of a window (a dialog's caption, a control's text). Get* copy at most
// size - 1 bytes and terminate; answer the length copied.
BOOL SetWindowText(HWND window, const char* text);
// SetWindowText for a terminated text whose length the caller knows already
// (length == strlen(text)): a line rewritten for every byte is not measured again.
BOOL SetWindowTextOfLength(HWND window, const char* text, size_t length);
int GetWindowText(HWND window, char* buffer, int size);
int GetWindowTextLength(HWND window);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The number in the control's text; *ok (if given) tells whether it was one.
// A text that is no number gives 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned);

BOOL EnableWindow(HWND window, BOOL enable); // answers whether it was disabled before
BOOL IsWindowEnabled(HWND window);
HWND SetFocus(HWND window); // answers the window that had the focus
HWND GetFocus();

BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

// Scroll bar controls (bar = SB_CTL).
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw); // answers the old position
int GetScrollPos(HWND window, int bar);
void SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
void GetScrollRange(HWND window, int bar, int* minPos, int* maxPos);

BOOL GetWindowRect(HWND window, RECT* rect); // screen coordinates
BOOL GetClientRect(HWND window, RECT* rect); // 0,0 to width,height
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// Repaint: InvalidateRect marks the window (a dialog: the dialog and all its
// controls) to be painted and clears the display lists concerned; the paint
// (WM_PAINT to the dialog procedure) happens when the queue is empty, or at once
// with UpdateWindow. rect may be null (all of it).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
// For loops that dispatch nothing: the renderer brings this control to the screen now.
void RepaintNow(HWND control);

// ---- Messages and the queue ---------------------------------------------------------
// Appends to the queue. A message for a window gone by dispatch time is dropped.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// ORs bits into the lParam of a queued message with the same window, message and
// wParam; false when none is queued.
bool MergeIntoQueuedMessage(HWND window, UINT message, WPARAM wParam, LPARAM bits);
// Calls the window's procedure (or the control's built-in behaviour) at once.
// Text-carrying messages take the text (LB_ADDSTRING) or the buffer (LB_GETTEXT)
// as reinterpret_cast<LPARAM>(pointer).
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A plain 0 or any other integer as lParam.
template <std::integral T> LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, T lParam) {
    return SendMessage(window, message, wParam, static_cast<LPARAM>(lParam));
}
inline LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, const char* text) {
    return SendMessage(window, message, wParam, reinterpret_cast<LPARAM>(text));
}
inline LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, char* buffer) {
    return SendMessage(window, message, wParam, reinterpret_cast<LPARAM>(buffer));
}
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
template <std::integral T>
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, T lParam) {
    return SendDlgItemMessage(dialog, id, message, wParam, static_cast<LPARAM>(lParam));
}
inline LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam,
                                  const char* text) {
    return SendDlgItemMessage(dialog, id, message, wParam, reinterpret_cast<LPARAM>(text));
}
inline LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, char* buffer) {
    return SendDlgItemMessage(dialog, id, message, wParam, reinterpret_cast<LPARAM>(buffer));
}

// Looks for a queued message for filter (none: any window) with a code in
// min..max (both 0: any). First lets the renderer and the event sources turn what
// is pending into messages. With no filter and no range it also answers TRUE when
// the yield probe says so. PM_REMOVE takes the message out.
BOOL PeekMessage(MSG* msg, HWND filter, UINT minMessage, UINT maxMessage, UINT flags);
// Waits, without spinning, until a message is queued.
void WaitMessage();
// Removes the next message, waiting for one; FALSE never (there is no WM_QUIT).
BOOL GetMessage(MSG* msg, HWND filter, UINT minMessage, UINT maxMessage);
LRESULT DispatchMessage(const MSG* msg);
// Dispatches what is queued now (paints included) without waiting; answers how many.
int DispatchPending();
// Dispatches and waits until done() or timeoutMs (-1: without limit) has passed.
// Answers done() at the end.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// The yield test's extra answer: true when the port being read is empty and its
// driver has armed a notification for the next byte.
void SetYieldProbe(bool (*probe)());

// ---- Drawing ------------------------------------------------------------------------
// A device context on a window records into that window's display list.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object); // answers the object it replaces
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int which);
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HFONT CreateFont(int height, const char* faceName);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, HRGN region); // 0 removes the clip
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
BOOL TextOut(HDC dc, int x, int y, const char* text, int length);
int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format); // length -1: to the 0
POINT MoveTo(HDC dc, int x, int y); // answers the previous position
BOOL LineTo(HDC dc, int x, int y);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// ---- Effects --------------------------------------------------------------------------
BOOL MessageBeep(UINT type);
HCURSOR LoadCursor(int instance, HCURSOR id);
inline HCURSOR LoadCursor(HCURSOR id) {
    return LoadCursor(0, id);
}
HCURSOR SetCursor(HCURSOR cursor); // answers the previous one
HCURSOR GetCursor();
// Shows a message box; answers the user's choice.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
// Closes the message boxes that are open, as their Cancel (or close box) would:
// the program is ending (a termination signal) and nobody is there to answer.
void EndMessageBoxes();
// Lowest bit set when the key was pressed since the previous call.
int16_t GetAsyncKeyState(int key);

// Starts a program: the command is split into words at spaces (no shell, so % ; |
// stay as they are), DOS names among the words are mapped to host paths, and the
// program runs in the working directory set below. When the program is not
// installed, the desktop's default application opens the file argument (xdg-open).
// Answers above 31 on success, as the caller expects; 2 when nothing could start.
UINT WinExec(const char* command, int show);
void SetWinExecPathMapper(std::function<std::string(std::string_view)> mapper);
void SetWinExecDirectory(std::string directory);

// "Open a file": the renderer asks the user. False when cancelled.
struct ChooseFileRequest {
    HWND owner{};
    std::string title;
    std::string filterName;       // "Bufor Transmisji (*.log)"
    std::string filterPattern;    // "*.log"
    std::string defaultExtension; // "log": added to a name typed without one
    std::string initialPath;
};
bool ChooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath);

} // namespace nuv
