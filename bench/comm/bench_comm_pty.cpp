// The serial driver's ceiling: reads a pty as fast as a writer fills it, through
// the driver in a harness of large reads and with cat and socat, in one run on
// one pty: throughput, CPU seconds per MB of each reader, the ratios per round,
// and a check that no byte was lost, doubled or reordered. The program's own
// path (one-byte requests, the 4096-byte queue) is bench_receive_pty's.
//
//   bench_comm_pty [MB per reader, default 200] [rounds, default 3]
//
// Each reader is a child process that reads the pty slave and writes what it
// gets to a pipe; this process counts and checksums the pipe while a thread
// writes the master. A reader's CPU time comes from wait4().
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratios.h"
#include "platform/comm/comm.h"
#include "platform/events/reactor.h"
#include "tests/support/child_environment.h"

namespace {

constexpr size_t kChunk = 1 << 20;

uint64_t NowUs() {
    return nuv::events::NowUs();
}

// The stream: a pattern that differs at every offset of a chunk and from chunk to chunk.
void fillChunk(std::vector<uint8_t>& buf, uint64_t chunkNo) {
    uint32_t x = static_cast<uint32_t>(chunkNo * 2654435761u + 1);
    for (uint8_t& b : buf) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
}

struct Checksum {
    uint64_t hash = 1469598103934665603ull; // FNV-1a: order matters
    uint64_t count = 0;
    void add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
        count += n;
    }
};

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// ---- The driver as a reader (child process) -------------------------------------

volatile sig_atomic_t stopRequested = 0;
bool notified = false;

bool post(nuv::HWND, nuv::UINT, nuv::WPARAM, nuv::LPARAM) {
    notified = true;
    return true;
}
bool merge(nuv::HWND, nuv::UINT, nuv::WPARAM, nuv::LPARAM) {
    return notified;
}

int runDriverReader(const char* slave) {
    struct sigaction sa {};
    sa.sa_handler = [](int) { stopRequested = 1; };
    sigaction(SIGTERM, &sa, nullptr);
    setenv("NUV_COM1", slave, 1);
    nuv::SetCommNotifySink(nuv::CommNotifySink{post, merge});
    int16_t id = nuv::OpenComm("COM1", 65535, 128);
    if (id < 0) {
        std::fprintf(stderr, "OpenComm: %s\n", nuv::CommLastOpenError("COM1").c_str());
        return 1;
    }
    nuv::EnableCommNotification(id, nuv::HWND{1}, 100, -1);
    std::vector<uint8_t> buf(32767);
    while (!stopRequested) {
        nuv::events::RunOnce(-1);
        if (!notified)
            continue;
        notified = false;
        int16_t n;
        while ((n = nuv::ReadComm(id, buf.data(), static_cast<int16_t>(buf.size()))) > 0) {
            if (!writeAll(1, buf.data(), static_cast<size_t>(n)))
                return 1;
        }
        if (n < 0)
            break;
    }
    nuv::CloseComm(id);
    return 0;
}

// ---- One measured run -------------------------------------------------------------

struct Result {
    double seconds = 0;
    double cpu = 0;
    bool intact = false;
};

pid_t startReader(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) {
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (stdinFd >= 0)
        dup2(stdinFd, 0);
    dup2(stdoutFd, 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
}

Result measure(const std::vector<std::string>& argv, bool readerOpensSlave, int master,
               const std::string& slave, uint64_t bytes, const Checksum& expected) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        std::exit(1);
    fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
    int in = readerOpensSlave ? -1 : open(slave.c_str(), O_RDONLY | O_NOCTTY);
    pid_t pid = startReader(argv, in, out[1]);
    close(out[1]);
    if (in >= 0)
        close(in);
    // The reader has opened the device and set its line when it sleeps waiting
    // for the first byte.
    if (!nuv::testsupport::WaitUntilAsleep(pid, std::chrono::seconds(20))) {
        std::fprintf(stderr, "%s does not wait for input\n", argv[0].c_str());
        std::exit(1);
    }

    uint64_t start = NowUs();
    std::thread writer([&] {
        std::vector<uint8_t> buf(kChunk);
        for (uint64_t off = 0, no = 0; off < bytes; off += kChunk, ++no) {
            fillChunk(buf, no);
            if (!writeAll(master, buf.data(), std::min<uint64_t>(kChunk, bytes - off)))
                return;
        }
    });
    Checksum got;
    std::vector<uint8_t> buf(1 << 20);
    while (got.count < bytes) {
        ssize_t n = read(out[0], buf.data(), buf.size());
        if (n <= 0)
            break;
        got.add(buf.data(), static_cast<size_t>(n));
    }
    Result r;
    r.seconds = static_cast<double>(NowUs() - start) / 1e6;
    writer.join();
    kill(pid, SIGTERM);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    close(out[0]);
    r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.intact = got.count == expected.count && got.hash == expected.hash;
    if (!r.intact)
        std::fprintf(stderr, "%s: %llu of %llu bytes, checksum %s\n", argv[0].c_str(),
                     static_cast<unsigned long long>(got.count),
                     static_cast<unsigned long long>(expected.count),
                     got.hash == expected.hash ? "good" : "wrong");
    return r;
}

void makeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--driver-reader") == 0)
        return runDriverReader(argv[2]);
    // [MB, default 200] [rounds, default 3]: counts from 1 on.
    long counts[2] = {200, 3};
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        counts[i - 1] = i <= 2 ? std::strtol(argv[i], &end, 10) : 0;
        if (i > 2 || end == argv[i] || *end != '\0' || counts[i - 1] < 1 ||
            counts[i - 1] > 100000) {
            std::fprintf(stderr, "usage: bench_comm_pty [MB, default 200] [rounds, default 3]\n");
            return 2;
        }
    }
    uint64_t mb = static_cast<uint64_t>(counts[0]);
    int rounds = static_cast<int>(counts[1]);
    uint64_t bytes = mb << 20;

    int master = -1, slaveFd = -1;
    char name[128];
    if (openpty(&master, &slaveFd, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    std::string slave = name;
    // cat does not set the line up itself; closed then, as the driver refuses a
    // device that another process holds open. The pty keeps its settings.
    makeRaw(slaveFd);
    close(slaveFd);

    Checksum expected;
    {
        std::vector<uint8_t> buf(kChunk);
        for (uint64_t off = 0, no = 0; off < bytes; off += kChunk, ++no) {
            fillChunk(buf, no);
            expected.add(buf.data(), std::min<uint64_t>(kChunk, bytes - off));
        }
    }

    std::string self = "/proc/self/exe";
    char exe[4096];
    ssize_t len = readlink(self.c_str(), exe, sizeof exe - 1);
    exe[len > 0 ? len : 0] = '\0';

    struct Reader {
        const char* label;
        std::vector<std::string> argv;
        bool opensSlave;
        std::vector<double> seconds, cpu;
        bool intact = true;
    };
    std::vector<Reader> readers = {
        {"driver", {exe, "--driver-reader", slave}, true, {}, {}},
        {"cat", {"cat"}, false, {}, {}},
        {"socat",
         {"socat", "-u", "-b", "65536", "OPEN:" + slave + ",rawer", "STDOUT"},
         true,
         {},
         {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Reader& r : readers) {
            Result res = measure(r.argv, r.opensSlave, master, slave, bytes, expected);
            r.seconds.push_back(res.seconds);
            r.cpu.push_back(res.cpu);
            r.intact = r.intact && res.intact;
        }
    }

    std::printf("The serial driver's ceiling, not the program's path: a harness reads with\n"
                "32767-byte requests through a 65535-byte queue (the program asks one byte at a\n"
                "time through 4096 bytes; bench_receive_pty measures that path).\n");
    std::printf("%llu MB per reader, %d rounds, medians\n", static_cast<unsigned long long>(mb),
                rounds);
    std::printf("%-8s %10s %14s %8s\n", "reader", "MB/s", "CPU s per MB", "intact");
    double mbs = static_cast<double>(mb);
    for (const Reader& r : readers)
        std::printf("%-8s %10.1f %14.6f %8s\n", r.label,
                    mbs / nuv::bench::spreadOf(r.seconds).median,
                    nuv::bench::spreadOf(r.cpu).median / mbs, r.intact ? "yes" : "NO");
    const Reader& d = readers[0];
    for (size_t i = 1; i < readers.size(); ++i) {
        const Reader& o = readers[i];
        std::string label = std::string("driver/") + o.label;
        nuv::bench::reportFigure((label + " throughput").c_str(),
                                 nuv::bench::ratiosOf(o.seconds, d.seconds), "x");
        nuv::bench::reportFigure((label + " CPU per MB").c_str(),
                                 nuv::bench::ratiosOf(d.cpu, o.cpu), "x");
    }
    bool ok = d.intact && readers[1].intact && readers[2].intact;
    return ok ? 0 : 1;
}
