// The toolkit-neutral window model's user input: clicks, keys and typing, told as the dialogs do.
#include <string>

#include "platform/ui/ui_detail.h"

namespace nuv {

using ui::Change;
using ui::WindowKind;
using ui::detail::Find;
using ui::detail::Notify;
using ui::detail::Window;

using ui::detail::NotifyParam;
using ui::detail::NotifyParent;

namespace {

// True when user input may reach the window: it and its dialog are enabled and shown.
bool takesInput(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || !w->enabled || !w->visible)
        return false;
    // A control passes the question on to its parent, so a disabled or hidden dialog shuts out its
    // controls too. A dialog or plain window ends the walk: its owner is not asked.
    if (w->kind == WindowKind::Control)
        return takesInput(w->parent);
    return true;
}

// A dead handle, a window that is no control and a control of another kind all give null, so
// callers need a single test.
Window* controlOfKind(HWND control, std::initializer_list<ControlKind> kinds) {
    Window* w = Find(control);
    if (w == nullptr || w->kind != WindowKind::Control)
        return nullptr;
    for (ControlKind k : kinds)
        if (w->controlKind == k)
            return w;
    return nullptr;
}

} // namespace

namespace ui {

bool UserClick(HWND control) {
    Window* c = controlOfKind(control, {ControlKind::PushButton, ControlKind::DefPushButton,
                                        ControlKind::AutoCheckBox, ControlKind::CheckBox});
    if (c == nullptr || !takesInput(control))
        return false;
    SetFocus(control);
    // Moving the focus can send EN_KILLFOCUS to the dialog of the edit field just left, and its
    // handler may destroy this control. The pointer is therefore looked up again; if the control
    // is gone, the click still counts as taken.
    c = Find(control);
    if (c == nullptr)
        return true;
    if (c->controlKind == ControlKind::AutoCheckBox) {
        // Only an AutoCheckBox flips itself, any nonzero state going to 0. A plain CheckBox keeps
        // its state here and the dialog merely gets BN_CLICKED.
        c->check = c->check != 0 ? 0 : 1;
        Notify(control, Change::Checked);
    }
    NotifyParent(*c, BN_CLICKED);
    return true;
}

bool UserSelect(HWND list, int row) {
    Window* c = controlOfKind(list, {ControlKind::ListBox});
    // With three rows, 0 to 2 are accepted. A row of -1 is refused and does not clear the
    // selection.
    if (c == nullptr || !takesInput(list) || row < 0 || row >= static_cast<int>(c->rows.size()))
        return false;
    SetFocus(list);
    if ((c = Find(list)) == nullptr)
        return true;
    // Set before the dialog is told, so that a handler of LBN_SELCHANGE already finds the new row.
    c->selection = row;
    Notify(list, Change::List);
    if ((c->style & CTL_NOTIFY) != 0)
        NotifyParent(*c, LBN_SELCHANGE);
    return true;
}

bool UserDoubleClick(HWND list, int row) {
    // The first click is a full selection, so a list with CTL_NOTIFY sends LBN_SELCHANGE before
    // LBN_DBLCLK.
    if (!UserSelect(list, row))
        return false;
    // The handler of the selection may have closed the dialog, hence the second lookup.
    Window* c = Find(list);
    if (c != nullptr && (c->style & CTL_NOTIFY) != 0)
        NotifyParent(*c, LBN_DBLCLK);
    return true;
}

bool UserEscape(HWND dialog) {
    Window* d = Find(dialog);
    if (d == nullptr || d->kind != WindowKind::Dialog || !takesInput(dialog))
        return false;
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), NotifyParam(cancel, BN_CLICKED));
    return true;
}

bool UserShortcut(HWND dialog, char letter, uint8_t modifiers) {
    Window* d = Find(dialog);
    if (d == nullptr || d->kind != WindowKind::Dialog || d->dialogTemplate == nullptr ||
        !takesInput(dialog))
        return false;
    // A negative answer means that the template has no such shortcut. A command found goes out
    // with an lParam of 0, as no control sent it.
    int command = FindShortcutCommand(*d->dialogTemplate, letter, modifiers);
    if (command < 0)
        return false;
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(command), LPARAM{0});
    return true;
}

bool UserEnterInField(HWND edit) {
    Window* e = Find(edit);
    if (e == nullptr || e->controlKind != ControlKind::Edit || !takesInput(edit))
        return false;
    // The focus stays in the field; the dialog only hears the notification it would get if the
    // user had left it.
    NotifyParent(*e, EN_KILLFOCUS);
    return true;
}

bool UserEnter(HWND dialog) {
    Window* d = Find(dialog);
    if (d == nullptr || d->kind != WindowKind::Dialog || !takesInput(dialog))
        return false;
    // Without a default button the command is IDOK with a null button. If several controls are
    // default buttons, the last in the dialog's list wins.
    int id = IDOK;
    HWND button{};
    for (HWND h : d->controls) {
        Window* c = Find(h);
        if (c != nullptr && c->controlKind == ControlKind::DefPushButton) {
            id = c->id;
            button = h;
        }
    }
    // A disabled or hidden default button stops Enter altogether; there is no falling back to
    // IDOK.
    if (button && !takesInput(button))
        return false;
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), NotifyParam(button, BN_CLICKED));
    return true;
}

bool UserCloseBox(HWND dialog) {
    Window* d = Find(dialog);
    if (d == nullptr || !takesInput(dialog))
        return false;
    // The style is tested for dialogs only; a plain window gets WM_CLOSE in any case.
    if (d->kind == WindowKind::Dialog &&
        (d->dialogTemplate == nullptr || (d->dialogTemplate->style & DLG_SYSMENU) == 0))
        return false; // no close box
    // This is a request that the window's procedure may turn down: true means that it was sent,
    // not that the window closed.
    SendMessage(dialog, WM_CLOSE, 0, 0);
    return true;
}

bool UserType(HWND edit, std::string_view text) {
    Window* c = controlOfKind(edit, {ControlKind::Edit, ControlKind::ComboBox});
    if (c == nullptr || !takesInput(edit))
        return false;
    SetFocus(edit);
    if ((c = Find(edit)) == nullptr)
        return true;
    // The text replaces the whole content and is not inserted into it.
    c->text = std::string(text);
    Notify(edit, Change::Text);
    return true;
}

bool UserFocus(HWND control) {
    if (!takesInput(control))
        return false;
    SetFocus(control);
    return true;
}

bool UserScroll(HWND scrollBar, WPARAM code, int pos) {
    Window* c = controlOfKind(scrollBar, {ControlKind::HScrollBar});
    if (c == nullptr || !takesInput(scrollBar))
        return false;
    // The bar's own position is not changed here; that is left to the parent. The low word carries
    // the position, the high word the bar's handle, each cut to 16 bits.
    SendMessage(c->parent, WM_HSCROLL, code,
                MAKELPARAM(static_cast<uint16_t>(pos), static_cast<uint16_t>(scrollBar.id)));
    return true;
}

void UserUncover(HWND dialog) {
    Window* d = Find(dialog);
    if (d == nullptr)
        return;
    // The controls' old drawings go first, so that what the paint below adds does not pile up on
    // them. The paint happens at once, without waiting for the queue.
    for (HWND h : d->controls)
        if (Window* c = Find(h))
            detail::ClearDrawing(*c);
    d->needsPaint = true;
    detail::Paint(dialog);
}

} // namespace ui

} // namespace nuv
