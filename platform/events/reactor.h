// The one event source of the program: things to watch for input and one-shot
// timers, waited on together without spinning.
//
// What is watched is a Waitable: a file descriptor on POSIX systems, a waitable
// handle (an event, the console input) on Windows. A Windows handle counts as
// ready while it is signalled, so its callback takes what it stands for (resets
// the event, reads the console input) before it returns.
//
// Everything runs on one thread. Callbacks run from RunOnce(); a callback may
// watch, unwatch, start or cancel anything, itself included.
//
// On POSIX systems the reactor is itself one descriptor (PollFd()) that becomes
// readable when a watched descriptor is ready or a timer is due, so another
// event loop (the Qt one) can embed it with a single socket notifier and call
// RunOnce(0).
#pragma once

#include <cstdint>
#include <functional>

namespace nuv::events {

using WatchId = int;
using TimerId = int;

// A file descriptor (POSIX) or a HANDLE (Windows), as a number.
using Waitable = intptr_t;
inline constexpr Waitable kNoWaitable = -1;

// Calls onReadable whenever w has input, a hang-up or an error. Returns 0 or more, or -1.
WatchId WatchFd(Waitable w, std::function<void()> onReadable);
// Calls onWritable whenever w takes output again, or has an error. Returns 0 or
// more, or -1 (one that cannot be watched: a regular file, /dev/null).
WatchId WatchFdWritable(Waitable w, std::function<void()> onWritable);
void UnwatchFd(WatchId id);

// Calls fire once, delayMs milliseconds from now. Returns 0 or more, or -1.
TimerId StartTimer(int64_t delayMs, std::function<void()> fire);
void CancelTimer(TimerId id);

// Calls onSignal(signal number) when SIGINT, SIGTERM or SIGHUP arrives (on
// Windows: Ctrl-C, Ctrl-Break or the console closing, as SIGINT and SIGTERM),
// instead of the default end of the program. The signals stay blocked from then
// on, so one that comes while the program is busy waits for the reactor.
// Returns 0 or more, or -1.
WatchId WatchTerminationSignals(std::function<void(int)> onSignal);

// Asks for the end as SIGTERM does: the callback of WatchTerminationSignals gets
// SIGTERM from the reactor. Safe from any thread (a Windows service's control
// handler runs on one of its own).
void RequestTermination();

// A write to a pipe or socket whose reader has gone answers EPIPE instead of
// ending the program with SIGPIPE.
void IgnoreBrokenPipe();

// Waits at most timeoutMs (-1: without limit, 0: not at all) for a ready
// descriptor or a due timer, then runs the callbacks of all that are ready.
// Returns the number of callbacks run.
int RunOnce(int timeoutMs);

// Waits at most timeoutMs (-1: without limit) until one of the count waitables
// is ready, without running any callback. Its index, or -1 on timeout.
int WaitForAny(const Waitable* waitables, int count, int timeoutMs);

// Milliseconds until the earliest timer is due (0 if one is due), -1 when none runs.
int64_t MsUntilNextTimer();

#ifndef _WIN32
// The reactor's own descriptor, readable while something is ready.
int PollFd();
#else
// With wake on, a wait also ends when the thread's window message queue holds
// input (a native renderer then takes it); the call answers 0 callbacks run.
void WakeOnWindowMessages(bool wake);
#endif

// Monotonic clock in microseconds, the reactor's time base.
uint64_t NowUs();

// Drops every watch and timer (tests).
void ResetForTests();

} // namespace nuv::events
