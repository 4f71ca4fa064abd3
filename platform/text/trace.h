// NUV_DEBUG=1 makes the platform layer say on standard error what it is asked
// to do with ports, files and windows, one line a call ("nuv: comm: OpenComm
// COM1 = /dev/ttyUSB0 -> 0"). The switch is read once at start: when it is
// off, a call costs one check of a flag and the line is never formed.
#pragma once

#include <string>

namespace nuv::trace {

namespace detail {
extern const bool enabled;
void Write(const char* area, const std::string& line);
} // namespace detail

inline bool Enabled() {
    return detail::enabled;
}

// Writes the line that makeLine forms, when tracing is on.
template <typename MakeLine> void Say(const char* area, MakeLine&& makeLine) {
    if (detail::enabled)
        detail::Write(area, makeLine());
}

// "\"c:\\nuv\\x.txt\"", "(null)": a name as the call was given it.
std::string Quoted(const char* text);

} // namespace nuv::trace
