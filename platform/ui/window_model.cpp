// The toolkit-neutral window model: windows, dialogs from templates, controls, dialog manager.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/ui/ui_detail.h"

namespace nuv {

using ui::Change;
using ui::WindowKind;
using ui::detail::Find;
using ui::detail::Notify;
using ui::detail::Table;
using ui::detail::Window;

namespace {

// Handle 1 is the desktop; numbers are never reused within a run.
constexpr uint32_t kDesktopId = 1;
uint32_t nextHandle = kDesktopId + 1;
uint64_t nextZ = 1;
HWND focusWindow{};

// The windows Find() answered last, one slot for each handle modulo the
// number of slots: a status line rewritten for every byte, a progress window
// and its controls stepped for every hundred bytes are looked up without a
// search, even in turn. Handles are numbered in order, so a dialog and its
// controls take different slots. Entries of the table stay where they are
// until they are erased, and forgetWindow() clears their slot.
struct FoundSlot {
    uint32_t id = 0;
    Window* window = nullptr;
};
constexpr uint32_t kFoundSlots = 16;
FoundSlot foundSlots[kFoundSlots];

FoundSlot& foundSlotOf(uint32_t id) {
    return foundSlots[id % kFoundSlots];
}

void forgetWindow(uint32_t id) {
    if (FoundSlot& slot = foundSlotOf(id); slot.id == id)
        slot = FoundSlot{};
    Table().erase(id);
}

struct WindowClass {
    std::string name;
    WNDPROC proc = nullptr;
};
std::vector<WindowClass>& classes() {
    static std::vector<WindowClass> all;
    return all;
}

const WindowClass* findClass(const char* name) {
    for (const WindowClass& c : classes())
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    return nullptr;
}

Window& newWindow(WindowKind kind) {
    HWND handle{nextHandle++};
    Window& w = Table()[handle.id];
    w.handle = handle;
    w.kind = kind;
    w.z = nextZ++;
    return w;
}

// The screen the renderer shows the dialogs on; the headless model's own until
// a renderer tells the real one.
int screenWidth = ui::detail::kScreenWidth;
int screenHeight = ui::detail::kScreenHeight;

Window& desktop() {
    Window& w = Table()[kDesktopId];
    if (!w.handle) {
        w.handle = HWND{kDesktopId};
        w.className = "#desktop";
        w.visible = true;
    }
    w.rect = RECT{0, 0, screenWidth, screenHeight};
    return w;
}

int duToX(int du) {
    return du * ui::detail::kBaseUnitX / 4;
}
int duToY(int du) {
    return du * ui::detail::kBaseUnitY / 8;
}

// Where the client area of a window starts on the screen.
POINT clientOrigin(const Window& w) {
    return POINT{w.rect.left + w.frame.left, w.rect.top + w.frame.top};
}

RECT clientOf(const Window& w) {
    POINT origin = clientOrigin(w);
    int right = w.rect.right - w.frame.right;
    int bottom = w.rect.bottom - w.frame.bottom;
    return RECT{0, 0, std::max(0, right - origin.x), std::max(0, bottom - origin.y)};
}

// True when user input may reach the window: it and its dialog are enabled and shown.
bool takesInput(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || !w->enabled || !w->visible)
        return false;
    if (w->kind == WindowKind::Control)
        return takesInput(w->parent);
    return true;
}

Window* controlOfKind(HWND control, std::initializer_list<ControlKind> kinds) {
    Window* w = Find(control);
    if (w == nullptr || w->kind != WindowKind::Control)
        return nullptr;
    for (ControlKind k : kinds)
        if (w->controlKind == k)
            return w;
    return nullptr;
}

LPARAM notifyParam(HWND control, uint16_t code) {
    return MAKELPARAM(static_cast<uint16_t>(control.id & 0xFFFF), code);
}

// Sends the dialog manager's WM_COMMAND for a control to its dialog.
void notifyParent(const Window& control, uint16_t code) {
    SendMessage(control.parent, WM_COMMAND, static_cast<WPARAM>(control.id),
                notifyParam(control.handle, code));
}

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

void placeControls(Window& dialog) {
    POINT origin = clientOrigin(dialog);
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
    Window& d = newWindow(WindowKind::Dialog);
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
        Window& c = newWindow(WindowKind::Control);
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

void destroyTree(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || w->destroying)
        return;
    w->destroying = true;
    if (w->kind == WindowKind::Plain && w->proc != nullptr)
        w->proc(window, WM_DESTROY, 0, 0);
    else if (w->kind == WindowKind::Dialog && w->dlgProc != nullptr)
        w->dlgProc(window, WM_DESTROY, 0, 0);
    // Owned windows go with their owner.
    std::vector<HWND> owned;
    for (auto& [id, other] : Table())
        if (other.parent == window && other.kind != WindowKind::Control)
            owned.push_back(other.handle);
    for (HWND h : owned)
        destroyTree(h);
    auto it = Table().find(window.id); // Find() no longer answers for it
    if (it == Table().end())
        return;
    w = &it->second;
    std::vector<HWND> controls = w->controls;
    HFONT font = w->font;
    for (HWND h : controls) {
        if (focusWindow == h)
            focusWindow = HWND{};
        forgetWindow(h.id);
    }
    if (focusWindow == window)
        focusWindow = HWND{};
    forgetWindow(window.id);
    if (font != 0)
        DeleteObject(font);
    Notify(window, Change::Destroyed);
}

} // namespace

