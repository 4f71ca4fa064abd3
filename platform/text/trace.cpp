// The platform layer's trace on standard error (NUV_DEBUG=1).
#include "platform/text/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nuv::trace {
namespace {

bool readSwitch() {
    const char* value = std::getenv("NUV_DEBUG");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace

namespace detail {

const bool enabled = readSwitch();

// One write a line: lines of calls made close together never interleave.
void Write(const char* area, const std::string& line) {
    std::string text = std::string("nuv: ") + area + ": " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace detail

std::string Quoted(const char* text) {
    return text == nullptr ? "(null)" : "\"" + std::string(text) + "\"";
}

} // namespace nuv::trace
