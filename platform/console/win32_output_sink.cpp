// The Windows side of LineOutput. A write to a pipe waits until the reader
// takes it (the pipes a shell hands over are not opened for overlapped I/O),
// and a console waits while the user selects text in it: so each piece goes to
// a writer thread of its own, which may wait as long as it takes, while the
// program goes on. The thread holds one piece at a time; the queue in front of
// it (LineOutput) drops the progress lines that a slow reader would not see.
//
// UTF-8 bytes go into a file or a pipe, the characters themselves
// (WriteConsoleW) onto a console, so that the Polish texts show right in
// cmd.exe and PowerShell whatever the console's code page.
#include <io.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console/output_sink.h"
#include "platform/events/reactor.h"
#include "platform/text/cp1250.h"
#include "platform/text/wide.h"

#include <windows.h>

namespace nuv::console::detail {

namespace {

// What the program's thread and the writer thread share.
struct Handover {
    HANDLE out = INVALID_HANDLE_VALUE;
    bool console = false;
    std::mutex lock;
    std::condition_variable wake;
    std::string piece; // in the writer's hand while busy
    bool busy = false;
    bool stop = false;
    DWORD error = 0;       // the write that failed, for good
    HANDLE done = nullptr; // set when the writer's hand is empty again

    ~Handover() {
        if (done != nullptr)
            CloseHandle(done);
    }
};

bool writeAll(const Handover& h, const std::string& bytes, DWORD& error) {
    DWORD written = 0;
    if (h.console) {
        std::wstring wide = Wide(Utf8ToCp1250(bytes));
        if (WriteConsoleW(h.out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
            return true;
        error = GetLastError();
        return false;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        if (!WriteFile(h.out, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                       nullptr) ||
            written == 0) {
            error = GetLastError();
            return false;
        }
        at += written;
    }
    return true;
}

void writerLoop(std::shared_ptr<Handover> h) {
    std::unique_lock<std::mutex> held(h->lock);
    for (;;) {
        h->wake.wait(held, [&] { return h->busy || h->stop; });
        if (!h->busy)
            return;
        std::string piece = std::move(h->piece);
        held.unlock();
        DWORD error = 0;
        bool ok = writeAll(*h, piece, error);
        held.lock();
        if (!ok)
            h->error = error != 0 ? error : ERROR_WRITE_FAULT;
        h->busy = false;
        SetEvent(h->done);
    }
}

} // namespace

struct Sink {
    std::shared_ptr<Handover> handover;
    std::thread writer;
    events::WatchId watch = -1;
};

// A writer that waits for a reader that never comes is left to end with the
// process: nothing the program still needs depends on it.
void SinkDeleter::operator()(Sink* sink) const {
    StopWaiting(*sink);
    bool idle = false;
    {
        std::lock_guard<std::mutex> held(sink->handover->lock);
        sink->handover->stop = true;
        idle = !sink->handover->busy;
    }
    sink->handover->wake.notify_one();
    if (idle)
        sink->writer.join();
    else
        sink->writer.detach(); // it owns its share of the handover
    delete sink;
}

SinkPtr OpenSink(int fd, std::string& reason) {
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (out == INVALID_HANDLE_VALUE) {
        reason = SystemMessage(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto h = std::make_shared<Handover>();
    h->out = out;
    h->done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (h->done == nullptr) {
        reason = SystemMessage(GetLastError());
        return nullptr;
    }
    // On a console the control sequences of a line rewritten in place work as
    // on a terminal (Windows 10 and later).
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        h->console = true;
        SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    SinkPtr sink(new Sink);
    sink->handover = h;
    sink->writer = std::thread(writerLoop, h);
    return sink;
}

long WriteToSink(Sink& sink, const char* bytes, size_t size, std::string& reason) {
    Handover& h = *sink.handover;
    {
        std::lock_guard<std::mutex> held(h.lock);
        if (h.error != 0) {
            reason = SystemMessage(h.error);
            return -1;
        }
        if (h.busy)
            return 0;
        h.piece.assign(bytes, size);
        h.busy = true;
        ResetEvent(h.done); // a hand emptied before carries no news any more
    }
    h.wake.notify_one();
    return static_cast<long>(size);
}

// The event is auto-reset: the reactor's wait that reports it also resets it.
void WhenRoom(Sink& sink, std::function<void()> onRoom) {
    StopWaiting(sink);
    Sink* s = &sink;
    sink.watch =
        events::WatchFd(reinterpret_cast<events::Waitable>(sink.handover->done), [s, onRoom] {
            StopWaiting(*s);
            onRoom();
        });
}

void StopWaiting(Sink& sink) {
    if (sink.watch >= 0)
        events::UnwatchFd(sink.watch);
    sink.watch = -1;
}

std::string LateFailure(const Sink& sink) {
    std::lock_guard<std::mutex> held(sink.handover->lock);
    return sink.handover->error != 0 ? SystemMessage(sink.handover->error) : std::string();
}

bool Delivered(const Sink& sink) {
    std::lock_guard<std::mutex> held(sink.handover->lock);
    return !sink.handover->busy;
}

} // namespace nuv::console::detail