namespace ui::detail {

std::map<uint32_t, Window>& Table() {
    static std::map<uint32_t, Window> windows;
    return windows;
}

// The search behind Find(), out of line so that an answer from the found slots
// (every byte of a reception asks for the status line) costs a few instructions.
[[gnu::noinline]] static Window* searchAndRemember(HWND window) {
    if (window.id == kDesktopId)
        return &desktop();
    auto it = Table().find(window.id);
    if (it == Table().end() || it->second.destroying)
        return nullptr;
    foundSlotOf(window.id) = FoundSlot{window.id, &it->second};
    return &it->second;
}

Window* Find(HWND window) {
    const FoundSlot& slot = foundSlotOf(window.id);
    if (slot.window != nullptr && slot.id == window.id)
        return slot.window->destroying ? nullptr : slot.window;
    return searchAndRemember(window);
}

void Notify(HWND window, Change what) {
    if (Renderer* r = CurrentRenderer())
        r->changed(window, what);
}

LRESULT ControlProc(Window& control, UINT message, WPARAM wParam, LPARAM lParam) {
    return builtInControlProc(control, message, wParam, lParam);
}

POINT ClientOrigin(const Window& w) {
    return clientOrigin(w);
}

bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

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

// ---- Classes and windows ----------------------------------------------------------

ATOM RegisterClass(const char* className, WNDPROC proc) {
    if (className == nullptr || findClass(className) != nullptr)
        return 0;
    classes().push_back(WindowClass{className, proc});
    return static_cast<ATOM>(0xC000 + classes().size());
}

HWND CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int cx,
                  int cy, HWND parent) {
    const WindowClass* c = className != nullptr ? findClass(className) : nullptr;
    if (c == nullptr)
        return HWND{};
    Window& w = newWindow(WindowKind::Plain);
    w.className = c->name;
    w.proc = c->proc;
    w.text = title != nullptr ? title : "";
    w.style = style;
    w.parent = parent;
    w.visible = (style & WS_VISIBLE) != 0;
    w.enabled = (style & WS_DISABLED) == 0;
    w.rect = RECT{x, y, x + cx, y + cy};
    HWND handle = w.handle;
    Notify(handle, Change::Created);
    return handle;
}

BOOL DestroyWindow(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || window.id == kDesktopId)
        return FALSE;
    if (w->kind == WindowKind::Control) {
        // A control alone: drop it from its dialog.
        if (Window* d = Find(w->parent))
            std::erase(d->controls, window);
        if (focusWindow == window)
            focusWindow = HWND{};
        forgetWindow(window.id);
        Notify(window, Change::Destroyed);
        return TRUE;
    }
    destroyTree(window);
    return TRUE;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

BOOL IsWindow(HWND window) {
    return Find(window) != nullptr ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
    Window* w = Find(window);
    return w != nullptr ? w->parent : HWND{};
}

BOOL ShowWindow(HWND window, int show) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    w->visible = show != SW_HIDE;
    if (w->visible && !wasVisible && w->kind == WindowKind::Dialog)
        InvalidateRect(window, nullptr, TRUE);
    Notify(window, Change::Visible);
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    Window* w = Find(window);
    return w != nullptr && w->visible ? TRUE : FALSE;
}

BOOL BringWindowToTop(HWND window) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    w->z = nextZ++;
    Notify(window, Change::Order);
    return TRUE;
}

HWND GetDesktopWindow() {
    return desktop().handle;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
        return screenWidth;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
        return screenHeight;
    default:
        return 0;
    }
}

// ---- Dialogs ------------------------------------------------------------------------

HWND CreateDialogParam(TemplateRef ref, HWND owner, DLGPROC proc, LPARAM param) {
    return openDialog(ref, owner, proc, param, false);
}

int RunModalLoop(HWND dialog); // queue.cpp

