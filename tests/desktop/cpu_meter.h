// CPU time of this process (user + system, every thread) over a stretch of work.
#pragma once

#include <sys/resource.h>

namespace nuv::testing {

inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds that work() costs.
template <typename Work> double cpuSecondsOf(Work work) {
    double before = processCpuSeconds();
    work();
    return processCpuSeconds() - before;
}

} // namespace nuv::testing
