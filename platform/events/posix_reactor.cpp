// The POSIX backend of the reactor: one epoll over descriptors, timerfd and signalfd.
#include "platform/events/reactor.h"

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/events/timer_table.h"

namespace nuv::events {
namespace {

struct Watch {
    int fd;
    std::function<void()> onReadable;
};

struct Reactor {
    int epollFd = -1;
    int timerFd = -1;
    int nextId = 1;
    std::map<WatchId, Watch> watches;
    detail::TimerTable timers;
    uint64_t armedForUs = 0; // due time the timerfd is armed for, 0 = disarmed
    // Another loop waits on the reactor's descriptor (PollFd() was asked): every
    // due timer must make it readable. Otherwise RunOnce is the only waiter and
    // runs a timer that is due already without the descriptor (a pump asked
    // for "at the next turn" then costs no system call).
    bool embedded = false;

    Reactor() {
        epollFd = epoll_create1(EPOLL_CLOEXEC);
        timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0; // id 0 stands for the timer descriptor
        epoll_ctl(epollFd, EPOLL_CTL_ADD, timerFd, &ev);
    }
};

Reactor& reactor() {
    static Reactor r;
    return r;
}

bool timerDueNow(const Reactor& r) {
    uint64_t due = r.timers.earliestDue();
    return !r.embedded && due != 0 && due <= NowUs();
}

void rearmTimerFd(Reactor& r) {
    if (timerDueNow(r))
        return; // RunOnce runs it at its next turn; the descriptor stays as it is
    uint64_t due = r.timers.earliestDue();
    if (due == r.armedForUs)
        return;
    itimerspec spec{};
    if (due != 0) {
        spec.it_value.tv_sec = static_cast<time_t>(due / 1000000);
        spec.it_value.tv_nsec = static_cast<long>((due % 1000000) * 1000);
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
            spec.it_value.tv_nsec = 1;
    }
    timerfd_settime(r.timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
    r.armedForUs = due;
}

// fdReady: the timer descriptor has expired and is drained here.
int runDueTimers(Reactor& r, bool fdReady) {
    if (fdReady) {
        // One read takes every expiration of the one-shot timer: a second would
        // only answer EAGAIN.
        uint64_t buf;
        (void)!read(r.timerFd, &buf, sizeof buf);
        r.armedForUs = 0; // the descriptor has expired or been drained: arm it anew below
    }
    int ran = r.timers.runDue(NowUs());
    rearmTimerFd(r);
    return ran;
}

} // namespace

uint64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

namespace {

WatchId watchFor(Waitable w, uint32_t events, std::function<void()> onReady) {
    Reactor& r = reactor();
    int fd = static_cast<int>(w);
    WatchId id = r.nextId++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = static_cast<uint64_t>(id);
    if (epoll_ctl(r.epollFd, EPOLL_CTL_ADD, fd, &ev) != 0)
        return -1;
    r.watches[id] = Watch{fd, std::move(onReady)};
    return id;
}

} // namespace

WatchId WatchFd(Waitable fd, std::function<void()> onReadable) {
    return watchFor(fd, EPOLLIN | EPOLLRDHUP, std::move(onReadable));
}

WatchId WatchFdWritable(Waitable fd, std::function<void()> onWritable) {
    return watchFor(fd, EPOLLOUT, std::move(onWritable));
}

void UnwatchFd(WatchId id) {
    Reactor& r = reactor();
    auto it = r.watches.find(id);
    if (it == r.watches.end())
        return;
    epoll_ctl(r.epollFd, EPOLL_CTL_DEL, it->second.fd, nullptr);
    r.watches.erase(it);
}

TimerId StartTimer(int64_t delayMs, std::function<void()> fire) {
    Reactor& r = reactor();
    TimerId id = r.nextId++;
    uint64_t delayUs = delayMs > 0 ? static_cast<uint64_t>(delayMs) * 1000u : 0u;
    r.timers.add(id, NowUs() + delayUs, std::move(fire));
    rearmTimerFd(r);
    return id;
}

void CancelTimer(TimerId id) {
    Reactor& r = reactor();
    if (r.timers.cancel(id))
        rearmTimerFd(r);
}

int64_t MsUntilNextTimer() {
    return reactor().timers.msUntilEarliest(NowUs());
}

int RunOnce(int timeoutMs) {
    Reactor& r = reactor();
    constexpr int kMaxEvents = 32;
    epoll_event events[kMaxEvents];
    bool timersDue = timerDueNow(r);
    // EINTR (a signal) counts as a wake-up with nothing ready: the caller looks again.
    int n = epoll_wait(r.epollFd, events, kMaxEvents, timersDue ? 0 : timeoutMs);
    if (n <= 0)
        return timersDue ? runDueTimers(r, false) : 0;
    int ran = 0;
    bool timerReady = false;
    // Collect ids first: a callback may unwatch another descriptor of this batch.
    std::vector<WatchId> ready;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == 0)
            timerReady = true;
        else
            ready.push_back(static_cast<WatchId>(events[i].data.u64));
    }
    for (WatchId id : ready) {
        auto it = r.watches.find(id);
        if (it == r.watches.end())
            continue;
        auto callback = it->second.onReadable; // copy: the watch may go away inside
        callback();
        ++ran;
    }
    if (timerReady || timersDue)
        ran += runDueTimers(r, timerReady);
    return ran;
}

WatchId WatchTerminationSignals(std::function<void(int)> onSignal) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return -1;
    int fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        return -1;
    return WatchFd(fd, [fd, onSignal] {
        signalfd_siginfo info{};
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            onSignal(static_cast<int>(info.ssi_signo));
    });
}

void RequestTermination() {
    kill(getpid(), SIGTERM); // to the process: the signal descriptor takes it
}

void IgnoreBrokenPipe() {
    signal(SIGPIPE, SIG_IGN);
}

int WaitForAny(const Waitable* waitables, int count, int timeoutMs) {
    constexpr int kMaxWaitables = 8;
    pollfd fds[kMaxWaitables];
    int n = count < kMaxWaitables ? count : kMaxWaitables;
    for (int i = 0; i < n; ++i)
        fds[i] = pollfd{static_cast<int>(waitables[i]), POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        if (fds[i].revents != 0)
            return i;
    }
    return -1;
}

int PollFd() {
    Reactor& r = reactor();
    if (!r.embedded) {
        r.embedded = true;
        r.armedForUs = ~uint64_t{0}; // whatever it was armed for: arm it for the earliest now
        rearmTimerFd(r);
    }
    return r.epollFd;
}

void ResetForTests() {
    Reactor& r = reactor();
    for (const auto& [id, w] : r.watches)
        epoll_ctl(r.epollFd, EPOLL_CTL_DEL, w.fd, nullptr);
    r.watches.clear();
    r.timers.clear();
    rearmTimerFd(r);
}

} // namespace nuv::events
