// Something the reactor can watch and a test can make ready at will: a pipe on
// POSIX systems, a manual-reset event on Windows.
#pragma once

#include "platform/events/reactor.h"

namespace nuv::testing {

class WakeSource {
  public:
    WakeSource();
    ~WakeSource();
    WakeSource(const WakeSource&) = delete;
    WakeSource& operator=(const WakeSource&) = delete;

    bool valid() const;
    events::Waitable waitable() const;
    // Makes it ready.
    void signal();
    // Makes it not ready again; true when it was ready.
    bool take();

  private:
    events::Waitable read_ = events::kNoWaitable;
    events::Waitable write_ = events::kNoWaitable;
};

} // namespace nuv::testing
