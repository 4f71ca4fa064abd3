// The text conversion over random buffers: one byte out for every byte in, the
// header and everything past the end untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/text_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> buffer(data + 1, data + size);
    uint32_t end = buffer.empty() ? 0 : data[0] % (buffer.size() + 1);
    std::vector<uint8_t> before = buffer;
    nuv::ConvertTextBytes(buffer.data(), end, nullptr);
    for (size_t i = 0; i < buffer.size(); ++i) {
        bool outside = i < 4 || i >= end;
        if (outside && buffer[i] != before[i])
            std::abort();
        if (!outside && buffer[i] < 0x20 && buffer[i] != 0x09 && buffer[i] != 0x0D &&
            buffer[i] != 0x0A)
            std::abort(); // only TAB and CR LF survive among the control bytes
    }
    return 0;
}
