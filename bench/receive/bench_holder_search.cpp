// The search for other holders of a port, by itself: the CPU of one search of
// the machine's processes for a pty that nobody else holds, with the machine's
// process and descriptor counts beside it; then with helper processes holding
// descriptors up to 1500 on the machine and 10000 more, for the cost of a
// further descriptor. fuser, which searches the same way, is timed on the same
// pty for scale. Every round also checks that a process holding the pty is found.
//
//   bench_holder_search [--rounds N]
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "platform/comm/port_names.h"

namespace {

constexpr int kCallsPerRound = 5;
constexpr long kAtDescriptors = 1500;
constexpr long kFurther = 10000;
constexpr double kAtGoalMs = 1.0;
constexpr double kFurtherGoalUs = 2.0;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Census {
    long processes = 0;
    long descriptors = 0;
};

// What the search walks: the processes of /proc and their open descriptors.
Census census() {
    Census c;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return c;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        ++c.processes;
        DIR* fds = opendir(("/proc/" + std::string(e->d_name) + "/fd").c_str());
        if (fds == nullptr)
            continue;
        while (dirent* f = readdir(fds))
            c.descriptors += f->d_name[0] != '.';
        closedir(fds);
    }
    closedir(proc);
    return c;
}

// A process holding `count` descriptors: pipes, sockets, /dev/null and a regular
// file, a quarter each, as a busy machine has them. Returns its pid once they are open.
pid_t holdDescriptors(long count) {
    int ready[2];
    if (count <= 0 || pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        int kinds[4];
        int p[2], s[2];
        if (pipe(p) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0)
            _exit(1);
        kinds[0] = p[0];
        kinds[1] = s[0];
        kinds[2] = open("/dev/null", O_RDONLY);
        kinds[3] = open("/proc/self/exe", O_RDONLY);
        for (long i = 6; i < count; ++i) {
            if (dup(kinds[i % 4]) < 0)
                _exit(1);
        }
        if (write(ready[1], "x", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c;
    bool up = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!up) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The median CPU of a search, in ms; false in `clean` when it found a holder.
double searchMs(const std::string& path, bool& clean) {
    std::vector<double> ms;
    for (int i = 0; i < kCallsPerRound; ++i) {
        double before = threadCpuSeconds();
        std::string holders = nuv::comm::DeviceHolders(path, true);
        ms.push_back((threadCpuSeconds() - before) * 1e3);
        clean = clean && holders.empty();
    }
    return nuv::bench::spreadOf(ms).median;
}

// fuser's whole process, in ms of CPU.
double fuserMs(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2); // what it cannot look at (pid 1 in a container) it says on stderr
        execlp("fuser", "fuser", "-s", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6) *
           1e3;
}

// A process that holds the pty is found and named.
bool findsAHolder(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            _exit(1);
        // A descriptor far up, past where a short search would stop looking.
        dup2(fd, 900);
        close(fd);
        pause();
        _exit(0);
    }
    std::string needle = "process " + std::to_string(pid) + " ";
    bool found = false;
    for (int tries = 0; tries < 200 && !found; ++tries) {
        found = nuv::comm::DeviceHolders(path, true).find(needle) != std::string::npos;
        if (!found)
            usleep(5000);
    }
    stop(pid);
    return found;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

bool reportGoal(const char* label, const std::vector<double>& values, const char* unit,
                double limit) {
    nuv::bench::Spread s = nuv::bench::spreadOf(values);
    bool met = !values.empty() && s.median <= limit;
    std::printf("%s: median %.3f %s (range %.3f - %.3f) over %zu rounds, goal at most %.3f: %s\n",
                label, s.median, unit, s.low, s.high, values.size(), limit,
                met ? "met" : "NOT met");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    for (int i = 1; i < argc; i += 2) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "usage: bench_holder_search [--rounds N]\n");
            return 2;
        }
    }
    int master = -1, slave = -1;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    close(slave); // nobody holds the slave: the search walks everything
    const std::string path = name;

    std::vector<double> machineMs, atMs, furtherUs, fuser;
    std::vector<Census> machine, at;
    bool clean = true, found = true;
    for (int round = 0; round < rounds; ++round) {
        Census before = census();
        machine.push_back(before);
        machineMs.push_back(searchMs(path, clean));
        fuser.push_back(fuserMs(path));
        // Up to 1500 descriptors on the machine (the helper is a process of its own too).
        pid_t pad = holdDescriptors(kAtDescriptors - before.descriptors);
        at.push_back(census());
        double padded = searchMs(path, clean);
        atMs.push_back(padded);
        pid_t more = holdDescriptors(kFurther);
        Census withMore = census();
        double further = searchMs(path, clean);
        long added = withMore.descriptors - at.back().descriptors;
        furtherUs.push_back((further - padded) * 1e3 / static_cast<double>(std::max(1L, added)));
        stop(more);
        stop(pad);
        found = findsAHolder(path) && found;
    }

    std::printf("the search for other holders of a port (load %s)\n", loadAverage().c_str());
    std::printf("  the machine: %ld processes, %ld descriptors (first round); %ld processes, %ld "
                "descriptors when padded\n",
                machine.front().processes, machine.front().descriptors, at.front().processes,
                at.front().descriptors);
    nuv::bench::reportFigure("  one search, the machine as it is, CPU", machineMs, "ms");
    nuv::bench::reportFigure("  fuser -s on the same pty, its whole process, CPU", fuser, "ms");
    std::printf("  a process holding the pty (at descriptor 900) %s\n",
                found ? "is found every round" : "is NOT found");
    std::printf("  no holder reported where there is none: %s\n", clean ? "yes" : "NO");
    // A machine that has more than 1500 descriptors already has its allowance.
    long over = std::max(0L, at.front().descriptors - kAtDescriptors);
    double atLimit = kAtGoalMs + static_cast<double>(over) * kFurtherGoalUs / 1e3;
    bool met = reportGoal(
        ("  one search at " + std::to_string(at.front().descriptors) + " descriptors, CPU").c_str(),
        atMs, "ms", atLimit);
    met = reportGoal("  a further descriptor, CPU", furtherUs, "us", kFurtherGoalUs) && met;
    return met && found && clean ? 0 : 1;
}
