// Every kind of reception through a pty: the CPU time (user + system) of the
// whole `kv318com receive` process per MB, against cat reading the same pty
// into a file, the two run one after the other in every round; the ratio per
// round, its median and range. Both sides' files are compared byte for byte
// with the stream.
//
//   bench_receive_pty [--rounds N] [--only LABEL]
//       the four kinds, each a ~400 KB stream written as fast as the pty takes it
//   bench_receive_pty --line-rate SECONDS [--rounds N]
//       a KV318 binary stream of SECONDS at 115200 bit/s, written in 2 ms batches
//
// kv318com opens the pty slave itself and is fed once it prints "Waiting..."; it
// ends by itself (the tests counted, the buffer full) and writes its files into
// a fresh data directory. cat reads the slave, set raw, as its standard input
// and writes its standard output into a file in the same directory; it is
// stopped once the file holds the whole stream. CPU times come from wait4().
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "devices/sim_stream.h"
#include "files/output_files.h"
#include "files/text_conversion.h"

namespace {

constexpr double kFastGoal = 3.0;     // x cat's CPU per MB, fed as fast as the pty takes
constexpr double kLineRateGoal = 1.5; // x cat's CPU, at line rate
constexpr double kLineBytesPerSecond = 115200.0 / 10; // 8 data bits, start and stop bit
constexpr int64_t kBatchNs = 2000000;                 // the line's bytes arrive in 2 ms batches
constexpr int kNoProgressMs = 10000;

// A file kv318com writes into the data directory and what it holds, made from the stream.
struct FileCheck {
    const char* name;
    std::vector<uint8_t> (*content)(const std::vector<uint8_t>& stream);
};

std::vector<uint8_t> asSent(const std::vector<uint8_t>& stream) {
    return stream;
}
// The KV146 header's nine bytes are not kept.
std::vector<uint8_t> afterKv146Header(const std::vector<uint8_t>& stream) {
    return std::vector<uint8_t>(stream.begin() + std::min<long>(9, std::ssize(stream)),
                                stream.end());
}
// The text file: the printer text cleaned, without the KV318 header.
std::vector<uint8_t> textFile(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> text = stream;
    nuv::ConvertTextBytes(text.data(), static_cast<uint32_t>(text.size()), [] {});
    return std::vector<uint8_t>(text.begin() + nuv::kTextStartOffset, text.end());
}

struct Case {
    const char* label;
    std::string device;            // nuvsim's device giving the stream
    std::vector<std::string> args; // after `kv318com receive`
    std::vector<FileCheck> files;
};

struct Run {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    bool intact = false;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void makeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void emptyDirectory(const std::string& dir) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// Writes the stream into the pty master: all of it as fast as the pty takes it,
// or at line rate, the bytes due by now in one write every 2 ms.
class Feeder {
  public:
    Feeder(int master, const std::vector<uint8_t>& stream, bool lineRate)
        : master_(master), stream_(stream), lineRate_(lineRate) {}

    void start() { startNs_ = nowNs(); }
    bool started() const { return startNs_ != 0; }
    bool done() const { return written_ == stream_.size(); }

    // How long poll may sleep before the next batch is due (-1: no batch to wait for).
    int msUntilDue() const {
        if (!started() || done() || !lineRate_)
            return -1;
        int64_t next = (elapsedNs() / kBatchNs + 1) * kBatchNs;
        return static_cast<int>((next - elapsedNs() + 999999) / 1000000);
    }
    bool wantsWritable() const { return started() && !done() && dueBytes() > written_; }

    void write() {
        size_t due = dueBytes();
        if (due <= written_)
            return;
        ssize_t n = ::write(master_, stream_.data() + written_, due - written_);
        if (n > 0)
            written_ += static_cast<size_t>(n);
    }

  private:
    int64_t elapsedNs() const { return nowNs() - startNs_; }
    size_t dueBytes() const {
        if (!lineRate_)
            return stream_.size();
        int64_t batches = elapsedNs() / kBatchNs;
        double due = static_cast<double>(batches * kBatchNs) / 1e9 * kLineBytesPerSecond;
        return std::min(stream_.size(), static_cast<size_t>(due));
    }

