// The message queue and the loop: posted messages in order, paints when nothing
// else waits, and waiting on the reactor (renderer input, ports, timers) without
// spinning when there is nothing to do.
#include <algorithm>
#include <deque>

#include "platform/events/reactor.h"
#include "platform/ui/ui_detail.h"

namespace nuv {

using ui::WindowKind;
using ui::detail::Find;
using ui::detail::Window;

namespace {

std::deque<MSG>& queue() {
    static std::deque<MSG> messages;
    return messages;
}

bool (*yieldProbe)() = nullptr;

bool inRange(UINT message, UINT minMessage, UINT maxMessage) {
    if (minMessage == 0 && maxMessage == 0)
        return true;
    return message >= minMessage && message <= maxMessage;
}

// The window or one of its controls.
bool belongsTo(HWND window, HWND filter) {
    if (!filter || window == filter)
        return true;
    Window* w = Find(window);
    return w != nullptr && w->kind == WindowKind::Control && w->parent == filter;
}

// Messages for windows that are gone are dropped, as if never posted.
void dropDead() {
    std::erase_if(queue(), [](const MSG& m) { return m.hwnd && Find(m.hwnd) == nullptr; });
}

// Lets the event sources (renderer input, ports, timers) post what is pending.
// A loop's turn right after its wait on the reactor has seen the reactor
// already: another look would find only what arrived in the few instructions
// since, and the next wait returns at once for that anyway. A line that brings
// a few bytes a wake-up then costs one wait, not two.
void gatherPending(bool reactorSeen = false) {
    if (ui::Renderer* r = ui::CurrentRenderer())
        r->pollInput(true);
    if (!reactorSeen)
        events::RunOnce(0);
}

// The yield test's look at the sources: user input arrives but does not act yet.
// True when user actions wait.
bool gatherWithoutActing() {
    ui::Renderer* r = ui::CurrentRenderer();
    bool inputWaits = r != nullptr && r->pollInput(false);
    events::RunOnce(0);
    return inputWaits;
}

// The yield test's answer when it is yes before the sources are looked at: a
// message waits, or the port being read is empty with its next byte announced.
// Looking could only add messages, so the answer stays yes without the look.
bool yieldsWithoutGathering(MSG* msg) {
    dropDead();
    if (!queue().empty()) {
        if (msg != nullptr)
            *msg = queue().front();
        return true;
    }
    if (yieldProbe != nullptr && yieldProbe()) {
        if (msg != nullptr)
            *msg = MSG{};
        return true;
    }
    return false;
}

bool pop(MSG* msg) {
    dropDead();
    if (queue().empty())
        return false;
    *msg = queue().front();
    queue().pop_front();
    return true;
}

// One turn of the loop: a posted message, else a paint; false when neither waits.
bool dispatchOne() {
    MSG msg;
    if (pop(&msg)) {
        DispatchMessage(&msg);
        return true;
    }
    HWND paint = ui::detail::NextPaint();
    if (paint) {
        ui::detail::Paint(paint);
        return true;
    }
    return false;
}

bool somethingWaits() {
    dropDead();
    return !queue().empty() || static_cast<bool>(ui::detail::NextPaint());
}

// Waits up to timeoutMs (-1: without limit) for the reactor, after giving the
// renderer its idle turn. Answers false when the time ran out with nothing done.
// reactorSeen: set when the wait was the reactor's own, which ran what was ready.
bool idleWait(int timeoutMs, bool& reactorSeen) {
    reactorSeen = false;
    if (ui::Renderer* r = ui::CurrentRenderer(); r != nullptr && r->idle())
        return true;
    if (somethingWaits())
        return true;
    if (ui::Renderer* r = ui::CurrentRenderer(); r != nullptr && r->wait(timeoutMs))
        return true;
    reactorSeen = true;
    return events::RunOnce(timeoutMs) > 0;
}

int remainingMs(uint64_t deadlineUs) {
    uint64_t now = events::NowUs();
    if (now >= deadlineUs)
        return 0;
    return static_cast<int>((deadlineUs - now + 999) / 1000);
}

RECT clientRectIn(const Window& control, const Window& dialog) {
    POINT origin = ui::detail::ClientOrigin(dialog);
    const RECT& c = control.rect;
    return RECT{c.left - origin.x, c.top - origin.y, c.right - origin.x, c.bottom - origin.y};
}

} // namespace

namespace ui::detail {

void ClearQueue() {
    queue().clear();
}

HWND NextPaint() {
    for (auto& [id, w] : Table())
        if (w.needsPaint && w.visible && !w.destroying)
            return w.handle;
    return HWND{};
}

void Paint(HWND window) {
    Window* w = Find(window);
    if (w == nullptr)
        return;
    // Marked painted first: a procedure that invalidates again gets another paint.
    w->needsPaint = false;
    SendMessage(window, WM_PAINT, 0, 0);
}

} // namespace ui::detail

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    queue().push_back(MSG{window, message, wParam, lParam});
    return true;
}

