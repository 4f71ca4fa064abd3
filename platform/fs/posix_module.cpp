/*
 * Finds the running executable through /proc/self/exe and replaces the process with a program from
 * the same directory.
 */
#include "platform/fs/module.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace nuv {

std::string GetModuleFileName() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // readlink cuts a long path without reporting it, so a completely filled buffer is treated as
    // failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
        return {};
    }
    return std::string(path, static_cast<size_t>(n));
}

std::string ExecSiblingProgram(const char* name, char* const* argv) {
    std::string self = GetModuleFileName();
    size_t slash = self.rfind('/');
    if (slash == std::string::npos)
        return std::string(name) + ": the running program's own directory is unknown";
    // Keeps the slash: /opt/nuv/a with name "b" gives /opt/nuv/b.
    std::string path = self.substr(0, slash + 1) + name;
    execv(path.c_str(), argv);
    return path + ": " + std::strerror(errno);
}

} // namespace nuv
