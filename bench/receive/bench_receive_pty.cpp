// An Ardo reception through a pty fed as fast as the pty takes: the CPU time
// that `kv318com receive ardo --idle-stop 1` costs per MB, against cat reading
// the same pty, side by side, and the ratio.
//
//   bench_receive_pty [rounds, default 5] [path of kv318com]
//
// A reader is a child process on the pty slave with its standard output on a
// pipe; this process writes the 409600-byte Ardo stream into the master as fast
// as it goes and drains the pipe. kv318com ends by itself one second after the
// last byte (or at the full buffer); cat is stopped once it has passed every byte on. The reader's
// CPU time (user + system) comes from wait4(); nothing is subtracted.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/sim_stream.h"

namespace {

constexpr double kGoal = 5.0;

struct Reader {
    const char* label;
    std::vector<std::string> argv;
    bool opensSlave;   // kv318com opens the port itself; cat reads its standard input
    bool waitsForLine; // start writing once the reader says "Waiting..."
};

struct Outcome {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    size_t outputBytes = 0;
    std::string lastLines; // the end of the reader's output
    int exitStatus = -1;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double nowSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void makeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

pid_t startReader(const Reader& reader, const std::string& slave, int out,
                  const std::string& dataDir) {
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (!reader.opensSlave) {
        int in = open(slave.c_str(), O_RDONLY | O_NOCTTY);
        dup2(in, 0);
    }
    dup2(out, 1);
    setenv("NUV_COM1", slave.c_str(), 1);
    for (int n = 2; n <= 9; ++n)
        setenv(("NUV_COM" + std::to_string(n)).c_str(), "sim:no-such-device", 1);
    setenv("NUV_DATA_DIR", dataDir.c_str(), 1);
    setenv("NUV_INI", (dataDir + "/KV318COM.INI").c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : reader.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
}

Outcome measure(const Reader& reader, int master, const std::string& slave,
                const std::vector<uint8_t>& stream, const std::string& dataDir) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        std::exit(1);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    double start = nowSeconds();
    pid_t pid = startReader(reader, slave, pipeFds[1], dataDir);
    close(pipeFds[1]);

    Outcome outcome;
    std::string output;
    size_t written = 0;
    bool writing = !reader.waitsForLine;
    bool outputOpen = true;
    bool stopSent = false;
    std::vector<char> chunk(1 << 16);
    while (outputOpen) {
        pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {master, POLLOUT, 0}};
        bool wantWrite = writing && written < stream.size();
        if (poll(fds, wantWrite ? 2 : 1, 10000) <= 0) {
            std::fprintf(stderr, "%s: no progress for 10 s\n", reader.label);
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = read(pipeFds[0], chunk.data(), chunk.size());
            if (n > 0) {
                outcome.outputBytes += static_cast<size_t>(n);
                output.append(chunk.data(), static_cast<size_t>(n));
                if (output.size() > 4096)
                    output.erase(0, output.size() - 4096);
                if (!writing && output.find("Waiting...\n") != std::string::npos)
                    writing = true;
            } else if (n == 0) {
                outputOpen = false;
            }
        }
        if (wantWrite && (fds[1].revents & POLLOUT) != 0) {
            ssize_t n = write(master, stream.data() + written, stream.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
        }
        // cat passes the stream on as it is: stop it once all of it came through.
        if (!reader.waitsForLine && !stopSent && outcome.outputBytes >= stream.size()) {
            kill(pid, SIGTERM);
            stopSent = true;
        }
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    close(pipeFds[0]);
    outcome.wallSeconds = nowSeconds() - start;
    outcome.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.lastLines = output;
    return outcome;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string tail(const std::string& text, int lines) {
    size_t at = text.size();
    for (int i = 0; i <= lines && at > 0; ++i)
        at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string program = argc > 2 ? argv[2] : std::string(NUV_BIN_DIR) + "/kv318com";
    if (rounds < 1)
        rounds = 1;
    const std::vector<uint8_t> stream = nuv::sim::streamOf("ardo?pace=fast");

    int master = -1;
    int slaveFd = -1;
    char name[128];
    if (openpty(&master, &slaveFd, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // Raw for cat (kv318com sets the line up itself), then closed: the pty keeps
    // its settings, and kv318com refuses a port that another process holds open.
    makeRaw(slaveFd);
    close(slaveFd);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char dataDir[] = "/tmp/nuv-bench-receive-XXXXXX";
    if (mkdtemp(dataDir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }

    std::vector<Reader> readers = {
        {"kv318com", {program, "receive", "ardo", "--idle-stop", "1"}, true, true},
        {"cat", {"cat"}, false, false},
    };
    std::vector<std::vector<double>> cpu(readers.size());
    std::vector<std::vector<double>> wall(readers.size());
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (size_t r = 0; r < readers.size(); ++r) {
            Outcome outcome = measure(readers[r], master, name, stream, dataDir);
            cpu[r].push_back(outcome.cpuSeconds);
            wall[r].push_back(outcome.wallSeconds);
            // The stream fills the buffer exactly: kv318com ends complete (0) at its last byte.
            bool expected = r == 0 ? outcome.exitStatus == 0 &&
                                         outcome.lastLines.find("0000409600 B") != std::string::npos
                                   : outcome.outputBytes == stream.size();
            if (!expected) {
                std::fprintf(stderr, "%s: exit %d, %zu bytes of output, ending:\n%s\n",
                             readers[r].label, outcome.exitStatus, outcome.outputBytes,
                             tail(outcome.lastLines, 3).c_str());
                ok = false;
            }
        }
    }
    std::string removal = std::string("rm -rf '") + dataDir + "'";
    if (std::system(removal.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dataDir);

    const double mb = static_cast<double>(stream.size()) / 1e6;
    std::printf("Ardo stream of %zu bytes through a pty, %d rounds, medians\n", stream.size(),
                rounds);
    std::printf("%-10s %14s %12s\n", "reader", "CPU s per MB", "wall s");
    for (size_t r = 0; r < readers.size(); ++r)
        std::printf("%-10s %14.6f %12.3f\n", readers[r].label, median(cpu[r]) / mb,
                    median(wall[r]));
    double ratio = median(cpu[0]) / std::max(median(cpu[1]), 1e-6);
    std::printf("kv318com/cat CPU per MB: %.2f (goal: at most %.0f)\n", ratio, kGoal);
    if (!ok)
        std::printf("a reader did not receive the whole stream\n");
    return ok && ratio <= kGoal ? 0 : 1;
}
