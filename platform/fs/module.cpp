/*
 * Reads the running executable's path from the /proc/self/exe link, giving an empty string when it
 * fails or fills the buffer.
 */
#include "platform/fs/module.h"

#include <unistd.h>

#include <climits>

namespace nuv {

std::string GetModuleFileName() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
        return {};
    }
    return std::string(path, static_cast<size_t>(n));
}

} // namespace nuv
