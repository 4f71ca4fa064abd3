// Every kind of reception through a pty, its cost split in two: the fixed cost
// (the CPU of a reception of a few bytes) and the cost per MB (the slope of the
// CPU between a quarter and a whole buffer), each against cat reading the same
// pty into a file, all sides run one after the other in every round; the ratio
// per round, its median and range. kv318com also runs with the search for other
// holders of the port switched off (a preloaded library), so that the start-up
// without that search shows; the search is timed by itself in
// bench_holder_search. Every side's files are compared byte for byte with what
// they must hold, made from the stream by a model of the program's files.
//
//   bench_receive_pty [--rounds N] [--only LABEL] [--program WRAPPER]
//       the five kinds, each at three sizes, fed as fast as the pty takes them
//   bench_receive_pty --line-rate SECONDS [--rounds N]
//       a KV318 binary stream of SECONDS at 9600 and at 115200 bit/s, written in
//       2 ms batches; and a silent line, which must cost no CPU
//
// kv318com opens the pty slave itself and is fed once it prints "Waiting..."; it
// ends by itself (the tests counted, the buffer full, --idle-stop) and writes its
// files into a fresh data directory. cat reads the slave, set raw, as its
// standard input and writes its standard output into a file in the same
// directory; it is stopped once the file holds the whole stream. CPU times and
// peak memory come from wait4().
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
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "devices/sim_stream.h"

namespace {

constexpr double kFixedGoal = 2.0;    // x cat's fixed cost, without the holder search
constexpr double kMemoryGoal = 2.0;   // x cat's peak memory
constexpr double kLineRateGoal = 1.1; // x cat's CPU at line rate
constexpr int64_t kBatchNs = 2000000; // the line's bytes arrive in 2 ms batches
constexpr int kNoProgressMs = 10000;
constexpr size_t kTextStart = 4; // the text file leaves out the KV318 header

// ---- What the files hold: a model of the program's files, made from the stream ----

using Bytes = std::vector<uint8_t>;

Bytes asSent(const Bytes& stream) {
    return stream;
}

// The KV146 header's nine bytes are not kept.
Bytes afterKv146Header(const Bytes& stream) {
    return Bytes(stream.begin() + std::min<long>(9, std::ssize(stream)), stream.end());
}

// The printer text cleaned, one byte for one, from byte 4 on: frames and control
// bytes become spaces (the vertical line a TAB), 0x91 an e, CR LF stays, ESC
// blanks itself and the byte after it; a final CR or ESC has no partner.
Bytes textFile(const Bytes& stream) {
    Bytes out;
    for (size_t i = kTextStart; i < stream.size(); ++i) {
        uint8_t b = stream[i];
        bool hasNext = i + 1 < stream.size();
        if (b == 0x0D && hasNext && stream[i + 1] == 0x0A) {
            out.push_back(0x0D);
            out.push_back(0x0A);
            ++i;
        } else if (b == 0x1B && hasNext) {
            out.push_back(' ');
            out.push_back(' ');
            ++i;
        } else if (b == 0xB3) {
            out.push_back('\t');
        } else if (b == 0x91) {
            out.push_back('e');
        } else if (b < 0x20 || b == 0xB4 || b == 0xBF || (b >= 0xC0 && b <= 0xC5) || b == 0xD9 ||
                   b == 0xDA) {
            out.push_back(' ');
        } else {
            out.push_back(b);
        }
    }
    return out;
}

struct FileCheck {
    const char* name;
    Bytes (*content)(const Bytes& stream);
};

// One kind of reception: its stream at each size, how kv318com is called, what it writes.
struct Case {
    const char* label;
    std::string fewBytes, quarter, whole; // nuvsim's devices giving the streams
    std::vector<std::string> args;        // after `kv318com receive`
    std::vector<FileCheck> files;
};

std::vector<Case> fastCases() {
    const std::string text = "kv318-text?pace=fast&tests=";
    const std::string binary = "kv318-binary?pace=fast&block=1024&tests=";
    // Header bytes "_0" announce 470 tests (no digit check): a stream of the buffer's size.
    const std::string kv146 = "kv146?pace=fast&digits=_0&tests=";
    const std::string ardo = "ardo?pace=fast&bytes=";
    std::vector<FileCheck> log = {{"MINI000W.LOG", asSent}};
    return {
        {"KV318 binary",
         "kv318-binary?pace=fast&block=4&tests=1",
         binary + "99",
         binary + "399",
         {"kv318"},
         log},
        {"KV318 text", text + "1", text + "120", text + "480", {"kv318"}, log},
        {"KV318 text, saved",
         text + "1",
         text + "120",
         text + "480",
         {"kv318", "--save"},
         {{"MINI000W.LOG", asSent}, {"MINI000W.TXT", textFile}}},
        {"KV146",
         "kv146?pace=fast&tests=1",
         "kv146?pace=fast&digits=%3B7&tests=117", // ";7" announces 117
         kv146 + "470",
         {"kv146"},
         {{"MINI000W.LOG", afterKv146Header}}},
        // An Ardo reception ends when the buffer is full, or when the line has been
        // silent for --idle-stop: that wait is no CPU.
        {"Ardo, saved",
         ardo + "16",
         ardo + "102400",
         ardo + "409600",
         {"ardo", "--save", "--idle-stop", "0.3"},
         {{"ARDO000W.LOG", asSent}}},
    };
}

// ---- Running one side --------------------------------------------------------------

struct Run {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long maxRssKb = 0;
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

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void emptyDirectory(const std::string& dir) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// Writes the stream into the pty master: all of it as fast as the pty takes it,
// or at line rate (bytesPerSecond > 0), the bytes due by now in one write every 2 ms.
class Feeder {
  public:
    Feeder(int master, const Bytes& stream, double bytesPerSecond)
        : master_(master), stream_(stream), bytesPerSecond_(bytesPerSecond) {}

