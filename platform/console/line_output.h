// Output that never holds the program up: text for standard output or standard
// error waits in a queue and goes out as fast as the reader takes it, from the
// reactor, while the program goes on with its work.
//
// Two kinds of pieces: a replaceable one (a progress line) gives way to the next
// replaceable one as long as neither has begun to go out, so a reader that lags
// (a paused pager, a terminal stopped with Ctrl-S) gets the newest progress and
// not a backlog; a kept one (an error, a saved file, how a reception ended) is
// never dropped. Pieces go out in the order they came.
//
// An output that has gone (its reader closed the pipe, the descriptor was never
// open, the disk is full) takes nothing more; the program goes on and asks
// gone() at its end.
#pragma once

#include <deque>
#include <string>

#include "platform/console/output_sink.h"

namespace nuv::console {

class LineOutput {
  public:
    // fd: 1 or 2. name: how the reason names it ("standard output"). A descriptor
    // that is not open is reserved (on /dev/null) so that no file the program
    // opens later takes its number, and counts as gone.
    LineOutput(int fd, const char* name);
    ~LineOutput();
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    void replaceable(std::string text);
    void keep(std::string text);

    // Nothing waits to go out (everything went, or the output has gone).
    bool idle() const;
    bool gone() const { return !goneReason().empty(); }
    // "standard output: Broken pipe"; empty while the output works.
    std::string goneReason() const;

  private:
    struct Piece {
        std::string text;
        bool replaceable;
    };

    void add(std::string text, bool replaceable);
    void writeSome();
    void waitForRoom();
    void stopWaiting();
    void fail(const std::string& reason);

    std::string name_;
    detail::SinkPtr sink_; // null once the output has gone
    std::deque<Piece> pieces_;
    size_t sentOfFront_ = 0;
    bool waiting_ = false;
    std::string goneReason_;
};

} // namespace nuv::console
