// The toolkit-neutral window model's controls: texts, list boxes, check boxes, scroll bars.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/ui/ui_detail.h"

namespace nuv {

using ui::Change;
using ui::WindowKind;
using ui::detail::Find;
using ui::detail::Notify;
using ui::detail::Window;

namespace {

// A text of another length: the general assignment, out of the per-byte path.
[[gnu::noinline]] void assignOtherLength(std::string& to, const char* text, size_t length) {
    to.assign(text, length);
}

// Copies a line of at least 16 bytes in 16-byte pieces, the last one ending at
// the line's end: inline, where a library call for every byte of a reception
// cost more than the copy. The two do not overlap.
void copyLine(char* to, const char* from, size_t length) {
    size_t at = 0;
    for (; at + 16 <= length; at += 16)
        std::memcpy(to + at, from + at, 16);
    if (at < length)
        std::memcpy(to + length - 16, from + length - 16, 16);
}

bool overlaps(const char* a, const char* b, size_t length) {
    auto at = reinterpret_cast<uintptr_t>(a);
    auto bt = reinterpret_cast<uintptr_t>(b);
    return at < bt + length && bt < at + length;
}

// A text of the old length (a line rewritten for every byte) goes over the old
// one in place; the general assignment stays out of this path.
void assignText(std::string& to, const char* text, size_t length) {
    if (length != to.size())
        assignOtherLength(to, text, length);
    else if (length >= 16 && !overlaps(to.data(), text, length))
        copyLine(to.data(), text, length);
    else
        std::memmove(to.data(), text, length); // the text may be the window's own
}

void copyOut(const std::string& text, char* buffer, int size, int* length) {
    int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    *length = n;
}

LRESULT listBoxProc(Window& list, UINT message, WPARAM wParam, LPARAM lParam) {
    int index = static_cast<int16_t>(wParam);
    switch (message) {
    case LB_ADDSTRING: {
        const char* text = reinterpret_cast<const char*>(lParam);
        std::string row = text != nullptr ? text : "";
        auto at = list.rows.end();
        if ((list.style & CTL_SORT) != 0)
            at = std::upper_bound(list.rows.begin(), list.rows.end(), row,
                                  [](const std::string& a, const std::string& b) {
                                      return strcasecmp(a.c_str(), b.c_str()) < 0;
                                  });
        LRESULT row_index = at - list.rows.begin();
        list.rows.insert(at, row);
        Notify(list.handle, Change::List);
        return row_index;
    }
    case LB_RESETCONTENT:
        list.rows.clear();
        list.selection = -1;
        Notify(list.handle, Change::List);
        return 0;
    case LB_SETCURSEL:
        // As the dialog manager does, a program's selection is no user action: no notification.
        if (index < 0 || index >= static_cast<int>(list.rows.size())) {
            list.selection = -1;
            Notify(list.handle, Change::List);
            return LB_ERR;
        }
        list.selection = index;
        Notify(list.handle, Change::List);
        return index;
    case LB_GETCURSEL:
        return list.selection < 0 ? LB_ERR : list.selection;
    case LB_GETCOUNT:
        return static_cast<LRESULT>(list.rows.size());
    case LB_GETTEXTLEN:
        if (index < 0 || index >= static_cast<int>(list.rows.size()))
            return LB_ERR;
        return static_cast<LRESULT>(list.rows[static_cast<size_t>(index)].size());
    case LB_GETTEXT: {
        if (index < 0 || index >= static_cast<int>(list.rows.size()))
            return LB_ERR;
        const std::string& row = list.rows[static_cast<size_t>(index)];
        char* buffer = reinterpret_cast<char*>(lParam);
        if (buffer == nullptr)
            return LB_ERR;
        std::memcpy(buffer, row.c_str(), row.size() + 1);
        return static_cast<LRESULT>(row.size());
    }
    default:
        return 0;
    }
}

LRESULT builtInControlProc(Window& control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETFONT) {
        Window* dialog = Find(control.parent);
        return dialog != nullptr ? dialog->font : 0;
    }
    if (control.controlKind == ControlKind::ListBox)
        return listBoxProc(control, message, wParam, lParam);
    return 0;
}
} // namespace

namespace ui::detail {

LRESULT ControlProc(Window& control, UINT message, WPARAM wParam, LPARAM lParam) {
    return builtInControlProc(control, message, wParam, lParam);
}

LPARAM NotifyParam(HWND control, uint16_t code) {
    return MAKELPARAM(static_cast<uint16_t>(control.id & 0xFFFF), code);
}

// Sends the dialog manager's WM_COMMAND for a control to its dialog.
void NotifyParent(const Window& control, uint16_t code) {
    SendMessage(control.parent, WM_COMMAND, static_cast<WPARAM>(control.id),
                NotifyParam(control.handle, code));
}
} // namespace ui::detail

