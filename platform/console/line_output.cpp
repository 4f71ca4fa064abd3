// The queue of LineOutput, the same on every system: which pieces give way,
// the order they go out in, and what happens when the output has gone. The
// system's side (output_sink.h) takes the bytes without blocking.
#include "platform/console/line_output.h"

namespace nuv::console {

LineOutput::LineOutput(int fd, const char* name) : name_(name) {
    std::string reason;
    sink_ = detail::openSink(fd, reason);
    if (!sink_)
        fail(reason);
}

LineOutput::~LineOutput() {
    stopWaiting();
}

bool LineOutput::idle() const {
    return pieces_.empty() && (!sink_ || detail::delivered(*sink_));
}

// A write the system took may still fail afterwards (Windows writes on a
// thread of its own): then the output has gone too.
std::string LineOutput::goneReason() const {
    if (!goneReason_.empty() || !sink_)
        return goneReason_;
    std::string late = detail::lateFailure(*sink_);
    return late.empty() ? late : name_ + ": " + late;
}

void LineOutput::replaceable(std::string text) {
    add(std::move(text), true);
}

void LineOutput::keep(std::string text) {
    add(std::move(text), false);
}

void LineOutput::add(std::string text, bool replaceable) {
    if (gone() || text.empty())
        return;
    bool backBegun = pieces_.size() == 1 && sentOfFront_ > 0;
    if (replaceable && !pieces_.empty() && pieces_.back().replaceable && !backBegun) {
        pieces_.back().text = std::move(text);
        return;
    }
    pieces_.push_back(Piece{std::move(text), replaceable});
    if (!waiting_)
        writeSome();
}

// As much as the output takes now; the rest waits for room.
void LineOutput::writeSome() {
    while (!pieces_.empty()) {
        const std::string& text = pieces_.front().text;
        std::string reason;
        long n = detail::writeToSink(*sink_, text.data() + sentOfFront_, text.size() - sentOfFront_,
                                     reason);
        if (n < 0) {
            fail(reason);
            return;
        }
        if (n == 0) {
            waitForRoom();
            return;
        }
        sentOfFront_ += static_cast<size_t>(n);
        if (sentOfFront_ == text.size()) {
            pieces_.pop_front();
            sentOfFront_ = 0;
        }
    }
    // Bytes still on their way keep the reactor listening, so that whoever
    // waits for idle() hears when they have gone; an idle output is not watched.
    if (detail::delivered(*sink_))
        stopWaiting();
    else
        waitForRoom();
}

void LineOutput::waitForRoom() {
    if (waiting_)
        return;
    waiting_ = true;
    detail::whenRoom(*sink_, [this] {
        waiting_ = false;
        writeSome();
    });
}

void LineOutput::stopWaiting() {
    if (waiting_ && sink_)
        detail::stopWaiting(*sink_);
    waiting_ = false;
}

void LineOutput::fail(const std::string& reason) {
    stopWaiting();
    pieces_.clear();
    sentOfFront_ = 0;
    goneReason_ = name_ + ": " + reason;
}

} // namespace nuv::console
