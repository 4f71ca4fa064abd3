// Starting other programs on POSIX systems: posix_spawnp, the child reaped
// through a pid descriptor, xdg-open as the desktop's default application.
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/events/reactor.h"
#include "platform/ui/process.h"

// Spawns child programs in one of two ways. A watched program gets an entry in a table keyed by
// its id, and its end travels from the reactor through that table to the caller's callback. A
// plainly started one is only reaped, and nobody hears how it ended. Both ways reset the child's
// signal state first and depend on the reactor being run, since the pid descriptors are served
// there. The search path lookup is separate and starts nothing.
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
    // Shared because the callback needs the id that WatchFd returns only after the callback has
    // been handed over.
    auto watch = std::make_shared<events::WatchId>(-1);
    *watch = events::WatchFd(fd, [fd, pid, watch]() {
        // A pid descriptor turns readable when its process ends, so WNOHANG finds the child
        // without blocking the reactor.
        waitpid(pid, nullptr, WNOHANG);
        events::UnwatchFd(*watch);
        close(fd);
    });
    if (*watch < 0)
        close(fd);
}

// A started program gets the signals as a program expects them, not as this
// program keeps them (blocked for its reactor, SIGPIPE ignored).
void defaultSignals(posix_spawnattr_t& attributes) {
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, and the blocked mask is inherited too, so both
    // are reset.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags the spawn would disregard the two sets stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

struct Watched {
    pid_t pid = -1;
    int pidFd = -1;
    events::WatchId watch = -1;
};
std::map<ProgramId, Watched> watched;
ProgramId nextId = 0;

// Runs in the reactor when the pid descriptor reports the end. The entry goes before onEnd is
// called, so from then on EndProgram with this id does nothing.
void ended(ProgramId id, const std::function<void(int)>& onEnd) {
    auto it = watched.find(id);
    if (it == watched.end())
        return;
    int status = 0;
    // Copied out because the erase below invalidates the iterator.
    pid_t pid = it->second.pid;
    events::UnwatchFd(it->second.watch);
    close(it->second.pidFd);
    watched.erase(it);
    if (waitpid(pid, &status, WNOHANG) != pid)
        status = -1;
    // Exit code 3 arrives as 3. A child killed by SIGKILL fails WIFEXITED and arrives as -1, as
    // does a failed waitpid.
    onEnd(status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

} // namespace

ProgramId StartWatchedProgram(const std::vector<std::string>& words, const std::string& outputPath,
                              std::function<void(int status)> onEnd, std::string& reason) {
    if (words.empty()) {
        reason = "no program named";
        return -1;
    }
    // The pointers refer into words, which therefore has to stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order added, so descriptor 1 is already the output file when 2 is
    // made its copy.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    defaultSignals(attributes);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns the error number itself, so errno is not consulted here.
        reason = std::strerror(rc);
        return -1;
    }
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // The text is built before kill and waitpid, either of which could overwrite errno.
        reason = std::string("it cannot be watched: ") + std::strerror(errno);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    // Ids count up from 0 and are separate from pids, which the system reuses; -1 stays free to
    // mean failure.
    ProgramId id = nextId++;
    events::WatchId watch =
        events::WatchFd(fd, [id, onEnd = std::move(onEnd)] { ended(id, onEnd); });
    watched[id] = Watched{pid, fd, watch};
    return id;
}

// Only sends the signal. The entry stays until the reactor reports the end, so onEnd still runs,
// with -1 if the kill is what ended it.
void EndProgram(ProgramId id) {
    auto it = watched.find(id);
    if (it != watched.end())
        kill(it->second.pid, SIGKILL);
}

namespace detail {

bool StartProgram(const std::vector<std::string>& words, const std::string& workingDirectory) {
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The directory change happens in the child, so this program's own working directory is
    // untouched.
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    defaultSignals(attributes);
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
    // Copied because a string_view need not be terminated, while access takes a C string.
    std::string name(program);
    if (name.empty())
        return false;
    if (name.find('/') != std::string::npos)
        return isExecutable(name);
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing colon count as an empty entry: with "/bin:" the second turn has start
    // 5, equal to the size, and looks in the current directory.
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
