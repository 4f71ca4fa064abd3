// The Windows backend of the reactor: one WaitForMultipleObjects over the
// watched handles, with the earliest timer as its timeout. Ctrl-C and the other
// console control events set an event that the reactor watches like any handle.
#include <windows.h>

#include <csignal>
#include <map>
#include <vector>

#include "platform/events/reactor.h"
#include "platform/events/timer_table.h"

namespace nuv::events {
namespace {

struct Watch {
    HANDLE handle;
    std::function<void()> onReadable;
};

struct Reactor {
    int nextId = 1;
    bool windowMessagesWake = false;
    std::map<WatchId, Watch> watches;
    detail::TimerTable timers;
};

Reactor& reactor() {
    static Reactor r;
    return r;
}

HANDLE asHandle(Waitable w) {
    return reinterpret_cast<HANDLE>(w);
}

// The wait's timeout: the caller's, shortened to the earliest timer.
DWORD waitTimeout(int timeoutMs) {
    int64_t untilTimer = MsUntilNextTimer();
    int64_t wait = timeoutMs;
    if (untilTimer >= 0 && (wait < 0 || untilTimer < wait))
        wait = untilTimer;
    return wait < 0 ? INFINITE : static_cast<DWORD>(wait);
}

// The console control handler runs on a thread of its own: it only records the
// event and wakes the reactor.
HANDLE controlEvent = nullptr;
volatile LONG pendingSignal = 0;

BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedExchange(&pendingSignal, SIGINT);
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&pendingSignal, SIGTERM);
        break;
    default:
        return FALSE;
    }
    SetEvent(controlEvent);
    return TRUE;
}

} // namespace

uint64_t NowUs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
    uint64_t perSecond = static_cast<uint64_t>(frequency);
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

WatchId WatchFd(Waitable w, std::function<void()> onReadable) {
    Reactor& r = reactor();
    // WaitForMultipleObjects takes at most 64 handles.
    if (w == kNoWaitable || w == 0 || r.watches.size() >= MAXIMUM_WAIT_OBJECTS)
        return -1;
    WatchId id = r.nextId++;
    r.watches[id] = Watch{asHandle(w), std::move(onReadable)};
    return id;
}

// A Windows handle tells nothing of room for output: none can be watched so
// (the output of the programs writes on a thread of its own instead).
WatchId WatchFdWritable(Waitable, std::function<void()>) {
    return -1;
}

void UnwatchFd(WatchId id) {
    reactor().watches.erase(id);
}

TimerId StartTimer(int64_t delayMs, std::function<void()> fire) {
    Reactor& r = reactor();
    TimerId id = r.nextId++;
    uint64_t delayUs = delayMs > 0 ? static_cast<uint64_t>(delayMs) * 1000u : 0u;
    r.timers.add(id, NowUs() + delayUs, std::move(fire));
    return id;
}

void CancelTimer(TimerId id) {
    reactor().timers.cancel(id);
}

int64_t MsUntilNextTimer() {
    return reactor().timers.msUntilEarliest(NowUs());
}

int RunOnce(int timeoutMs) {
    Reactor& r = reactor();
    std::vector<HANDLE> handles;
    std::vector<WatchId> ids;
    for (const auto& [id, w] : r.watches) {
        handles.push_back(w.handle);
        ids.push_back(id);
    }
    DWORD timeout = waitTimeout(timeoutMs);
    DWORD result = WAIT_TIMEOUT;
    if (r.windowMessagesWake) {
        // Input already queued counts too: the renderer takes it once this returns.
        result = MsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(),
                                             timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    } else if (handles.empty()) {
        if (timeout != 0)
            Sleep(timeout);
    } else {
        result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                        timeout);
    }
    int ran = 0;
    if (result < WAIT_OBJECT_0 + handles.size()) {
        // The first signalled handle woke the wait (and an auto-reset event is
        // reset by it); the others that are signalled too are served in the same
        // turn, as epoll reports them together.
        size_t first = result - WAIT_OBJECT_0;
        for (size_t i = first; i < handles.size(); ++i) {
            if (i != first && WaitForSingleObject(handles[i], 0) != WAIT_OBJECT_0)
                continue;
            auto it = r.watches.find(ids[i]);
            if (it == r.watches.end())
                continue;                          // unwatched by an earlier callback
            auto callback = it->second.onReadable; // copy: the watch may go away inside
            callback();
            ++ran;
        }
    }
    if (MsUntilNextTimer() == 0)
        ran += r.timers.runDue(NowUs());
    return ran;
}

int WaitForAny(const Waitable* waitables, int count, int timeoutMs) {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    int n = count < MAXIMUM_WAIT_OBJECTS ? count : MAXIMUM_WAIT_OBJECTS;
    for (int i = 0; i < n; ++i)
        handles[i] = asHandle(waitables[i]);
    DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (n == 0) {
        Sleep(timeout);
        return -1;
    }
    DWORD result = WaitForMultipleObjects(static_cast<DWORD>(n), handles, FALSE, timeout);
    if (result < WAIT_OBJECT_0 + static_cast<DWORD>(n))
        return static_cast<int>(result - WAIT_OBJECT_0);
    return -1;
}

WatchId WatchTerminationSignals(std::function<void(int)> onSignal) {
    if (controlEvent == nullptr) {
        controlEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (controlEvent == nullptr)
            return -1;
    }
    // Fails in a service, which has no console: its stop requests come by
    // RequestTermination.
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    // An auto-reset event: the wait that reports it also resets it.
    WatchId id = WatchFd(reinterpret_cast<Waitable>(controlEvent), [onSignal] {
        LONG signal = InterlockedExchange(&pendingSignal, 0);
        if (signal != 0)
            onSignal(static_cast<int>(signal));
    });
    if (pendingSignal != 0)
        SetEvent(controlEvent); // asked for before the watch
    return id;
}

void RequestTermination() {
    InterlockedExchange(&pendingSignal, SIGTERM);
    if (controlEvent != nullptr)
        SetEvent(controlEvent);
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails with
// ERROR_NO_DATA.
void IgnoreBrokenPipe() {}

void WakeOnWindowMessages(bool wake) {
    reactor().windowMessagesWake = wake;
}

void ResetForTests() {
    Reactor& r = reactor();
    r.watches.clear();
    r.timers.clear();
}

} // namespace nuv::events