    int master_;
    const std::vector<uint8_t>& stream_;
    bool lineRate_;
    int64_t startNs_ = 0;
    size_t written_ = 0;
};

struct Bench {
    int master = -1;
    std::string slave;
    std::string root; // the settings file lies here
    std::string dataDir;
    std::string stateDir; // the reception journals: none left from another run
    std::string program;
};

pid_t startChild(const std::vector<std::string>& argv, int in, int out) {
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (in >= 0)
        dup2(in, 0);
    dup2(out, 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
}

double finish(pid_t pid, int* exitStatus) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string lastLines(const std::string& text) {
    size_t at = text.size() > 400 ? text.size() - 400 : 0;
    return text.substr(at);
}

Run runKv318com(const Bench& b, const Case& c, const std::vector<uint8_t>& stream, bool lineRate) {
    emptyDirectory(b.dataDir);
    emptyDirectory(b.stateDir);
    tcflush(b.master, TCIOFLUSH);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        std::exit(1);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::vector<std::string> argv = {b.program, "receive"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int64_t start = nowNs();
    pid_t pid = startChild(argv, -1, out[1]);
    close(out[1]);

    Feeder feeder(b.master, stream, lineRate);
    std::string output;
    char chunk[1 << 14];
    for (bool open = true; open;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {b.master, POLLOUT, 0}};
        int wait = feeder.wantsWritable() ? kNoProgressMs : feeder.msUntilDue();
        int ready = poll(fds, feeder.wantsWritable() ? 2 : 1, wait < 0 ? kNoProgressMs : wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && wait < 0) {
            std::fprintf(stderr, "%s: kv318com made no progress for 10 s\n", c.label);
            kill(pid, SIGKILL);
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = read(out[0], chunk, sizeof chunk);
            if (n > 0)
                output.append(chunk, static_cast<size_t>(n));
            else if (n == 0)
                open = false;
            if (!feeder.started() && output.find("Waiting...\n") != std::string::npos)
                feeder.start();
        }
        if (feeder.wantsWritable())
            feeder.write();
    }
    close(out[0]);
    Run run;
    int exitStatus = -1;
    run.cpuSeconds = finish(pid, &exitStatus);
    run.wallSeconds = static_cast<double>(nowNs() - start) / 1e9;
    std::string wrong;
    for (const FileCheck& f : c.files) {
        if (readFile(b.dataDir + "/" + f.name) != f.content(stream))
            wrong += std::string(" ") + f.name;
    }
    run.intact = exitStatus == 0 && feeder.done() && wrong.empty();
    if (!run.intact)
        std::fprintf(stderr,
                     "%s: kv318com exit %d, %s fed, files not as expected:%s; output ends:\n%s\n",
                     c.label, exitStatus, feeder.done() ? "all" : "not all", wrong.c_str(),
                     lastLines(output).c_str());
    return run;
}

Run runCat(const Bench& b, const Case& c, const std::vector<uint8_t>& stream, bool lineRate) {
    emptyDirectory(b.dataDir);
    tcflush(b.master, TCIOFLUSH);
    const std::string file = b.dataDir + "/cat.out";
    int in = open(b.slave.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        std::exit(1);
    makeRaw(in); // cat does not set the line up itself
    int64_t start = nowNs();
    pid_t pid = startChild({"cat"}, in, out);
    close(in);
    close(out);

    Feeder feeder(b.master, stream, lineRate);
    feeder.start();
    int64_t lastProgress = nowNs();
    off_t lastSize = 0;
    for (;;) {
        pollfd fds[1] = {{b.master, POLLOUT, 0}};
        bool writing = feeder.wantsWritable();
        int wait = writing ? kNoProgressMs : feeder.msUntilDue();
        // Once everything is written, the file is looked at every 2 ms.
        poll(fds, writing ? 1 : 0, feeder.done() ? 2 : (wait < 0 ? kNoProgressMs : wait));
        if (feeder.wantsWritable())
            feeder.write();
        struct stat st {};
        stat(file.c_str(), &st);
        if (st.st_size != lastSize) {
            lastSize = st.st_size;
            lastProgress = nowNs();
        }
        if (feeder.done() && static_cast<size_t>(st.st_size) >= stream.size())
            break;
        if (nowNs() - lastProgress > static_cast<int64_t>(kNoProgressMs) * 1000000) {
            std::fprintf(stderr, "%s: cat made no progress for 10 s\n", c.label);
            break;
        }
    }
    kill(pid, SIGTERM);
    Run run;
    int exitStatus = -1;
    run.cpuSeconds = finish(pid, &exitStatus);
    run.wallSeconds = static_cast<double>(nowNs() - start) / 1e9;
    run.intact = readFile(file) == stream;
    if (!run.intact)
        std::fprintf(stderr, "%s: cat's file differs from the stream\n", c.label);
    return run;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

struct Totals {
    std::vector<double> programCpu, catCpu, programWall, catWall;
    bool intact = true;
};

// One case, the two sides alternately; prints its lines and answers whether its goal is met.
bool runCase(const Bench& b, const Case& c, int rounds, bool lineRate) {
    const std::vector<uint8_t> stream = nuv::sim::streamOf(c.device);
    Totals t;
    for (int round = 0; round < rounds; ++round) {
        // Who goes first alternates too: neither side always meets a cold cache.
        for (int side = 0; side < 2; ++side) {
            bool programNow = (round + side) % 2 == 0;
            Run r =
                programNow ? runKv318com(b, c, stream, lineRate) : runCat(b, c, stream, lineRate);
            (programNow ? t.programCpu : t.catCpu).push_back(r.cpuSeconds);
            (programNow ? t.programWall : t.catWall).push_back(r.wallSeconds);
            t.intact = t.intact && r.intact;
        }
    }
    const double mb = static_cast<double>(stream.size()) / 1e6;
    nuv::bench::Spread program = nuv::bench::spreadOf(t.programCpu);
    nuv::bench::Spread cat = nuv::bench::spreadOf(t.catCpu);
    std::printf("%s, %zu bytes (%s), %s\n", c.label, stream.size(), c.device.c_str(),
                lineRate ? "115200 bit/s in 2 ms batches" : "as fast as the pty takes it");
    std::printf("  kv318com receive %-22s CPU %8.2f ms per MB, wall %7.3f s (medians)\n",
                joined(c.args).c_str(), program.median * 1e3 / mb,
                nuv::bench::spreadOf(t.programWall).median);
    std::printf("  cat > file %28s CPU %8.2f ms per MB, wall %7.3f s (medians)\n", "",
                cat.median * 1e3 / mb, nuv::bench::spreadOf(t.catWall).median);
    std::printf("  files %s the stream byte for byte\n", t.intact ? "equal" : "DO NOT equal");
    std::string label = std::string("  ") + c.label + ", kv318com/cat CPU";
    bool met =
        nuv::bench::reportRatio(label.c_str(), nuv::bench::ratiosOf(t.programCpu, t.catCpu),
                                nuv::bench::Goal::AtMost, lineRate ? kLineRateGoal : kFastGoal);
    return met && t.intact;
}

std::vector<Case> fastCases() {
    const std::string text = "kv318-text?pace=fast&tests=480";
    return {
        {"KV318 binary",
         "kv318-binary?pace=fast&tests=399&block=1024",
         {"kv318"},
         {{"MINI000W.LOG", asSent}}},
        {"KV318 text", text, {"kv318"}, {{"MINI000W.LOG", asSent}}},
        // Header bytes "_0" announce 470 tests (no digit check): a stream of the same size.
        {"KV146", "kv146?pace=fast&digits=_0", {"kv146"}, {{"MINI000W.LOG", afterKv146Header}}},
        {"Ardo",
         "ardo?pace=fast",
         {"ardo", "--save", "--idle-stop", "1"},
         {{"ARDO000W.LOG", asSent}}},
        {"KV318 text, saved",
         text,
         {"kv318", "--save"},
         {{"MINI000W.LOG", asSent}, {"MINI000W.TXT", textFile}}},
    };
}

Case lineRateCase(double seconds) {
    // 4 header bytes and blocks of 1024 that take SECONDS at line rate.
    long tests = static_cast<long>((seconds * kLineBytesPerSecond - 4) / 1024);
    return {"KV318 binary at line rate",
            "kv318-binary?pace=fast&block=1024&tests=" + std::to_string(std::max(1L, tests)),
            {"kv318"},
            {{"MINI000W.LOG", asSent}}};
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    double lineRateSeconds = 0;
    std::string only;
    Bench b;
    b.program = std::string(NUV_BIN_DIR) + "/kv318com";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--line-rate")
            lineRateSeconds = std::atof(argv[i + 1]);
        else if (key == "--only")
            only = argv[i + 1];
        else if (key == "--program")
            b.program = argv[i + 1];
    }
    signal(SIGPIPE, SIG_IGN);

    int slaveFd = -1;
    char name[128];
    if (openpty(&b.master, &slaveFd, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // Nobody but the reader holds the slave open while it runs.
    close(slaveFd);
    b.slave = name;
    fcntl(b.master, F_SETFL, fcntl(b.master, F_GETFL) | O_NONBLOCK);
    char root[] = "/tmp/nuv-bench-receive-XXXXXX";
    if (mkdtemp(root) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    b.root = root;
    b.dataDir = b.root + "/nuv";
    mkdir(b.dataDir.c_str(), 0755);
    setenv("NUV_COM1", b.slave.c_str(), 1);
    for (int n = 2; n <= 9; ++n)
        setenv(("NUV_COM" + std::to_string(n)).c_str(), "sim:no-such-device", 1);
    setenv("NUV_DATA_DIR", b.dataDir.c_str(), 1);
    setenv("NUV_INI", (b.root + "/KV318COM.INI").c_str(), 1);
    b.stateDir = b.root + "/state";
    mkdir(b.stateDir.c_str(), 0700);
    setenv("NUV_STATE_DIR", b.stateDir.c_str(), 1);

    bool lineRate = lineRateSeconds > 0;
    std::vector<Case> cases =
        lineRate ? std::vector<Case>{lineRateCase(lineRateSeconds)} : fastCases();
    bool allMet = true;
    for (const Case& c : cases) {
        if (!only.empty() && only != c.label)
            continue;
        allMet = runCase(b, c, rounds, lineRate) && allMet;
    }
    std::error_code ignored;
    std::filesystem::remove_all(b.root, ignored);
    return allMet ? 0 : 1;
}
