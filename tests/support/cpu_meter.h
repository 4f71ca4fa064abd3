// CPU time of this process (user + system, every thread) over a stretch of work.
#pragma once

#ifdef _WIN32
#include <time.h> // clock_gettime of the POSIX threads library
#else
#include <sys/resource.h>
#endif

namespace nuv::testing {

inline double processCpuSeconds() {
#ifdef _WIN32
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
#endif
}

// The CPU seconds that work() costs.
template <typename Work> double cpuSecondsOf(Work work) {
    double before = processCpuSeconds();
    work();
    return processCpuSeconds() - before;
}

} // namespace nuv::testing