bool MergeIntoQueuedMessage(HWND window, UINT message, WPARAM wParam, LPARAM bits) {
    for (MSG& m : queue()) {
        if (m.hwnd == window && m.message == message && m.wParam == wParam) {
            m.lParam |= bits;
            return true;
        }
    }
    return false;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (w == nullptr)
        return 0;
    switch (w->kind) {
    case WindowKind::Dialog:
        return ui::detail::DialogManagerProc(*w, message, wParam, lParam);
    case WindowKind::Control:
        return ui::detail::ControlProc(*w, message, wParam, lParam);
    case WindowKind::Plain:
        if (w->proc != nullptr)
            return w->proc(window, message, wParam, lParam);
        return DefWindowProc(window, message, wParam, lParam);
    }
    return 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

BOOL PeekMessage(MSG* msg, HWND filter, UINT minMessage, UINT maxMessage, UINT flags) {
    bool anyMessage = !filter && minMessage == 0 && maxMessage == 0;
    if (anyMessage && (flags & PM_REMOVE) == 0 && yieldsWithoutGathering(msg))
        return TRUE;
    bool inputWaits = gatherWithoutActing();
    dropDead();
    auto& q = queue();
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!belongsTo(it->hwnd, filter) || !inRange(it->message, minMessage, maxMessage))
            continue;
        if (msg != nullptr)
            *msg = *it;
        if ((flags & PM_REMOVE) != 0)
            q.erase(it);
        return TRUE;
    }
    if (inRange(WM_PAINT, minMessage, maxMessage)) {
        HWND paint = ui::detail::NextPaint();
        if (paint && belongsTo(paint, filter)) {
            if (msg != nullptr)
                *msg = MSG{paint, WM_PAINT, 0, 0};
            return TRUE; // a paint stays until it is painted
        }
    }
    if (anyMessage && (inputWaits || (yieldProbe != nullptr && yieldProbe()))) {
        if (msg != nullptr)
            *msg = MSG{};
        return TRUE;
    }
    return FALSE;
}

void WaitMessage() {
    for (bool reactorSeen = false;;) {
        gatherPending(reactorSeen);
        if (somethingWaits())
            return;
        idleWait(-1, reactorSeen);
    }
}

BOOL GetMessage(MSG* msg, HWND, UINT, UINT) {
    for (bool reactorSeen = false;;) {
        gatherPending(reactorSeen);
        if (pop(msg))
            return TRUE;
        HWND paint = ui::detail::NextPaint();
        if (paint) {
            *msg = MSG{paint, WM_PAINT, 0, 0};
            return TRUE;
        }
        idleWait(-1, reactorSeen);
    }
}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr || !msg->hwnd || Find(msg->hwnd) == nullptr)
        return 0;
    if (msg->message == WM_PAINT) {
        ui::detail::Paint(msg->hwnd);
        return 0;
    }
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int DispatchPending() {
    gatherPending();
    int count = 0;
    while (dispatchOne())
        ++count;
    return count;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    uint64_t deadline =
        timeoutMs < 0 ? 0 : events::NowUs() + static_cast<uint64_t>(timeoutMs) * 1000u;
    bool reactorSeen = false;
    while (!done()) {
        gatherPending(reactorSeen);
        reactorSeen = false;
        if (dispatchOne())
            continue;
        if (done()) // a source's callback (a timer, a signal) may have ended it
            break;
        int wait = timeoutMs < 0 ? -1 : remainingMs(deadline);
        if (timeoutMs >= 0 && wait == 0)
            break;
        idleWait(wait, reactorSeen);
    }
    return done();
}

// The modal run of DialogBoxParam: serves the whole queue until the dialog ends.
int RunModalLoop(HWND dialog) {
    for (bool reactorSeen = false;;) {
        Window* d = Find(dialog);
        if (d == nullptr)
            return -1;
        if (d->ended)
            return d->result;
        gatherPending(reactorSeen);
        reactorSeen = false;
        if (dispatchOne())
            continue;
        d = Find(dialog);
        if (d == nullptr || d->ended)
            continue;
        idleWait(-1, reactorSeen);
    }
}

void SetYieldProbe(bool (*probe)()) {
    yieldProbe = probe;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    if (w->kind == WindowKind::Control) {
        // The control's owner draws into it: clear it and let the dialog paint again.
        ui::detail::ClearDrawing(*w);
        if (Window* d = Find(w->parent))
            d->needsPaint = true;
        return TRUE;
    }
    w->needsPaint = true;
    for (HWND h : w->controls) {
        Window* c = Find(h);
        if (c == nullptr)
            continue;
        // The program may pass a control's window rectangle as GetWindowRect gave it (screen
        // coordinates) where client coordinates are meant; either way that control is meant.
        if (rect == nullptr || ui::detail::Intersects(*rect, clientRectIn(*c, *w)) ||
            ui::detail::Intersects(*rect, c->rect))
            ui::detail::ClearDrawing(*c);
    }
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    Window* w = Find(window);
    if (w == nullptr)
        return FALSE;
    if (w->kind == WindowKind::Control)
        window = w->parent;
    Window* target = Find(window);
    if (target != nullptr && target->needsPaint && target->visible)
        ui::detail::Paint(window);
    return TRUE;
}

void RepaintNow(HWND control) {
    if (Find(control) == nullptr)
        return;
    if (ui::Renderer* r = ui::CurrentRenderer())
        r->repaintNow(control);
}

} // namespace nuv
