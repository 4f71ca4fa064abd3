// The one event source of the program: file descriptors to watch for input and
// one-shot timers, waited on together without spinning.
//
// Everything runs on one thread. Callbacks run from runOnce(); a callback may
// watch, unwatch, start or cancel anything, itself included.
//
// The reactor is itself one descriptor (pollFd()) that becomes readable when a
// watched descriptor is ready or a timer is due, so another event loop (the Qt
// one) can embed it with a single socket notifier and call runOnce(0).
#pragma once

#include <cstdint>
#include <functional>

namespace nuv::events {

using WatchId = int;
using TimerId = int;

// Calls onReadable whenever fd has input, a hang-up or an error. Returns 0 or more, or -1.
WatchId watchFd(int fd, std::function<void()> onReadable);
// Calls onWritable whenever fd takes output again, or has an error. Returns 0 or
// more, or -1 (a descriptor that cannot be watched: a regular file, /dev/null).
WatchId watchFdWritable(int fd, std::function<void()> onWritable);
void unwatchFd(WatchId id);

// Calls fire once, delayMs milliseconds from now. Returns 0 or more, or -1.
TimerId startTimer(int64_t delayMs, std::function<void()> fire);
void cancelTimer(TimerId id);

// Calls onSignal(signal number) when SIGINT, SIGTERM or SIGHUP arrives, instead
// of the default end of the program. The signals stay blocked from then on, so
// one that comes while the program is busy waits for the reactor. Returns 0 or
// more, or -1.
WatchId watchTerminationSignals(std::function<void(int)> onSignal);

// A write to a pipe or socket whose reader has gone answers EPIPE instead of
// ending the program with SIGPIPE.
void IgnoreBrokenPipe();

// Waits at most timeoutMs (-1: without limit, 0: not at all) for a ready
// descriptor or a due timer, then runs the callbacks of all that are ready.
// Returns the number of callbacks run.
int runOnce(int timeoutMs);

// Milliseconds until the earliest timer is due (0 if one is due), -1 when none runs.
int64_t msUntilNextTimer();

// The reactor's own descriptor, readable while something is ready.
int pollFd();

// Monotonic clock in microseconds, the reactor's time base.
uint64_t nowUs();

// Drops every watch and timer (tests).
void resetForTests();

} // namespace nuv::events
