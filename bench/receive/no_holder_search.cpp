// Preloaded into kv318com by bench_receive_pty to measure the reception's start
// without the search for other holders of the port: the search begins by
// listing /proc, and here that listing is refused, so the search finds nobody
// at once. Everything else passes through. Built with nothing of the C++ library, so
// that loading it adds as little as it can to the start it measures.
#include <dirent.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace {

using Opendir = DIR* (*)(const char*);
Opendir realOpendir = nullptr;

[[gnu::constructor]] void findRealOpendir() {
    realOpendir = reinterpret_cast<Opendir>(dlsym(RTLD_NEXT, "opendir"));
}

} // namespace

extern "C" DIR* opendir(const char* name) {
    if (std::strcmp(name, "/proc") == 0) {
        errno = ENOENT;
        return nullptr;
    }
    return realOpendir(name);
}
