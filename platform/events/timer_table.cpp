#include "platform/events/timer_table.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace nuv::events::detail {

void TimerTable::add(TimerId id, uint64_t dueUs, std::function<void()> fire) {
    timers_[id] = Timer{dueUs, std::move(fire)};
}

bool TimerTable::cancel(TimerId id) {
    return timers_.erase(id) > 0;
}

void TimerTable::clear() {
    timers_.clear();
}

uint64_t TimerTable::earliestDue() const {
    uint64_t best = 0;
    for (const auto& [id, t] : timers_) {
        if (best == 0 || t.dueUs < best)
            best = t.dueUs;
    }
    return best;
}

int64_t TimerTable::msUntilEarliest(uint64_t nowUs) const {
    uint64_t due = earliestDue();
    if (due == 0)
        return -1;
    return due <= nowUs ? 0 : static_cast<int64_t>((due - nowUs + 999) / 1000);
}

int TimerTable::runDue(uint64_t nowUs) {
    // Timers that fell due together (the process was kept off the CPU, or a callback
    // ran long) fire in the order of their due times, not in the order they were set.
    std::vector<std::pair<uint64_t, TimerId>> due;
    for (const auto& [id, t] : timers_) {
        if (t.dueUs <= nowUs)
            due.emplace_back(t.dueUs, id);
    }
    std::sort(due.begin(), due.end());
    int ran = 0;
    for (auto [dueUs, id] : due) {
        auto it = timers_.find(id);
        if (it == timers_.end())
            continue; // cancelled by an earlier callback
        auto fire = std::move(it->second.fire);
        timers_.erase(it);
        fire();
        ++ran;
    }
    return ran;
}

} // namespace nuv::events::detail
