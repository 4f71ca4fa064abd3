// The toolkit-neutral window model's tree: handles, classes, windows, their place, order, focus.
#include <algorithm>
#include <strings.h>
#include <vector>

#include "platform/text/trace.h"
#include "platform/ui/ui_detail.h"

namespace nuv {

using ui::Change;
using ui::WindowKind;
using ui::detail::Find;
using ui::detail::kDesktopId;
using ui::detail::Notify;
using ui::detail::Table;
using ui::detail::Window;

namespace {

// Handle 1 is the desktop; numbers are never reused within a run.
uint32_t nextHandle = kDesktopId + 1;
// Counts up whenever a window is made or raised, so no two get the same value. It starts at 1
// because TopWindow() begins its search with 0 as lower than any of them.
uint64_t nextZ = 1;
HWND focusWindow{};

// The windows Find() answered last, one slot for each handle modulo the
// number of slots: a status line rewritten for every byte, a progress window
// and its controls stepped for every hundred bytes are looked up without a
// search, even in turn. Handles are numbered in order, so a dialog and its
// controls take different slots. Entries of the table stay where they are
// until they are erased, and forgetWindow() clears their slot.
struct FoundSlot {
    // An empty slot has a null window. Find() tests that pointer as well as the id, or the null
    // handle 0 would match an empty slot 0.
    uint32_t id = 0;
    Window* window = nullptr;
};
// Handles 2 and 18 share slot 2: the one looked up last pushes out the other, which costs only a
// new search.
constexpr uint32_t kFoundSlots = 16;
FoundSlot foundSlots[kFoundSlots];

FoundSlot& foundSlotOf(uint32_t id) {
    return foundSlots[id % kFoundSlots];
}

// The slot is cleared only if it holds this very handle, as another window may have taken it
// since. Entries must be erased through here or, as in ResetWindows(), with the slots cleared as
// well; otherwise Find() would follow a dangling pointer.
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

// Names match without regard to case, so "Main" and "MAIN" are one class. The pointer holds only
// until the list grows or is cleared.
const WindowClass* findClass(const char* name) {
    for (const WindowClass& c : classes())
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    return nullptr;
}

// a renderer tells the real one.
int screenWidth = ui::detail::kScreenWidth;
int screenHeight = ui::detail::kScreenHeight;

// The desktop's entry is made on first request; an empty handle shows that it is new.
Window& desktop() {
    Window& w = Table()[kDesktopId];
    if (!w.handle) {
        w.handle = HWND{kDesktopId};
        w.className = "#desktop";
        w.visible = true;
    }
    // Written on every call, so that a change by SetScreenSize() shows at the next lookup.
    w.rect = RECT{0, 0, screenWidth, screenHeight};
    return w;
}

// Where the client area of a window starts on the screen.
POINT clientOrigin(const Window& w) {
    return POINT{w.rect.left + w.frame.left, w.rect.top + w.frame.top};
}

RECT clientOf(const Window& w) {
    POINT origin = clientOrigin(w);
    int right = w.rect.right - w.frame.right;
    int bottom = w.rect.bottom - w.frame.bottom;
    // For a dialog from x 100 to 300 with 3 wide borders, the origin is 103 and the right edge
    // 297, giving a client width of 194. A window smaller than its frame gets 0, not a negative
    // size.
    return RECT{0, 0, std::max(0, right - origin.x), std::max(0, bottom - origin.y)};
}

void destroyTree(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || w->destroying)
        return;
    // Marked before any procedure runs: from here Find() answers null for the window, so a
    // DestroyWindow() from its WM_DESTROY handler, or a second visit through its owner, ends at
    // once.
    w->destroying = true;
    if (w->kind == WindowKind::Plain && w->proc != nullptr)
        w->proc(window, WM_DESTROY, 0, 0);
    else if (w->kind == WindowKind::Dialog && w->dlgProc != nullptr)
        w->dlgProc(window, WM_DESTROY, 0, 0);
    // Owned windows go with their owner.
    std::vector<HWND> owned;
    // Handles are gathered first, because destroying a window erases entries, possibly the one
    // this loop stands on.
    for (auto& [id, other] : Table())
        if (other.parent == window && other.kind != WindowKind::Control)
            owned.push_back(other.handle);
    for (HWND h : owned)
        destroyTree(h);
    // The handlers and the owned windows' destruction ran in between, so the entry is looked up
    // afresh.
    auto it = Table().find(window.id); // Find() no longer answers for it
    if (it == Table().end())
        return;
    w = &it->second;
    std::vector<HWND> controls = w->controls;
    // Kept aside because the entry is erased before the font is deleted.
    HFONT font = w->font;
    // The controls go silently, with neither WM_DESTROY nor a Destroyed notification of their own;
    // the renderer hears of their window only.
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
    // Comes last, when the handle is out of the table: the renderer can no longer read the
    // window's state.
    Notify(window, Change::Destroyed);
}

} // namespace

