// The queue of LineOutput, the same on every system: which pieces give way,
// the order they go out in, and what happens when the output has gone. The
// system's side (output_sink.h) takes the bytes without blocking.
#include "platform/console/line_output.h"

#include "platform/events/reactor.h"

namespace nuv::console {
namespace {

// Progress this close to the last write waits and goes out with what follows.
constexpr uint64_t kFrameUs = 16000;
// More than this waiting in a frame goes out at once; at most this goes in one write.
constexpr size_t kMostWaitingBytes = 16384;

} // namespace

LineOutput::LineOutput(int fd, const char* name) : name_(name) {
    std::string reason;
    sink_ = detail::OpenSink(fd, reason);
    if (!sink_)
        fail(reason);
}

LineOutput::~LineOutput() {
    cancelFrame();
    stopWaiting();
}

bool LineOutput::idle() const {
    return pieces_.empty() && (!sink_ || detail::Delivered(*sink_));
}

// A write the system took may still fail afterwards (Windows writes on a
// thread of its own): then the output has gone too.
std::string LineOutput::goneReason() const {
    if (!goneReason_.empty() || !sink_)
        return goneReason_;
    std::string late = detail::LateFailure(*sink_);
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
    if (waiting_) {
        bool backBegun = pieces_.size() == 1 && sentOfFront_ > 0;
        if (replaceable && !pieces_.empty() && pieces_.back().replaceable && !backBegun) {
            pieces_.back().text = std::move(text);
            return;
        }
        pieces_.push_back(Piece{std::move(text), replaceable});
        return; // the writer goes on when the output takes more
    }
    waitingBytes_ += text.size();
    pieces_.push_back(Piece{std::move(text), replaceable});
    if (replaceable && waitingBytes_ <= kMostWaitingBytes)
        writeSoon();
    else
        writeSome();
}

void LineOutput::sendWaiting() {
    if (!waiting_ && !pieces_.empty() && sink_)
        writeSome();
}

// Now when the last write lies a frame back, else at the frame's end.
void LineOutput::writeSoon() {
    if (frameTimer_ >= 0)
        return;
    uint64_t now = events::NowUs();
    if (now - lastWriteUs_ >= kFrameUs) {
        writeSome();
        return;
    }
    int64_t waitMs = static_cast<int64_t>((lastWriteUs_ + kFrameUs - now + 999) / 1000);
    frameTimer_ = events::StartTimer(waitMs, [this] {
        frameTimer_ = -1;
        writeSome();
    });
}

void LineOutput::cancelFrame() {
    if (frameTimer_ >= 0)
        events::CancelTimer(frameTimer_);
    frameTimer_ = -1;
}

// As much as the output takes now, the waiting pieces in one write; the rest
// waits for room.
void LineOutput::writeSome() {
    cancelFrame();
    waitingBytes_ = 0;
    while (!pieces_.empty()) {
        const std::string* bytes = &pieces_.front().text;
        size_t from = sentOfFront_;
        std::string batch;
        if (pieces_.size() > 1) {
            batch.assign(*bytes, from);
            for (auto it = pieces_.begin() + 1;
                 it != pieces_.end() && batch.size() < kMostWaitingBytes; ++it)
                batch += it->text;
            bytes = &batch;
            from = 0;
        }
        std::string reason;
        long n = detail::WriteToSink(*sink_, bytes->data() + from, bytes->size() - from, reason);
        if (n < 0) {
            fail(reason);
            return;
        }
        if (n == 0) {
            dropSuperseded();
            waitForRoom();
            return;
        }
        lastWriteUs_ = events::NowUs();
        for (size_t sent = static_cast<size_t>(n); sent > 0;) {
            size_t left = pieces_.front().text.size() - sentOfFront_;
            if (sent < left) {
                sentOfFront_ += sent;
                break;
            }
            sent -= left;
            pieces_.pop_front();
            sentOfFront_ = 0;
        }
    }
    // Bytes still on their way keep the reactor listening, so that whoever
    // waits for idle() hears when they have gone; an idle output is not watched.
    if (detail::Delivered(*sink_))
        stopWaiting();
    else
        waitForRoom();
}

// The reader lags: progress that has not begun to go out gives way to the
// progress after it.
void LineOutput::dropSuperseded() {
    size_t at = sentOfFront_ > 0 ? 1 : 0;
    while (at + 1 < pieces_.size()) {
        if (pieces_[at].replaceable && pieces_[at + 1].replaceable)
            pieces_.erase(pieces_.begin() + static_cast<long>(at));
        else
            ++at;
    }
}

void LineOutput::waitForRoom() {
    if (waiting_)
        return;
    waiting_ = true;
    detail::WhenRoom(*sink_, [this] {
        waiting_ = false;
        writeSome();
    });
}

void LineOutput::stopWaiting() {
    if (waiting_ && sink_)
        detail::StopWaiting(*sink_);
    waiting_ = false;
}

void LineOutput::fail(const std::string& reason) {
    cancelFrame();
    stopWaiting();
    pieces_.clear();
    sentOfFront_ = 0;
    goneReason_ = name_ + ": " + reason;
}

} // namespace nuv::console
