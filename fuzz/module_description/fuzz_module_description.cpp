// The module description reader over random files: the answer fits the
// caller's buffer and the buffer is always terminated.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "records/module_description.h"

namespace {

char path[] = "/tmp/nuv-fuzz-ne-XXXXXX";

// libFuzzer ends a timed run with exit(): the file goes then.
int makeFile() {
    int fd = mkstemp(path);
    if (fd >= 0)
        std::atexit([] { unlink(path); });
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = makeFile();
    if (fd < 0 || size < 1)
        return 0;
    int16_t capacity = static_cast<int16_t>(data[0] % 120);
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
        return 0;
    char buffer[128];
    std::memset(buffer, 'x', sizeof buffer);
    int16_t result = nuv::ReadModuleDescription(path, buffer, capacity);
    if (result >= capacity && capacity > 0)
        std::abort();
    if (capacity > 0 && std::strlen(buffer) != static_cast<size_t>(result > 0 ? result : 0))
        std::abort();
    return 0;
}