    void start() { startNs_ = nowNs(); }
    bool started() const { return startNs_ != 0; }
    bool done() const { return written_ == stream_.size(); }

    // How long poll may sleep before the next batch is due (-1: no batch to wait for).
    int msUntilDue() const {
        if (!started() || done() || bytesPerSecond_ <= 0)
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
        if (bytesPerSecond_ <= 0)
            return stream_.size();
        int64_t batches = elapsedNs() / kBatchNs;
        double due = static_cast<double>(batches * kBatchNs) / 1e9 * bytesPerSecond_;
        return std::min(stream_.size(), static_cast<size_t>(due));
    }

    int master_;
    const Bytes& stream_;
    double bytesPerSecond_;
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

pid_t startChild(const std::vector<std::string>& argv, int in, int out, const char* preload) {
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (in >= 0)
        dup2(in, 0);
    dup2(out, 1);
    if (preload != nullptr)
        setenv("LD_PRELOAD", preload, 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
}

void finish(pid_t pid, int* exitStatus, Run& run) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.maxRssKb = usage.ru_maxrss;
}

std::string lastLines(const std::string& text) {
    size_t at = text.size() > 400 ? text.size() - 400 : 0;
    return text.substr(at);
}

// The CPU ticks a process has used so far (utime + stime of /proc/PID/stat).
long ticksOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return -1;
    // After ") ": state, then fields 4..; utime and stime are fields 14 and 15.
    const char* p = stat.c_str() + at + 2;
    long utime = 0, stime = 0;
    for (int field = 3; field <= 15 && *p != '\0'; ++field) {
        if (field == 14)
            utime = std::strtol(p, nullptr, 10);
        if (field == 15)
            stime = std::strtol(p, nullptr, 10);
        p = std::strchr(p, ' ');
        if (p == nullptr)
            return -1;
        ++p;
    }
    return utime + stime;
}

struct ProgramRun {
    Run run;
    long silentTicks = -1; // ticks used while the line was silent (silentMs > 0)
};

// kv318com receive on the pty, fed once it waits. silentMs > 0: the line stays
// silent that long first, and the ticks the program uses meanwhile are counted.
ProgramRun runKv318com(const Bench& b, const Case& c, const Bytes& stream, double bytesPerSecond,
                       const char* preload, int silentMs = 0) {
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
    pid_t pid = startChild(argv, -1, out[1], preload);
    close(out[1]);

    ProgramRun result;
    Feeder feeder(b.master, stream, bytesPerSecond);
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
            if (!feeder.started() && output.find("Waiting...\n") != std::string::npos) {
                if (silentMs > 0) {
                    long before = ticksOf(pid);
                    poll(nullptr, 0, silentMs);
                    result.silentTicks = ticksOf(pid) - before;
                }
                feeder.start();
            }
        }
        if (feeder.wantsWritable())
            feeder.write();
    }
    close(out[0]);
    int exitStatus = -1;
    finish(pid, &exitStatus, result.run);
    result.run.wallSeconds = static_cast<double>(nowNs() - start) / 1e9;
    std::string wrong;
    for (const FileCheck& f : c.files) {
        if (readFile(b.dataDir + "/" + f.name) != f.content(stream))
            wrong += std::string(" ") + f.name;
    }
    result.run.intact = exitStatus == 0 && feeder.done() && wrong.empty();
    if (!result.run.intact)
        std::fprintf(stderr,
                     "%s: kv318com exit %d, %s fed, files not as expected:%s; output ends:\n%s\n",
                     c.label, exitStatus, feeder.done() ? "all" : "not all", wrong.c_str(),
                     lastLines(output).c_str());
    return result;
}

