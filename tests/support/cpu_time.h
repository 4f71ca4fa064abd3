// The clocks of assertions about CPU use and latency. Both keep their meaning on
// a loaded machine: CPU time counts only what this process ran, and a latency
// leaves out the time the thread was ready but waited for a CPU.
#pragma once

#include <time.h>

#include <chrono>
#include <fstream>

namespace nuv::testing {

// CPU time of this process (user + system, every thread).
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU seconds that work() costs.
template <typename Work> double cpuSecondsOf(Work work) {
    double before = processCpuSeconds();
    work();
    return processCpuSeconds() - before;
}

// Nanoseconds this thread has spent runnable but waiting for a CPU (the kernel's
// run-queue delay); 0 where the kernel keeps no such figure.
inline double runQueueWaitNs() {
    std::ifstream schedstat("/proc/thread-self/schedstat");
    double onCpuNs = 0, waitingNs = 0;
    if (!(schedstat >> onCpuNs >> waitingNs))
        return 0;
    return waitingNs;
}

// A stopwatch for latencies the program causes: wall-clock time since it started,
// less the time this thread waited for a CPU meanwhile. Waits on timers and on the
// line count; being kept off the CPU by other work on the machine does not.
class LatencyClock {
  public:
    LatencyClock() { restart(); }
    void restart() {
        startWall_ = std::chrono::steady_clock::now();
        startWaitNs_ = runQueueWaitNs();
    }
    double elapsedMs() const {
        double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startWall_)
                .count();
        return wallMs - (runQueueWaitNs() - startWaitNs_) / 1e6;
    }

  private:
    std::chrono::steady_clock::time_point startWall_;
    double startWaitNs_ = 0;
};

} // namespace nuv::testing