int DialogBoxParam(TemplateRef ref, HWND owner, DLGPROC proc, LPARAM param) {
    if (FindDialogTemplate(ref) == nullptr)
        return -1;
    // The owner takes no input while the dialog runs; it gets its state back after.
    bool disabledOwner = false;
    if (Window* o = Find(owner); o != nullptr && o->enabled && owner.id != kDesktopId) {
        EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    HWND dialog = openDialog(ref, owner, proc, param, true);
    int result = -1;
    if (dialog)
        result = RunModalLoop(dialog);
    if (disabledOwner)
        EnableWindow(owner, TRUE);
    if (dialog)
        DestroyWindow(dialog);
    return result;
}

BOOL EndDialog(HWND dialog, int result) {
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

// ---- Controls ------------------------------------------------------------------------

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

BOOL EnableWindow(HWND window, BOOL enable) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    w->enabled = enable != 0;
    if (static_cast<bool>(wasDisabled) == w->enabled)
        Notify(window, Change::Enabled);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    Window* w = Find(window);
    return w != nullptr && w->enabled ? TRUE : FALSE;
}

HWND SetFocus(HWND window) {
    HWND previous = focusWindow;
    if (window == previous)
        return previous;
    if (window && Find(window) == nullptr)
        return previous;
    focusWindow = window;
    Notify(window, Change::Focus);
    // Leaving an edit field tells its dialog, as the dialog manager does.
    if (Window* left = Find(previous); left != nullptr && left->kind == WindowKind::Control &&
                                       left->controlKind == ControlKind::Edit)
        notifyParent(*left, EN_KILLFOCUS);
    return previous;
}

HWND GetFocus() {
    return Find(focusWindow) != nullptr ? focusWindow : HWND{};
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

BOOL GetWindowRect(HWND window, RECT* rect) {
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    Window* w = Find(window);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    *rect = clientOf(*w);
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
    Window* w = Find(window);
    if (w == nullptr || window.id == kDesktopId)
        return FALSE;
    int left = w->rect.left;
    int top = w->rect.top;
    if ((flags & SWP_NOMOVE) == 0) {
        left = x;
        top = y;
        if (w->kind == WindowKind::Control) {
            // A control's place is given in its dialog's client coordinates.
            if (Window* d = Find(w->parent)) {
                POINT origin = clientOrigin(*d);
                left += origin.x;
                top += origin.y;
            }
        }
    }
    int width = (flags & SWP_NOSIZE) != 0 ? w->rect.right - w->rect.left : cx;
    int height = (flags & SWP_NOSIZE) != 0 ? w->rect.bottom - w->rect.top : cy;
    int dx = left - w->rect.left;
    int dy = top - w->rect.top;
    w->rect = RECT{left, top, left + width, top + height};
    if (w->kind == WindowKind::Dialog) {
        for (HWND h : w->controls) {
            if (Window* c = Find(h))
                c->rect = RECT{c->rect.left + dx, c->rect.top + dy, c->rect.right + dx,
                               c->rect.bottom + dy};
        }
    }
    if ((flags & SWP_NOZORDER) == 0)
        w->z = nextZ++;
    Notify(window, Change::Position);
    return TRUE;
}

// ---- What renderers and tests read -------------------------------------------------

namespace ui {

void QuietTextChanges(HWND window, size_t length) {
    if (Window* w = Find(window))
        w->quietTextLength = length;
}

void ResumeTextChanges(HWND window) {
    if (Window* w = Find(window))
        w->quietTextLength = Window::kNotQuiet;
}

const WindowState* FindWindowState(HWND window) {
    return Find(window);
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> all;
    for (auto& [id, w] : detail::Table())
        if (id != kDesktopId && !w.destroying && w.kind != WindowKind::Control)
            all.push_back(w.handle);
    return all;
}

HWND FindDialog(TemplateRef ref) {
    HWND newest{};
    for (auto& [id, w] : detail::Table())
        if (!w.destroying && w.kind == WindowKind::Dialog && w.dialogTemplate != nullptr &&
            TemplateMatches(*w.dialogTemplate, ref))
            newest = w.handle;
    return newest;
}

HWND TopWindow() {
    HWND top{};
    uint64_t best = 0;
    for (auto& [id, w] : detail::Table())
        if (id != kDesktopId && !w.destroying && w.kind != WindowKind::Control && w.visible &&
            w.z > best) {
            best = w.z;
            top = w.handle;
        }
    return top;
}

// ---- User actions ------------------------------------------------------------------

bool UserClick(HWND control) {
    Window* c = controlOfKind(control, {ControlKind::PushButton, ControlKind::DefPushButton,
                                        ControlKind::AutoCheckBox, ControlKind::CheckBox});
    if (c == nullptr || !takesInput(control))
        return false;
    SetFocus(control);
    c = Find(control);
    if (c == nullptr)
        return true;
    if (c->controlKind == ControlKind::AutoCheckBox) {
        c->check = c->check != 0 ? 0 : 1;
        Notify(control, Change::Checked);
    }
    notifyParent(*c, BN_CLICKED);
    return true;
}

bool UserSelect(HWND list, int row) {
    Window* c = controlOfKind(list, {ControlKind::ListBox});
    if (c == nullptr || !takesInput(list) || row < 0 || row >= static_cast<int>(c->rows.size()))
        return false;
    SetFocus(list);
    if ((c = Find(list)) == nullptr)
        return true;
    c->selection = row;
    Notify(list, Change::List);
    if ((c->style & CTL_NOTIFY) != 0)
        notifyParent(*c, LBN_SELCHANGE);
    return true;
}

bool UserDoubleClick(HWND list, int row) {
    if (!UserSelect(list, row))
        return false;
    Window* c = Find(list);
    if (c != nullptr && (c->style & CTL_NOTIFY) != 0)
        notifyParent(*c, LBN_DBLCLK);
    return true;
}

bool UserEscape(HWND dialog) {
    Window* d = Find(dialog);
    if (d == nullptr || d->kind != WindowKind::Dialog || !takesInput(dialog))
        return false;
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), notifyParam(cancel, BN_CLICKED));
    return true;
}

bool UserShortcut(HWND dialog, char letter, uint8_t modifiers) {
    Window* d = Find(dialog);
    if (d == nullptr || d->kind != WindowKind::Dialog || d->dialogTemplate == nullptr ||
        !takesInput(dialog))
        return false;
    int command = FindShortcutCommand(*d->dialogTemplate, letter, modifiers);
    if (command < 0)
        return false;
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(command), LPARAM{0});
    return true;
}

