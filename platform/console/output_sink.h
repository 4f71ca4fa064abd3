// The system's side of LineOutput: a standard output or standard error that
// takes bytes without ever holding the program up. POSIX writes through a
// non-blocking descriptor and watches it for room; Windows hands each piece to
// a writer thread of its own, which may wait for the reader as long as it takes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace nuv::console::detail {

struct Sink;
struct SinkDeleter {
    void operator()(Sink* sink) const;
};
using SinkPtr = std::unique_ptr<Sink, SinkDeleter>;

// fd: 1 or 2. Null when the output cannot be written at all; reason says why
// ("not open", "Broken pipe").
SinkPtr OpenSink(int fd, std::string& reason);

// Bytes taken now (> 0), 0 when the output has no room for any, -1 when it has
// gone for good (reason says why). Never blocks.
long WriteToSink(Sink& sink, const char* bytes, size_t size, std::string& reason);

// Calls onRoom once, from the reactor, when WriteToSink may take bytes again or
// what it took has gone out.
void WhenRoom(Sink& sink, std::function<void()> onRoom);
void StopWaiting(Sink& sink);

// Why bytes that WriteToSink took could not be written after all (Windows: the
// writer thread's write failed); empty while nothing has failed so.
std::string LateFailure(const Sink& sink);

// Every byte taken has reached the system (POSIX: always, a write that returned
// has; Windows: the writer thread has nothing left in hand).
bool Delivered(const Sink& sink);

} // namespace nuv::console::detail
