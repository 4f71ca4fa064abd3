// The toolkit-neutral window model's dialogs: built from templates, run modal or modeless, placed.
#include <algorithm>

#include "platform/text/trace.h"
#include "platform/ui/ui_detail.h"

namespace nuv {

using ui::Change;
using ui::WindowKind;
using ui::detail::Find;
using ui::detail::Notify;
using ui::detail::Window;

namespace {

int duToX(int du) {
    return du * ui::detail::kBaseUnitX / 4;
}
int duToY(int du) {
    return du * ui::detail::kBaseUnitY / 8;
}

void placeControls(Window& dialog) {
    POINT origin = ui::detail::ClientOrigin(dialog);
    for (HWND h : dialog.controls) {
        Window* c = Find(h);
        if (c == nullptr || c->controlTemplate == nullptr)
            continue;
        const ControlTemplate& t = *c->controlTemplate;
        c->rect = RECT{origin.x + duToX(t.x), origin.y + duToY(t.y), origin.x + duToX(t.x + t.cx),
                       origin.y + duToY(t.y + t.cy)};
    }
}

Window& buildDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, bool modal) {
    Window& d = ui::detail::NewWindow(WindowKind::Dialog);
    d.parent = owner;
    d.className = "#dialog";
    d.text = t.caption != nullptr ? t.caption : "";
    d.style = t.style;
    d.dialogTemplate = &t;
    d.dlgProc = proc;
    d.modal = modal;
    d.font = CreateFont(t.fontSize, t.fontName);
    int caption = (t.style & DLG_CAPTION) != 0 ? ui::detail::kCaption : 0;
    d.frame = RECT{ui::detail::kFrame, ui::detail::kFrame + caption, ui::detail::kFrame,
                   ui::detail::kFrame};
    int left = duToX(t.x);
    int top = duToY(t.y);
    d.rect = RECT{left, top, left + d.frame.left + duToX(t.cx) + d.frame.right,
                  top + d.frame.top + duToY(t.cy) + d.frame.bottom};
    HWND dialogHandle = d.handle;
    for (const ControlTemplate& ct : t.controls) {
        Window& c = ui::detail::NewWindow(WindowKind::Control);
        c.parent = dialogHandle;
        c.className = "#control";
        c.id = ct.id;
        c.controlKind = ct.kind;
        c.controlTemplate = &ct;
        c.text = ct.text != nullptr ? ct.text : "";
        c.style = ct.style;
        c.enabled = (ct.style & CTL_DISABLED) == 0;
        c.visible = (ct.style & CTL_HIDDEN) == 0;
        if (ct.kind == ControlKind::HScrollBar)
            c.scrollMax = 100;
        Find(dialogHandle)->controls.push_back(c.handle);
    }
    Window& built = *Find(dialogHandle); // the table may have grown; look it up again
    placeControls(built);
    return built;
}

HWND firstTabStop(const Window& dialog) {
    for (HWND h : dialog.controls) {
        const Window* c = Find(h);
        if (c != nullptr && (c->style & CTL_TABSTOP) != 0 && c->enabled && c->visible)
            return h;
    }
    return HWND{};
}

// "#101" or the template's name, for the trace.
std::string templateName(TemplateRef ref) {
    return ref.name != nullptr ? std::string(ref.name) : "#" + std::to_string(ref.number);
}

// Builds the dialog, sends WM_INITDIALOG, sets the first focus. None on failure.
HWND openDialog(TemplateRef ref, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    const DialogTemplate* t = FindDialogTemplate(ref);
    if (t == nullptr)
        return HWND{};
    Window& d = buildDialog(*t, owner, proc, modal);
    HWND dialog = d.handle;
    d.visible = modal || (t->style & DLG_VISIBLE) != 0;
    Notify(dialog, Change::Created);
    BOOL focusFirst = proc != nullptr ? proc(dialog, WM_INITDIALOG, 0, param) : TRUE;
    Window* after = Find(dialog);
    if (after == nullptr)
        return HWND{}; // the procedure destroyed it
    if (focusFirst) {
        HWND first = firstTabStop(*after);
        if (first)
            SetFocus(first);
    }
    if ((after = Find(dialog)) != nullptr && after->visible)
        InvalidateRect(dialog, nullptr, TRUE);
    return dialog;
}
} // namespace