void SetDialogFrame(HWND dialog, RECT widths) {
    Window* d = Find(dialog);
    if (d != nullptr && d->kind == WindowKind::Dialog)
        d->frame = widths;
}

void SetScreenSize(int width, int height) {
    if (width > 0 && height > 0) {
        screenWidth = width;
        screenHeight = height;
    } else {
        screenWidth = ui::detail::kScreenWidth;
        screenHeight = ui::detail::kScreenHeight;
    }
}

namespace {

// Where a window of that extent goes beside the owner's rectangle on the screen.
POINT besideOwner(const RECT& o, int width, int height) {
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

bool UserEnterInField(HWND edit) {
    Window* e = Find(edit);
    if (e == nullptr || e->controlKind != ControlKind::Edit || !takesInput(edit))
        return false;
    notifyParent(*e, EN_KILLFOCUS);
    return true;
}

bool UserEnter(HWND dialog) {
    Window* d = Find(dialog);
    if (d == nullptr || d->kind != WindowKind::Dialog || !takesInput(dialog))
        return false;
    int id = IDOK;
    HWND button{};
    for (HWND h : d->controls) {
        Window* c = Find(h);
        if (c != nullptr && c->controlKind == ControlKind::DefPushButton) {
            id = c->id;
            button = h;
        }
    }
    if (button && !takesInput(button))
        return false;
    SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id), notifyParam(button, BN_CLICKED));
    return true;
}

bool UserCloseBox(HWND dialog) {
    Window* d = Find(dialog);
    if (d == nullptr || !takesInput(dialog))
        return false;
    if (d->kind == WindowKind::Dialog &&
        (d->dialogTemplate == nullptr || (d->dialogTemplate->style & DLG_SYSMENU) == 0))
        return false; // no close box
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
    SendMessage(c->parent, WM_HSCROLL, code,
                MAKELPARAM(static_cast<uint16_t>(pos), static_cast<uint16_t>(scrollBar.id)));
    return true;
}

void UserUncover(HWND dialog) {
    Window* d = Find(dialog);
    if (d == nullptr)
        return;
    for (HWND h : d->controls)
        if (Window* c = Find(h))
            detail::ClearDrawing(*c);
    d->needsPaint = true;
    detail::Paint(dialog);
}

} // namespace ui

void ui::detail::ResetWindows() {
    auto& table = detail::Table();
    for (auto it = table.begin(); it != table.end();) {
        if (it->first == kDesktopId)
            ++it;
        else
            it = table.erase(it);
    }
    for (FoundSlot& slot : foundSlots)
        slot = FoundSlot{};
    dlgItemMemo = DlgItemMemo{};
    focusWindow = HWND{};
    classes().clear();
}

} // namespace nuv