Run runCat(const Bench& b, const Case& c, const Bytes& stream, double bytesPerSecond) {
    emptyDirectory(b.dataDir);
    tcflush(b.master, TCIOFLUSH);
    const std::string file = b.dataDir + "/cat.out";
    int in = open(b.slave.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        std::exit(1);
    makeRaw(in); // cat does not set the line up itself
    int64_t start = nowNs();
    pid_t pid = startChild({"cat"}, in, out, nullptr);
    close(in);
    close(out);

    Feeder feeder(b.master, stream, bytesPerSecond);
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
    finish(pid, &exitStatus, run);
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

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// ---- The fast cases: fixed cost and cost per MB --------------------------------------

enum Side { kProgram, kWithoutSearch, kCat, kSides };
enum Size { kFew, kQuarter, kWhole, kSizes };

const char* const kSideNames[kSides] = {"kv318com", "without the search", "cat"};

// The CPU of every side at every size, one value per round.
struct Samples {
    std::vector<double> cpu[kSides][kSizes];
    std::vector<double> rssKb[kSides];
    bool intact = true;
};

Run runSide(const Bench& b, const Case& c, const Bytes& stream, Side side) {
    switch (side) {
    case kProgram:
        return runKv318com(b, c, stream, 0, nullptr).run;
    case kWithoutSearch:
        return runKv318com(b, c, stream, 0, NUV_NO_HOLDER_SEARCH).run;
    default:
        return runCat(b, c, stream, 0);
    }
}

std::vector<double> perMbOf(const Samples& s, Side side, double mbBetween) {
    std::vector<double> slopes;
    const auto& quarter = s.cpu[side][kQuarter];
    const auto& whole = s.cpu[side][kWhole];
    for (size_t i = 0; i < quarter.size() && i < whole.size(); ++i)
        slopes.push_back((whole[i] - quarter[i]) / mbBetween);
    return slopes;
}

std::vector<double> scaled(std::vector<double> values, double factor) {
    for (double& v : values)
        v *= factor;
    return values;
}

std::string figure(const std::vector<double>& values, const char* format) {
    nuv::bench::Spread s = nuv::bench::spreadOf(values);
    char text[96];
    std::snprintf(text, sizeof text, format, s.median, s.low, s.high);
    return text;
}

bool reportCase(const Case& c, const Samples& s, const size_t bytes[kSizes], double perMbGoal) {
    const double mbBetween = static_cast<double>(bytes[kWhole] - bytes[kQuarter]) / 1e6;
    std::printf("%s: kv318com receive %s; streams of %zu, %zu and %zu bytes\n", c.label,
                joined(c.args).c_str(), bytes[kFew], bytes[kQuarter], bytes[kWhole]);
    std::printf("  fixed ms (the %zu-byte reception):", bytes[kFew]);
    for (int side = 0; side < kSides; ++side)
        std::printf("%s %s %s", side == 0 ? "" : ",", kSideNames[side],
                    figure(scaled(s.cpu[side][kFew], 1e3), "%.2f (%.2f-%.2f)").c_str());
    std::printf("\n  per MB ms (the slope from %zu to %zu bytes): kv318com %s, cat %s\n",
                bytes[kQuarter], bytes[kWhole],
                figure(scaled(perMbOf(s, kProgram, mbBetween), 1e3), "%.2f (%.2f-%.2f)").c_str(),
                figure(scaled(perMbOf(s, kCat, mbBetween), 1e3), "%.2f (%.2f-%.2f)").c_str());
    std::printf("  peak memory KB (the whole buffer): kv318com %s, cat %s\n",
                figure(s.rssKb[kProgram], "%.0f (%.0f-%.0f)").c_str(),
                figure(s.rssKb[kCat], "%.0f (%.0f-%.0f)").c_str());
    std::printf("  files %s what they must hold, byte for byte\n",
                s.intact ? "equal" : "DO NOT equal");
    using nuv::bench::Goal;
    using nuv::bench::ratiosOf;
    using nuv::bench::reportRatio;
    std::string label = std::string("  ") + c.label;
    std::printf(
        "%s, fixed, with the search, kv318com/cat: median %s (no goal: the search has "
        "its own)\n",
        label.c_str(),
        figure(ratiosOf(s.cpu[kProgram][kFew], s.cpu[kCat][kFew]), "%.2f (range %.2f - %.2f)")
            .c_str());
    bool met = reportRatio((label + ", fixed, without the search, kv318com/cat").c_str(),
                           ratiosOf(s.cpu[kWithoutSearch][kFew], s.cpu[kCat][kFew]), Goal::AtMost,
                           kFixedGoal);
    met = reportRatio((label + ", per MB, kv318com/cat").c_str(),
                      ratiosOf(perMbOf(s, kProgram, mbBetween), perMbOf(s, kCat, mbBetween)),
                      Goal::AtMost, perMbGoal) &&
          met;
    met = reportRatio((label + ", peak memory, kv318com/cat").c_str(),
                      ratiosOf(s.rssKb[kProgram], s.rssKb[kCat]), Goal::AtMost, kMemoryGoal) &&
          met;
    return met && s.intact;
}

// One case: in every round each size, each side, in an order that turns from round
// to round, so that no side always meets a cold cache or the same moment of a load.
bool runFastCase(const Bench& b, const Case& c, int rounds) {
    const Bytes streams[kSizes] = {nuv::sim::StreamOf(c.fewBytes), nuv::sim::StreamOf(c.quarter),
                                   nuv::sim::StreamOf(c.whole)};
    Samples s;
    for (int round = 0; round < rounds; ++round) {
        for (int size = 0; size < kSizes; ++size) {
            for (int turn = 0; turn < kSides; ++turn) {
                auto side = static_cast<Side>((round + turn) % kSides);
                Run r = runSide(b, c, streams[size], side);
                s.cpu[side][size].push_back(r.cpuSeconds);
                if (size == kWhole)
                    s.rssKb[side].push_back(static_cast<double>(r.maxRssKb));
                s.intact = s.intact && r.intact;
            }
        }
    }
    const size_t bytes[kSizes] = {streams[kFew].size(), streams[kQuarter].size(),
                                  streams[kWhole].size()};
    bool text = std::string(c.label).starts_with("KV318 text");
    return reportCase(c, s, bytes, text ? 1.6 : 1.3);
}

// ---- Line rate -------------------------------------------------------------------------

Case lineRateCase(double seconds, double bytesPerSecond) {
    // 4 header bytes and blocks of 1024 that take SECONDS at line rate.
    long tests = static_cast<long>((seconds * bytesPerSecond - 4) / 1024);
    std::string stream =
        "kv318-binary?pace=fast&block=1024&tests=" + std::to_string(std::max(1L, tests));
    return {"KV318 binary at line rate", stream, stream, stream, {"kv318"},
            {{"MINI000W.LOG", asSent}}};
}

bool runLineRate(const Bench& b, double seconds, int rounds, int bitsPerSecond) {
    const double bytesPerSecond = bitsPerSecond / 10.0; // 8 data bits, start and stop bit
    Case c = lineRateCase(seconds, bytesPerSecond);
    const Bytes stream = nuv::sim::StreamOf(c.whole);
    std::vector<double> program, cat;
    bool intact = true;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            bool programNow = (round + side) % 2 == 0;
            Run r = programNow ? runKv318com(b, c, stream, bytesPerSecond, nullptr).run
                               : runCat(b, c, stream, bytesPerSecond);
            (programNow ? program : cat).push_back(r.cpuSeconds / r.wallSeconds * 100);
            intact = intact && r.intact;
        }
    }
    std::printf("KV318 binary at %d bit/s, %zu bytes in 2 ms batches (load %s)\n", bitsPerSecond,
                stream.size(), loadAverage().c_str());
    std::printf("  CPU %% of the wall time: kv318com %s, cat %s\n",
                figure(program, "%.3f (%.3f-%.3f)").c_str(),
                figure(cat, "%.3f (%.3f-%.3f)").c_str());
    std::printf("  files %s the stream byte for byte\n", intact ? "equal" : "DO NOT equal");
    std::string label = "  at " + std::to_string(bitsPerSecond) + " bit/s, kv318com/cat CPU";
    bool met = nuv::bench::reportRatio(label.c_str(), nuv::bench::ratiosOf(program, cat),
                                       nuv::bench::Goal::AtMost, kLineRateGoal);
    return met && intact;
}

