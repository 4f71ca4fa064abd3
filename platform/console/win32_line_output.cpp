// The Windows backend of LineOutput: every piece goes out as it comes, UTF-8
// bytes into a file or a pipe, the characters themselves (WriteConsoleW) on a
// console, so that the Polish texts show right in cmd.exe and PowerShell
// whatever the console's code page. A failed write marks the output as gone.
//
// Unlike the POSIX backend the writes wait for the reader: a pipe whose reader
// stalls holds the program up.
#include <io.h>

#include <string>

#include "platform/console/line_output.h"
#include "platform/text/cp1250.h"
#include "platform/text/wide.h"

#include <windows.h>

namespace nuv::console {

// On a console the control sequences of a line rewritten in place work as on
// a terminal (Windows 10 and later).
LineOutput::LineOutput(int fd, const char* name) : fd_(fd), name_(name) {
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    if (out == INVALID_HANDLE_VALUE) {
        goneReason_ = name_ + ": " + SystemMessage(ERROR_INVALID_HANDLE);
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode))
        SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

LineOutput::~LineOutput() = default;

void LineOutput::replaceable(std::string text) {
    add(std::move(text), true);
}

void LineOutput::keep(std::string text) {
    add(std::move(text), false);
}

void LineOutput::add(std::string text, bool replaceable) {
    if (gone())
        return;
    pieces_.push_back(Piece{std::move(text), replaceable});
    writeSome();
}

void LineOutput::writeSome() {
    while (!pieces_.empty() && !gone()) {
        const std::string& text = pieces_.front().text;
        writeNow(text.data(), text.size());
        pieces_.pop_front();
    }
    pieces_.clear();
}

long LineOutput::writeNow(const char* bytes, size_t size) {
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        std::wstring wide = Wide(Utf8ToCp1250(std::string_view(bytes, size)));
        if (!WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
            fail(static_cast<int>(GetLastError()));
        return static_cast<long>(size);
    }
    size_t done = 0;
    while (done < size) {
        if (!WriteFile(out, bytes + done, static_cast<DWORD>(size - done), &written, nullptr) ||
            written == 0) {
            fail(static_cast<int>(GetLastError()));
            break;
        }
        done += written;
    }
    return static_cast<long>(done);
}

void LineOutput::fail(int error) {
    goneReason_ = name_ + ": " + SystemMessage(static_cast<unsigned long>(error));
}

} // namespace nuv::console
