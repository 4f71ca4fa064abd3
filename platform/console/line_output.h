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
// Progress that comes within a frame of the last write waits for the frame's
// end and goes out with whatever came meanwhile, in one write; a kept piece goes
// out at once, with everything before it. A reader that keeps up still gets
// every line, a person sees nothing later than a frame, and a burst of progress
// lines does not cost one system call (and one wake-up of the reader) each.
//
// An output that has gone (its reader closed the pipe, the descriptor was never
// open, the disk is full) takes nothing more; the program goes on and asks
// gone() at its end.
#pragma once

#include <cstdint>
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
    // Progress waiting for its frame goes out now (before a line on the other
    // stream, which may share the reader's screen).
    void sendWaiting();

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
    void writeSoon();
    void cancelFrame();
    void writeSome();
    void dropSuperseded();
    void waitForRoom();
    void stopWaiting();
    void fail(const std::string& reason);

    std::string name_;
    detail::SinkPtr sink_; // null once the output has gone
    std::deque<Piece> pieces_;
    size_t sentOfFront_ = 0;
    bool waiting_ = false;
    int frameTimer_ = -1;
    uint64_t lastWriteUs_ = 0;
    size_t waitingBytes_ = 0; // in pieces not begun while a frame runs
    std::string goneReason_;
};

} // namespace nuv::console
