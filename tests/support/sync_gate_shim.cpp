// Preloaded into a program under test (LD_PRELOAD) to hold each step of a save
// on the disk until the test lets it go: fsync, fdatasync, link, rename,
// renameat2 and unlink of a path under NUV_SYNC_GATE_PREFIX announce themselves
// as "CALL PATH\n" on the FIFO NUV_SYNC_GATE/steps and wait for one byte on the
// FIFO NUV_SYNC_GATE/go. Everything else, and everything once the test has gone,
// passes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace {

std::mutex gateMutex;
int stepsFd = -1;
int goFd = -1;
bool gone = false;

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool underPrefix(const std::string& path) {
    const char* prefix = getenv("NUV_SYNC_GATE_PREFIX");
    return prefix != nullptr && *prefix != '\0' && path.rfind(prefix, 0) == 0;
}

std::string pathOfDescriptor(int fd) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool openGate() {
    if (stepsFd >= 0)
        return true;
    const char* dir = getenv("NUV_SYNC_GATE");
    if (dir == nullptr || gone)
        return false;
    stepsFd = open((std::string(dir) + "/steps").c_str(), O_WRONLY | O_CLOEXEC);
    goFd = open((std::string(dir) + "/go").c_str(), O_RDONLY | O_CLOEXEC);
    if (stepsFd < 0 || goFd < 0) {
        gone = true;
        return false;
    }
    return true;
}

// Says which step comes and waits until the test lets it happen.
void hold(const char* call, const std::string& path) {
    if (!underPrefix(path))
        return;
    int saved = errno;
    std::lock_guard<std::mutex> lock(gateMutex);
    if (openGate()) {
        std::string line = std::string(call) + " " + path + "\n";
        char go = 0;
        ssize_t written, got;
        do // a signal that comes meanwhile is the program's, not the gate's
            written = write(stepsFd, line.data(), line.size());
        while (written < 0 && errno == EINTR);
        do
            got = written == static_cast<ssize_t>(line.size()) ? read(goFd, &go, 1) : 0;
        while (got < 0 && errno == EINTR);
        gone = got != 1;
    }
    errno = saved;
}

} // namespace

extern "C" {

int fsync(int fd) {
    hold("fsync", pathOfDescriptor(fd));
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    hold("fdatasync", pathOfDescriptor(fd));
    return next<int (*)(int)>("fdatasync")(fd);
}

int link(const char* from, const char* to) {
    hold("link", to);
    return next<int (*)(const char*, const char*)>("link")(from, to);
}

int rename(const char* from, const char* to) {
    hold("rename", to);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    hold("renameat2", to);
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
        fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
    hold("unlink", path);
    return next<int (*)(const char*)>("unlink")(path);
}

} // extern "C"
