// Real dialogs for the model's dialogs, made with CreateDialogIndirectParam from
// the program's template written in memory (native_template.cpp). What the user
// does to them goes to the renderer as UserInput; the model decides.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/text/wide.h"
#include "platform/win32/native.h"
#include "platform/win32/native_detail.h"

namespace nuv::win32::native {

namespace {

// Posted to a dialog whose model window is gone: it goes once its own message
// handling (the click that ended it) has returned.
constexpr UINT kDestroyLater = WM_APP + 1;
// Posted when the dialog moved to a monitor of another scaling: the dialog
// manager has placed the controls anew by then.
constexpr UINT kReplaced = WM_APP + 2;

// What is kept for each control of a built dialog. BuildDialog fills it from the template,
// DestroyDialog drops it, and the window itself goes with its dialog.
struct Control {
    ::HWND hwnd = nullptr;
    Handle dialog = 0;
    ControlKind kind = ControlKind::Static;
    // The template's style, not the window's own: PaintStatic lays out the text and border by it.
    uint32_t style = 0;
    // Code page 1250, compared with the model's rows so that an unchanged list is not refilled.
    std::vector<std::string> rows; // as shown
    bool textDrawn = false;
};

// The maps are filled together in BuildDialog and emptied together in DestroyDialog. A window
// missing from byWindow has no model any more, and what it still reports is dropped.
struct State {
    UserInput input;
    PaintList paint;
    std::map<Handle, ::HWND> dialogs;
    std::map<Handle, Control> controls;
    std::map<::HWND, Handle> byWindow; // dialogs and controls
    // The place the model last asked for, which need not be where the window is now; ShowDialog
    // compares with it.
    std::map<Handle, POINT> placedAt;
    ::HWND lastFocus = nullptr;
    // While it is set, edit changes and focus moves are the renderer's own doing and are not
    // reported as the user's.
    bool showing = false; // the renderer is setting what the user sees
    bool waitCursor = false;
};

// One state for the whole process, made on first use. Nothing here locks it, so calls belong on
// the thread that owns the dialogs.
State& state() {
    static State s;
    return s;
}

// 0 stands for "not ours", also for a null window, so no model window may have the number 0.
Handle handleOf(::HWND hwnd) {
    auto it = state().byWindow.find(hwnd);
    return it == state().byWindow.end() ? 0 : it->second;
}

// The window is compared again because handleOf answers 0 for a stranger and the number of a
// dialog for a dialog; neither may pass for a control. The pointer lasts until DestroyDialog
// erases the entry.
const Control* controlOf(::HWND hwnd) {
    auto it = state().controls.find(handleOf(hwnd));
    return it == state().controls.end() || it->second.hwnd != hwnd ? nullptr : &it->second;
}

::HWND windowOf(Handle handle) {
    if (auto d = state().dialogs.find(handle); d != state().dialogs.end())
        return d->second;
    if (auto c = state().controls.find(handle); c != state().controls.end())
        return c->second.hwnd;
    return nullptr;
}

// The model dialog a native window belongs to (itself or its dialog), 0 if none.
Handle dialogOf(::HWND hwnd) {
    ::HWND root = hwnd != nullptr ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    Handle h = handleOf(root);
    return state().dialogs.count(h) != 0 ? h : 0;
}

// The length asked for leaves out the terminator, hence one more place in the buffer. The text is
// then cut to what was really copied, and is empty when the call fails.
std::wstring windowText(::HWND hwnd) {
    int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// ---- What the user does -------------------------------------------------------------

void onCommand(::HWND dialog, WORD id, WORD code, ::HWND from) {
    const State& s = state();
    const Control* c = controlOf(from);
    // A command from a window that is not registered ends here. This also drops what controls send
    // while CreateDialogIndirectParamW is still running, since BuildDialog registers them only
    // afterwards.
    if (c == nullptr) {
        // The dialog manager's own commands (no control of ours sent them).
        if (id == IDCANCEL && code == BN_CLICKED)
            s.input.escape(handleOf(dialog));
        return;
    }
    // Taken before any callback runs: a callback may end the dialog, and then the control's entry
    // is gone.
    Handle h = handleOf(from);
    switch (c->kind) {
    case ControlKind::ListBox:
        if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
            // The notification does not carry the row, so the list is asked; it answers a negative
            // number when no row is selected, and then there is nothing to report.
            int row = static_cast<int>(SendMessageW(from, LB_GETCURSEL, 0, 0));
            if (row < 0)
                break;
            if (code == LBN_SELCHANGE)
                s.input.select(h, row);
            else
                s.input.doubleClick(h, row);
        }
        break;
    case ControlKind::Edit:
        // SetWindowTextW in ShowControl can raise EN_CHANGE too. Without the check the model's own
        // text would come back to it as typing.
        if (code == EN_CHANGE && !s.showing)
            s.input.type(h, Narrow(windowText(from)));
        break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::AutoCheckBox:
    case ControlKind::CheckBox:
        if (code == BN_CLICKED)
            s.input.click(h);
        break;
    default:
        break;
    }
}

void onScroll(WPARAM wParam, ::HWND bar) {
    const Control* c = controlOf(bar);
    if (c == nullptr || c->kind != ControlKind::HScrollBar)
        return;
    unsigned code = LOWORD(wParam);
    int pos = 0;
    // Only these two codes carry a position; for line and page steps the renderer gets 0 and must
    // go by the code. The message has just 16 bits for it: 70000 would arrive as 4464.
    // GetScrollInfo has the full number, but only during a real drag, when the bar holds the mouse
    // capture.
    if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
        SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        // A drag of the thumb has its 32-bit place; a sent message its 16-bit one.
        pos = GetScrollInfo(bar, SB_CTL, &info) && GetCapture() == bar
                  ? info.nTrackPos
                  : static_cast<short>(HIWORD(wParam));
    }
    state().input.scroll(handleOf(bar), code, pos);
}

// System cursors are shared, so the handles are not destroyed.
HCURSOR systemCursor(bool wait) {
    return LoadCursorW(nullptr, wait ? MAKEINTRESOURCEW(32514) : MAKEINTRESOURCEW(32512));
}

// The nearest whole number of rows of the dialog's font: the template's height
// was made for the rows of another font, and a row cut at the bottom is one the
// user cannot read.
void fitWholeRows(::HWND list) {
    // With rows of 16 pixels and a client height of 70, (70 + 8) / 16 gives 4 rows. If the outer
    // height is 74, the border takes 4, and the new height is 74 + 64 - 70 = 68. At least one row
    // is kept however low the list is.
    int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    RECT outer{};
    RECT client{};
    if (row <= 0 || !GetWindowRect(list, &outer) || !GetClientRect(list, &client))
        return;
    int rows = std::max(1, (static_cast<int>(client.bottom) + row / 2) / row);
    int height = (outer.bottom - outer.top) + rows * row - client.bottom;
    SetWindowPos(list, nullptr, 0, 0, outer.right - outer.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A dialog procedure's return value only says whether it handled the message. The result for the
// sender has to be stored in the window first.
INT_PTR answer(::HWND dialog, LRESULT result) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

// TRUE means handled, FALSE leaves the message to the dialog manager. The window is looked up anew
// for each message, so a dialog already forgotten by DestroyDialog raises no more user input while
// it waits for kDestroyLater.
INT_PTR CALLBACK dialogProc(::HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return FALSE; // the model decides where the focus goes
    case WM_COMMAND:
        onCommand(dialog, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<::HWND>(lParam));
        return TRUE;
    case WM_HSCROLL:
        onScroll(wParam, reinterpret_cast<::HWND>(lParam));
        return TRUE;
    case WM_CLOSE:
        // The close box asks the model; the model may close the dialog, or not.
        if (Handle h = handleOf(dialog))
            state().input.closeBox(h);
        return TRUE;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // PaintStatic gets the text only when the display list does not draw it, or it would
        // appear twice.
        if (const Control* c = controlOf(item->hwndItem))
            PaintStatic(*item, c->style, !c->textDrawn, handleOf(item->hwndItem), state().paint);
        return TRUE;
    }
    case WM_SETCURSOR:
        // Children pass WM_SETCURSOR to their dialog first. The TRUE result stops them from
        // putting their own cursor, such as an edit's caret shape, over the wait cursor.
        if (state().waitCursor) {
            SetCursor(systemCursor(true));
            return answer(dialog, TRUE);
        }
        return FALSE;
    case kDestroyLater:
        DestroyWindow(dialog);
        return TRUE;
    case WM_DPICHANGED:
        PostMessageW(dialog, kReplaced, 0, 0);
        return FALSE; // the dialog manager scales the dialog and its controls
    case kReplaced:
        if (Handle h = handleOf(dialog)) {
            // The lists are fitted before the renderer hears of it, so that the boxes it then
            // reads with ControlBox are the final ones.
            for (const auto& [handle, c] : state().controls)
                if (c.dialog == h && c.kind == ControlKind::ListBox)
                    fitWholeRows(c.hwnd);
            state().input.replaced(h);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

void forget(::HWND hwnd) {
    state().byWindow.erase(hwnd);
}

// The focus moved by the user's doing (a click, Tab, a sent WM_NEXTDLGCTL).
void noticeFocus() {
    State& s = state();
    ::HWND now = GetFocus();
    // Focus is noticed by comparing after each message, not by a notification. A window that is
    // not ours counts as well, so a control is reported again when the focus comes back to it from
    // elsewhere.
    if (now == s.lastFocus)
        return;
    s.lastFocus = now;
    if (const Control* c = controlOf(now); c != nullptr && !s.showing)
        s.input.focus(handleOf(now));
}

// The high bit means the key is down. GetKeyState tells the state as of the message being handled,
// which fits a key that waited in the queue.
bool modifierDown(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

// Keys the dialogs do not take themselves: ESC (also for GetAsyncKeyState) and
// the dialogs' Ctrl shortcuts. True when the key was taken.
bool takeKey(const MSG& m) {
    if (m.message != WM_KEYDOWN)
        return false;
    const State& s = state();
    Handle dialog = dialogOf(m.hwnd);
    // ESC is taken even when no dialog of ours has it. Since it never gets to IsDialogMessageW,
    // the dialog manager does not add an IDCANCEL of its own and the model hears of one escape.
    if (m.wParam == VK_ESCAPE) {
        s.input.escapeKeyDown();
        if (dialog != 0)
            s.input.escape(dialog);
        return true;
    }
    // For letters the virtual key code is the capital letter, whatever Shift does. Without Ctrl
    // the key is plain typing.
    if (dialog == 0 || m.wParam < 'A' || m.wParam > 'Z' || !modifierDown(VK_CONTROL))
        return false;
    uint8_t modifiers = KEY_CTRL;
    if (modifierDown(VK_SHIFT))
        modifiers |= KEY_SHIFT;
    if (modifierDown(VK_MENU))
        modifiers |= KEY_ALT;
    // AltGr arrives as Ctrl with Alt. When the dialog has no such shortcut the answer is false,
    // and the key goes on to become an accented letter.
    return s.input.shortcut(dialog, static_cast<char>(m.wParam), modifiers);
}

} // namespace

// ---- Public ------------------------------------------------------------------------------

void Start(UserInput input, PaintList paint) {
    // The callbacks are called without a check, so every member of input must be set.
    State& s = state();
    s.input = std::move(input);
    s.paint = std::move(paint);
    // The controls in the look the manifest asks for (common controls 6).
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

bool BuildDialog(Handle dialog, Handle owner, const DialogTemplate& t,
                 const std::vector<Handle>& controls) {
    // Needed only during the call below; the system does not keep the template.
    std::vector<WORD> words = DialogTemplateInMemory(t);
    ::HWND ownerWindow = GetAncestor(windowOf(owner), GA_ROOT);
    ::HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<const DLGTEMPLATE*>(words.data()),
                                             ownerWindow, dialogProc, 0);
    if (hwnd == nullptr)
        return false;
    // Recorded only after the system made the dialog, so a refusal leaves no trace in the maps.
    State& s = state();
    s.dialogs[dialog] = hwnd;
    s.byWindow[hwnd] = dialog;
    // The dialog manager makes the children in template order.
    ::HWND child = GetWindow(hwnd, GW_CHILD);
    // Numbers, template entries and child windows are paired by position; the loop ends with the
    // shortest of the three.
    for (size_t i = 0; i < controls.size() && i < t.controls.size() && child != nullptr; ++i) {
        s.controls[controls[i]] =
            Control{child, dialog, t.controls[i].kind, t.controls[i].style, {}};
        s.byWindow[child] = controls[i];
        if (t.controls[i].kind == ControlKind::ListBox)
            fitWholeRows(child);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    return true;
}

void DestroyDialog(Handle dialog) {
    State& s = state();
    auto it = s.dialogs.find(dialog);
    if (it == s.dialogs.end())
        return;
    ::HWND hwnd = it->second;
    // The maps are cleared before the window is hidden: hiding moves focus and activation, and the
    // messages this raises must find no model window. The window is destroyed by a posted message
    // because this call may come from inside its own click handler.
    for (auto c = s.controls.begin(); c != s.controls.end();) {
        if (c->second.dialog == dialog) {
            forget(c->second.hwnd);
            c = s.controls.erase(c);
        } else {
            ++c;
        }
    }
    forget(hwnd);
    s.dialogs.erase(it);
    s.placedAt.erase(dialog);
    ShowWindow(hwnd, SW_HIDE);
    PostMessageW(hwnd, kDestroyLater, 0, 0);
}

Box ControlBox(Handle control) {
    ::HWND hwnd = windowOf(control);
    RECT r{};
    if (hwnd == nullptr || !GetWindowRect(hwnd, &r))
        return {};
    // A null source means screen coordinates; the RECT is converted as its two corner points.
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return Box{r.left, r.top, r.right, r.bottom};
}

Box WindowBox(Handle dialog) {
    RECT r{};
    ::HWND hwnd = windowOf(dialog);
    if (hwnd == nullptr || !GetWindowRect(hwnd, &r))
        return {};
    return Box{r.left, r.top, r.right, r.bottom};
}

Box FrameWidths(Handle dialog) {
    ::HWND hwnd = windowOf(dialog);
    RECT outer{};
    RECT client{};
    if (hwnd == nullptr || !GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &client))
        return {};
    // The client area starts at 0, 0 in its own coordinates and has to be moved to the screen
    // first. A window at 100, 100 to 500, 400 with its client at 108, 131 to 492, 392 gives 8, 31,
    // 8, 8.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return Box{client.left - outer.left, client.top - outer.top, outer.right - client.right,
               outer.bottom - client.bottom};
}

Box WorkArea(Handle dialog) {
    ::HWND hwnd = windowOf(dialog);
    HMONITOR monitor = hwnd != nullptr ? MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)
                                       : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) {
        RECT r{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
        return Box{r.left, r.top, r.right, r.bottom};
    }
    const RECT& r = info.rcWork;
    return Box{r.left, r.top, r.right, r.bottom};
}

// Changes only what differs from the window, so that repeated calls neither flicker nor repaint.
void ShowDialog(const DialogLook& look) {
    State& s = state();
    ::HWND hwnd = windowOf(look.handle);
    if (hwnd == nullptr)
        return;
    s.showing = true;
    std::wstring caption = Wide(look.caption);
    if (windowText(hwnd) != caption)
        SetWindowTextW(hwnd, caption.c_str());
    POINT at{look.left, look.top};
    auto placed = s.placedAt.find(look.handle);
    // Compared with the last request, not with the window's real place. If the model asked for
    // 100, 80 and the user dragged the dialog to 300, 200, another call with 100, 80 leaves it
    // there.
    if (placed == s.placedAt.end() || placed->second.x != at.x || placed->second.y != at.y) {
        SetWindowPos(hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        s.placedAt[look.handle] = at;
    }
    if ((IsWindowEnabled(hwnd) != FALSE) != look.enabled)
        EnableWindow(hwnd, look.enabled ? TRUE : FALSE);
    bool shown = (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    if (look.visible && !shown)
        ShowWindow(hwnd, SW_SHOW);
    else if (!look.visible && shown)
        ShowWindow(hwnd, SW_HIDE);
    if (look.raise && look.visible) {
        BringWindowToTop(hwnd);
        SetForegroundWindow(hwnd);
    }
    s.showing = false;
}

namespace {

void showRows(Control& c, const std::vector<std::string>& rows, int selection) {
    if (c.rows != rows) {
        // Drawing is off while the list is emptied and refilled, so the user does not see it grow;
        // the whole list is painted once afterwards.
        SendMessageW(c.hwnd, WM_SETREDRAW, FALSE, 0);
        SendMessageW(c.hwnd, LB_RESETCONTENT, 0, 0);
        for (const std::string& row : rows)
            SendMessageW(c.hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row).c_str()));
        SendMessageW(c.hwnd, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(c.hwnd, nullptr, TRUE);
        c.rows = rows;
    }
    // No selection is -1 on both sides, and setting -1 clears it. LB_SETCURSEL sends no
    // LBN_SELCHANGE, so this does not return as a user's choice.
    if (SendMessageW(c.hwnd, LB_GETCURSEL, 0, 0) != selection)
        SendMessageW(c.hwnd, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
}

void showScroll(::HWND bar, const ControlLook& look) {
    // The model may give its range reversed, while the system wants the lower end first: 100 to 0
    // becomes 0 to 100. The position is passed as it is.
    int low = look.scrollMin < look.scrollMax ? look.scrollMin : look.scrollMax;
    int high = look.scrollMin < look.scrollMax ? look.scrollMax : look.scrollMin;
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(bar, SB_CTL, &info);
    if (info.nMin == low && info.nMax == high && info.nPos == look.scrollPos)
        return;
    SCROLLINFO wanted{sizeof wanted, SIF_RANGE | SIF_POS, low, high, 0, look.scrollPos, 0};
    SetScrollInfo(bar, SB_CTL, &wanted, TRUE);
}

} // namespace

void ShowControl(const ControlLook& look) {
    State& s = state();
    auto it = s.controls.find(look.handle);
    if (it == s.controls.end())
        return;
    Control& c = it->second;
    s.showing = true;
    // The control's own style bit, because IsWindowVisible would also say no while just the dialog
    // is hidden.
    bool shown = (GetWindowLongW(c.hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != look.visible)
        ShowWindow(c.hwnd, look.visible ? SW_SHOWNA : SW_HIDE);
    if ((IsWindowEnabled(c.hwnd) != FALSE) != look.enabled) {
        EnableWindow(c.hwnd, look.enabled ? TRUE : FALSE);
        if (c.kind == ControlKind::Static)
            InvalidateRect(c.hwnd, nullptr, FALSE); // its text is drawn grey or black
    }
    switch (c.kind) {
    case ControlKind::ListBox:
        if (look.rows != nullptr)
            showRows(c, *look.rows, look.selection);
        break;
    case ControlKind::HScrollBar:
        showScroll(c.hwnd, look);
        break;
    case ControlKind::ComboBox:
    case ControlKind::BlackFrame:
        break;
    default: {
        std::wstring text = Wide(look.text);
        // Text is set only when it differs; setting it again would throw an edit's caret back to
        // the start while the user types.
        bool changed = windowText(c.hwnd) != text;
        if (changed)
            SetWindowTextW(c.hwnd, text.c_str());
        if (c.kind == ControlKind::AutoCheckBox || c.kind == ControlKind::CheckBox) {
            WPARAM check = look.checked ? BST_CHECKED : BST_UNCHECKED;
            if (static_cast<WPARAM>(SendMessageW(c.hwnd, BM_GETCHECK, 0, 0)) != check)
                SendMessageW(c.hwnd, BM_SETCHECK, check, 0);
        }
        // Set before the control is invalidated, because the WM_DRAWITEM that follows reads it.
        c.textDrawn = look.textDrawn;
        if (c.kind == ControlKind::Static && (changed || look.redraw))
            InvalidateRect(c.hwnd, nullptr, FALSE);
        break;
    }
    }
    s.showing = false;
}

void FocusControl(Handle control) {
    State& s = state();
    ::HWND hwnd = windowOf(control);
    if (hwnd == nullptr || GetFocus() == hwnd || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd))
        return;
    s.showing = true;
    SetFocus(hwnd);
    // The focus as it really ended up is recorded, so noticeFocus does not report the program's
    // own move as the user's.
    s.lastFocus = GetFocus();
    s.showing = false;
}

void PaintNow(Handle control) {
    if (::HWND hwnd = windowOf(control))
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void UpdateNow(Handle dialog) {
    // Nothing is invalidated here, so only parts already waiting are painted, unlike in PaintNow.
    if (::HWND hwnd = windowOf(dialog))
        RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void SetWaitCursor(bool wait) {
    // The flag answers later WM_SETCURSOR messages, which come with mouse movement; SetCursor
    // changes the cursor at once for a mouse that rests.
    state().waitCursor = wait;
    SetCursor(systemCursor(wait));
}

bool FromAnotherThread() {
    return InSendMessage() != FALSE;
}

Handle ActiveDialog() {
    return dialogOf(GetActiveWindow());
}

::HWND WindowOf(Handle handle) {
    return windowOf(handle);
}

void DispatchQueue() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (takeKey(m))
            continue;
        ::HWND root = m.hwnd != nullptr ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
        // IsDialogMessageW translates and dispatches what it takes, so a message it accepted must
        // not be dispatched again.
        if (root == nullptr || dialogOf(root) == 0 || !IsDialogMessageW(root, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        noticeFocus();
    }
    // Needed after the loop too: a taken key skips the check above, and PeekMessageW itself
    // delivers messages sent by other threads, which may move the focus while the queue is empty.
    noticeFocus();
}

bool InputWaits() {
    MSG m;
    // ESC is taken at once: a loop that dispatches nothing asks GetAsyncKeyState for it.
    if (PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && m.wParam == VK_ESCAPE &&
        PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
        takeKey(m);
    // Only input and posted messages count; a waiting paint alone does not make this true.
    return PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_INPUT | PM_QS_POSTMESSAGE) != FALSE;
}

} // namespace nuv::win32::native