// A reception that waits on a silent line for a second uses no CPU tick meanwhile.
bool runSilentLine(const Bench& b) {
    Case c = lineRateCase(0, 1);
    const Bytes stream = nuv::sim::StreamOf(c.whole);
    ProgramRun r = runKv318com(b, c, stream, 0, nullptr, 1000);
    bool met = r.run.intact && r.silentTicks == 0;
    std::printf("A silent line for 1 s: kv318com used %ld CPU ticks, goal 0: %s\n", r.silentTicks,
                met ? "met" : "NOT met");
    return met;
}

struct Options {
    int rounds = 9;
    double lineRateSeconds = 0;
    std::string only;
    std::string program = std::string(NUV_BIN_DIR) + "/kv318com";
};

int usage(const char* why) {
    std::fprintf(stderr,
                 "bench_receive_pty: %s\n"
                 "usage: bench_receive_pty [--rounds N] [--only LABEL] [--program WRAPPER]\n"
                 "       bench_receive_pty --line-rate SECONDS [--rounds N]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        std::string key = argv[i];
        if (i + 1 == argc)
            return usage(("no value after " + key).c_str());
        if (key == "--rounds")
            o.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--line-rate")
            o.lineRateSeconds = std::atof(argv[i + 1]);
        else if (key == "--only")
            o.only = argv[i + 1];
        else if (key == "--program")
            o.program = argv[i + 1];
        else
            return usage(("unknown option " + key).c_str());
    }
    std::vector<Case> cases = fastCases();
    if (!o.only.empty()) {
        std::string labels;
        bool known = false;
        for (const Case& c : cases) {
            known = known || o.only == c.label;
            labels += std::string(labels.empty() ? "" : ", ") + "\"" + c.label + "\"";
        }
        if (!known)
            return usage(("no case is called \"" + o.only + "\"; the cases: " + labels).c_str());
    }
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each case's lines as it ends

    Bench b;
    b.program = o.program;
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

    bool allMet = true;
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    if (o.lineRateSeconds > 0) {
        allMet = runSilentLine(b);
        for (int bits : {9600, 115200})
            allMet = runLineRate(b, o.lineRateSeconds, o.rounds, bits) && allMet;
    } else {
        for (const Case& c : cases) {
            if (o.only.empty() || o.only == c.label)
                allMet = runFastCase(b, c, o.rounds) && allMet;
        }
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    std::error_code ignored;
    std::filesystem::remove_all(b.root, ignored);
    return allMet ? 0 : 1;
}
