// The reactor's one-shot timers, kept alike by both backends: what is due when,
// and running what is due.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/events/reactor.h"

namespace nuv::events::detail {

class TimerTable {
  public:
    void add(TimerId id, uint64_t dueUs, std::function<void()> fire);
    // true when the timer was there.
    bool cancel(TimerId id);
    void clear();

    // The earliest due time, 0 when no timer runs.
    uint64_t earliestDue() const;
    // Milliseconds from nowUs until the earliest is due (0 if one is due), -1 when none runs.
    int64_t msUntilEarliest(uint64_t nowUs) const;
    // Runs every timer due at nowUs, each once; a callback may start or cancel
    // any timer, a cancelled one of this batch does not run. Returns the number run.
    int runDue(uint64_t nowUs);

  private:
    struct Timer {
        uint64_t dueUs;
        std::function<void()> fire;
    };
    std::map<TimerId, Timer> timers_;
};

} // namespace nuv::events::detail