namespace ui::detail {

// A map keeps its other entries in place when one is added or erased; the found slots and every
// Window reference held across calls rest on that.
std::map<uint32_t, Window>& Table() {
    static std::map<uint32_t, Window> windows;
    return windows;
}

// The search behind Find(), out of line so that an answer from the found slots
// (every byte of a reception asks for the status line) costs a few instructions.
[[gnu::noinline]] static Window* searchAndRemember(HWND window) {
    // The desktop never enters a slot, since desktop() has to refresh its rectangle each time.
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
    // A window may have been marked for destruction after it was remembered, so the mark is tested
    // here too.
    if (slot.window != nullptr && slot.id == window.id)
        return slot.window->destroying ? nullptr : slot.window;
    return searchAndRemember(window);
}

void Notify(HWND window, Change what) {
    // With no renderer the change is simply dropped and the model runs on alone.
    if (Renderer* r = CurrentRenderer())
        r->changed(window, what);
}

POINT ClientOrigin(const Window& w) {
    return clientOrigin(w);
}

bool Intersects(const RECT& a, const RECT& b) {
    // Edges that merely touch do not count: 0 to 10 and 10 to 20 have nothing in common.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Window& NewWindow(WindowKind kind) {
    HWND handle{nextHandle++};
    Window& w = Table()[handle.id];
    w.handle = handle;
    w.kind = kind;
    w.z = nextZ++;
    return w;
}

} // namespace ui::detail

// ---- Classes and windows ----------------------------------------------------------

ATOM RegisterClass(const char* className, WNDPROC proc) {
    if (className == nullptr || findClass(className) != nullptr)
        return 0;
    classes().push_back(WindowClass{className, proc});
    // The size is taken after the insertion, so the first class gets 0xC001. 0 is left to mean
    // failure, such as a name already registered.
    return static_cast<ATOM>(0xC000 + classes().size());
}

HWND CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int cx,
                  int cy, HWND parent) {
    const WindowClass* c = className != nullptr ? findClass(className) : nullptr;
    if (c == nullptr)
        return HWND{};
    Window& w = ui::detail::NewWindow(WindowKind::Plain);
    w.className = c->name;
    w.proc = c->proc;
    w.text = title != nullptr ? title : "";
    w.style = style;
    w.parent = parent;
    w.visible = (style & WS_VISIBLE) != 0;
    w.enabled = (style & WS_DISABLED) == 0;
    // The place is taken as screen coordinates; the parent's origin is not added. The window
    // procedure is not called during creation either.
    w.rect = RECT{x, y, x + cx, y + cy};
    HWND handle = w.handle;
    Notify(handle, Change::Created);
    trace::Say("ui",
               [&] { return "CreateWindow " + c->name + " -> " + std::to_string(handle.id); });
    return handle;
}

BOOL DestroyWindow(HWND window) {
    Window* w = Find(window);
    if (w == nullptr || window.id == kDesktopId)
        return FALSE;
    trace::Say("ui", [&] { return "DestroyWindow " + std::to_string(window.id); });
    // Left in the dialog's list, the handle would stay there as a dead entry for each walk over
    // the controls.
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
    // A procedure that wants to keep its window open must not pass WM_CLOSE on to here.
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
    // Only a dialog going from hidden to shown is invalidated; showing it again asks for no new
    // paint. The renderer is told either way.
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
    // Both pairs give the same size: nothing is taken off for a caption or task bar.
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

BOOL EnableWindow(HWND window, BOOL enable) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    w->enabled = enable != 0;
    // True only for a real change: a window that was disabled and is now enabled, or was enabled
    // and is now disabled.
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
    // The null handle passes and takes the focus away from all windows, while a dead handle leaves
    // it where it was.
    if (window && Find(window) == nullptr)
        return previous;
    // The focus moves before EN_KILLFOCUS goes out, so the handler sees the new owner in
    // GetFocus() and may itself move the focus on with the last word.
    focusWindow = window;
    Notify(window, Change::Focus);
    // Leaving an edit field tells its dialog, as the dialog manager does.
    if (Window* left = Find(previous); left != nullptr && left->kind == WindowKind::Control &&
                                       left->controlKind == ControlKind::Edit)
        ui::detail::NotifyParent(*left, EN_KILLFOCUS);
    return previous;
}

HWND GetFocus() {
    // A window in the middle of its destruction may still be noted here, but is not given out.
    return Find(focusWindow) != nullptr ? focusWindow : HWND{};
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

// The window to insert after is ignored: without SWP_NOZORDER any call puts the window on top.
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
                // With the dialog at 100 and a left border of 3, an x of 10 puts the control at
                // 113 on the screen.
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
        // Controls hold screen coordinates, so they must travel with their dialog. Moving it from
        // 100 to 150 adds 50 to both their left and right; a mere change of size adds 0.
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
    // The table runs in order of creation and the loop does not stop at a match, so the last one
    // found is the newest.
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

void SetScreenSize(int width, int height) {
    // One unusable value resets both: 1280 by 0 gives 1024 by 768. Windows already placed stay
    // where they are.
    if (width > 0 && height > 0) {
        screenWidth = width;
        screenHeight = height;
    } else {
        screenWidth = ui::detail::kScreenWidth;
        screenHeight = ui::detail::kScreenHeight;
    }
}

} // namespace ui

void ui::detail::ResetWindows() {
    auto& table = detail::Table();
    // Windows vanish without WM_DESTROY or word to the renderer. The handle counter runs on, so a
    // handle kept from before cannot match a new window.
    for (auto it = table.begin(); it != table.end();) {
        if (it->first == kDesktopId)
            ++it;
        else
            it = table.erase(it);
    }
    for (FoundSlot& slot : foundSlots)
        slot = FoundSlot{};
    ui::detail::ForgetDlgItem();
    focusWindow = HWND{};
    // Classes must be registered again after a reset, or CreateWindow() returns a null handle.
    classes().clear();
}

} // namespace nuv
