#include "app/idle_stop.h"

#include <utility>

#include "records/records.h"
#include "records/transfer_vocabulary.h"

namespace nuv {

IdleStop::IdleStop(double seconds, std::function<void()> pressBreak)
    : limitUs_(seconds * 1e6), pressBreak_(std::move(pressBreak)) {
    lastCount_ = commLink.receivedCount;
    lastChangeUs_ = events::NowUs();
    schedule();
}

IdleStop::~IdleStop() {
    events::CancelTimer(timer_);
}

// A quarter of the time between looks (20 ms at least): the stop comes at most a
// quarter late, and a long time costs few wake-ups.
void IdleStop::schedule() {
    int64_t checkMs = static_cast<int64_t>(limitUs_ / 4000);
    timer_ = events::StartTimer(checkMs < 20 ? 20 : checkMs, [this] { check(); });
}

void IdleStop::check() {
    timer_ = -1;
    uint64_t now = events::NowUs();
    if (commLink.receivedCount != lastCount_) {
        lastCount_ = commLink.receivedCount;
        lastChangeUs_ = now;
    }
    if (IsRunning(commLink.status) && static_cast<double>(now - lastChangeUs_) >= limitUs_) {
        stoppedWithData_ = commLink.receivedCount > 0;
        pressBreak_();
        return;
    }
    schedule();
}

} // namespace nuv