namespace {

// The control GetDlgItem answered last. A receiver asks for the status line
// over and over: one comparison instead of a walk through the dialog's controls.
struct DlgItemMemo {
    HWND dialog{};
    int id = 0;
    HWND control{};
};
DlgItemMemo dlgItemMemo;

bool stillTheItem(const DlgItemMemo& memo, HWND dialog, int id) {
    if (!memo.control || memo.dialog != dialog || memo.id != id)
        return false;
    Window* c = Find(memo.control);
    return c != nullptr && c->kind == WindowKind::Control && c->parent == dialog && c->id == id;
}

} // namespace

void ui::detail::ForgetDlgItem() {
    dlgItemMemo = DlgItemMemo{};
}

HWND GetDlgItem(HWND dialog, int id) {
    if (stillTheItem(dlgItemMemo, dialog, id))
        return dlgItemMemo.control;
    Window* d = Find(dialog);
    if (d == nullptr)
        return HWND{};
    for (HWND h : d->controls) {
        Window* c = Find(h);
        if (c != nullptr && c->id == id) {
            dlgItemMemo = DlgItemMemo{dialog, id, h};
            return h;
        }
    }
    return HWND{};
}

int GetDlgCtrlID(HWND control) {
    Window* c = Find(control);
    return c != nullptr && c->kind == WindowKind::Control ? c->id : 0;
}

BOOL SetWindowText(HWND window, const char* text) {
    if (text == nullptr)
        text = "";
    return SetWindowTextOfLength(window, text, std::strlen(text));
}

BOOL SetWindowTextOfLength(HWND window, const char* text, size_t length) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    assignText(w->text, text, length);
    if (w->kind == WindowKind::Control && !w->drawing.empty())
        ui::detail::ClearDrawing(*w);
    if (length != w->quietTextLength)
        Notify(window, Change::Text);
    return TRUE;
}

int GetWindowText(HWND window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    Window* w = Find(window);
    if (w == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    int length = 0;
    copyOut(w->text, buffer, size, &length);
    return length;
}

int GetWindowTextLength(HWND window) {
    Window* w = Find(window);
    return w != nullptr ? static_cast<int>(w->text.size()) : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    return SetWindowText(GetDlgItem(dialog, id), text);
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    return GetWindowText(GetDlgItem(dialog, id), buffer, size);
}

void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    char text[16];
    if (isSigned)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<int16_t>(value)));
    else
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* ok, BOOL isSigned) {
    if (ok != nullptr)
        *ok = FALSE;
    Window* c = Find(GetDlgItem(dialog, id));
    if (c == nullptr)
        return 0;
    const char* p = c->text.c_str();
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (isSigned && *p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return 0;
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > 65535)
            return 0;
        ++p;
    }
    while (*p == ' ')
        ++p;
    if (*p != '\0')
        return 0;
    if (negative)
        value = -value;
    if (isSigned ? (value < -32768 || value > 32767) : value > 65535)
        return 0;
    if (ok != nullptr)
        *ok = TRUE;
    return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    Window* c = Find(GetDlgItem(dialog, id));
    if (c == nullptr)
        return FALSE;
    c->check = check;
    Notify(c->handle, Change::Checked);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    Window* c = Find(GetDlgItem(dialog, id));
    return c != nullptr ? c->check : 0;
}

int SetScrollPos(HWND window, int bar, int pos, BOOL) {
    Window* w = Find(window);
    if (w == nullptr || bar != SB_CTL)
        return 0;
    int old = w->scrollPos;
    w->scrollPos =
        std::clamp(pos, std::min(w->scrollMin, w->scrollMax), std::max(w->scrollMin, w->scrollMax));
    Notify(window, Change::Scroll);
    return old;
}

int GetScrollPos(HWND window, int bar) {
    Window* w = Find(window);
    return w != nullptr && bar == SB_CTL ? w->scrollPos : 0;
}

void SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL) {
    Window* w = Find(window);
    if (w == nullptr || bar != SB_CTL)
        return;
    w->scrollMin = minPos;
    w->scrollMax = maxPos;
    w->scrollPos = std::clamp(w->scrollPos, std::min(minPos, maxPos), std::max(minPos, maxPos));
    Notify(window, Change::Scroll);
}

void GetScrollRange(HWND window, int bar, int* minPos, int* maxPos) {
    Window* w = Find(window);
    bool ok = w != nullptr && bar == SB_CTL;
    if (minPos != nullptr)
        *minPos = ok ? w->scrollMin : 0;
    if (maxPos != nullptr)
        *maxPos = ok ? w->scrollMax : 0;
}

} // namespace nuv
