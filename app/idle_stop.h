// The end of an Ardo stream when --idle-stop is given: "Break" once no byte has
// arrived for the time, while a reception runs. Ardo has no end of its own.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/events/reactor.h"

namespace nuv {

class IdleStop {
  public:
    // pressBreak: the front end's own way to press "Break".
    IdleStop(double seconds, std::function<void()> pressBreak);
    ~IdleStop();
    IdleStop(const IdleStop&) = delete;
    IdleStop& operator=(const IdleStop&) = delete;

    // The line went quiet after data had arrived: how an Ardo reception ends.
    bool stoppedWithData() const { return stoppedWithData_; }

  private:
    void schedule();
    void check();

    double limitUs_;
    std::function<void()> pressBreak_;
    uint32_t lastCount_;
    uint64_t lastChangeUs_;
    bool stoppedWithData_ = false;
    events::TimerId timer_ = -1;
};

} // namespace nuv
