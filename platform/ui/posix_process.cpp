// Starting other programs on POSIX systems: posix_spawnp, the child reaped
// through a pid descriptor, xdg-open as the desktop's default application.
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/events/reactor.h"
#include "platform/ui/process.h"

extern char** environ;

namespace nuv::ui {
namespace {

bool isExecutable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// Reaps the child when it ends, so no zombie stays; without a pid descriptor the
// child is left to the system when this program ends.
void reapLater(pid_t pid) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return;
    auto watch = std::make_shared<events::WatchId>(-1);
    *watch = events::WatchFd(fd, [fd, pid, watch]() {
        waitpid(pid, nullptr, WNOHANG);
        events::UnwatchFd(*watch);
        close(fd);
    });
    if (*watch < 0)
        close(fd);
}

} // namespace

namespace detail {

bool StartProgram(const std::vector<std::string>& words, const std::string& workingDirectory) {
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // The editor starts with the signals as a program expects them, not as this
    // program keeps them (blocked for its reactor, SIGPIPE ignored).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    reapLater(pid);
    return true;
}

std::vector<std::string> DefaultOpener(const std::string& file) {
    if (!ProgramInstalled("xdg-open"))
        return {};
    return {"xdg-open", file};
}

} // namespace detail

bool ProgramInstalled(std::string_view program) {
    std::string name(program);
    if (name.empty())
        return false;
    if (name.find('/') != std::string::npos)
        return isExecutable(name);
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        if (isExecutable(dir + "/" + name))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace nuv::ui