namespace ui::detail {

LRESULT DialogManagerProc(Window& dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND handle = dialog.handle;
    DLGPROC proc = dialog.dlgProc;
    BOOL handled = proc != nullptr ? proc(handle, message, wParam, lParam) : FALSE;
    if (handled)
        return handled;
    Window* d = Find(handle);
    if (d == nullptr)
        return 0;
    switch (message) {
    case WM_GETFONT:
        return d->font;
    case WM_CLOSE:
        SendMessage(handle, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
        return 0;
    default:
        return 0;
    }
}

} // namespace ui::detail
HWND CreateDialogParam(TemplateRef ref, HWND owner, DLGPROC proc, LPARAM param) {
    HWND dialog = openDialog(ref, owner, proc, param, false);
    trace::Say("ui", [&] {
        return "CreateDialog " + templateName(ref) + " -> " + std::to_string(dialog.id);
    });
    return dialog;
}

int RunModalLoop(HWND dialog); // queue.cpp

int DialogBoxParam(TemplateRef ref, HWND owner, DLGPROC proc, LPARAM param) {
    if (FindDialogTemplate(ref) == nullptr)
        return -1;
    // The owner takes no input while the dialog runs; it gets its state back after.
    bool disabledOwner = false;
    if (Window* o = Find(owner); o != nullptr && o->enabled && owner.id != ui::detail::kDesktopId) {
        EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    HWND dialog = openDialog(ref, owner, proc, param, true);
    trace::Say("ui", [&] {
        return "DialogBox " + templateName(ref) + " -> " + std::to_string(dialog.id);
    });
    int result = -1;
    if (dialog)
        result = RunModalLoop(dialog);
    trace::Say("ui", [&] {
        return "DialogBox " + std::to_string(dialog.id) + " ended: " + std::to_string(result);
    });
    if (disabledOwner)
        EnableWindow(owner, TRUE);
    if (dialog)
        DestroyWindow(dialog);
    return result;
}

BOOL EndDialog(HWND dialog, int result) {
    trace::Say("ui", [&] {
        return "EndDialog " + std::to_string(dialog.id) + " " + std::to_string(result);
    });
    Window* d = Find(dialog);
    if (d == nullptr || d->kind != WindowKind::Dialog)
        return FALSE;
    if (!d->modal) {
        DestroyWindow(dialog);
        return TRUE;
    }
    d->ended = true;
    d->result = result;
    return TRUE;
}

RECT MapDialogRect(HWND, RECT du) {
    return RECT{duToX(du.left), duToY(du.top), duToX(du.right), duToY(du.bottom)};
}

namespace ui {

void SetDialogFrame(HWND dialog, RECT widths) {
    Window* d = Find(dialog);
    if (d != nullptr && d->kind == WindowKind::Dialog)
        d->frame = widths;
}

namespace {

// Where a window of that extent goes beside the owner's rectangle on the screen.
POINT besideOwner(const RECT& o, int width, int height) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    int x = o.right;
    int y = o.top;
    if (o.right + width <= screenWidth)
        return POINT{x, std::clamp(y, 0, std::max(0, screenHeight - height))};
    if (o.left - width >= 0)
        return POINT{o.left - width, std::clamp(y, 0, std::max(0, screenHeight - height))};
    // No room at either side: below, else above, else as low as the screen
    // allows (the owner's status line is at its top).
    x = std::clamp(static_cast<int>(o.left), 0, std::max(0, screenWidth - width));
    if (o.bottom + height <= screenHeight)
        return POINT{x, o.bottom};
    if (o.top - height >= 0)
        return POINT{x, o.top - height};
    return POINT{x, std::max(0, screenHeight - height)};
}

} // namespace

void PlaceBesideOwner(HWND dialog) {
    Window* d = Find(dialog);
    Window* owner = d != nullptr ? Find(d->parent) : nullptr;
    if (d == nullptr || d->modal || owner == nullptr || owner->kind != WindowKind::Dialog)
        return;
    POINT at = besideOwner(owner->rect, d->rect.right - d->rect.left, d->rect.bottom - d->rect.top);
    SetWindowPos(dialog, HWND{}, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace ui

} // namespace nuv
