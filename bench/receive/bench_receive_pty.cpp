// Every kind of reception through a pty, its cost split in two: the fixed cost
// (the CPU of a reception of a few bytes) and the cost per MB (the slope of the
// CPU between a quarter and a whole buffer), each against cat reading the same
// pty into a file, all sides run one after the other in every round; the ratio
// per round, its median and range. kv318com also runs with the search for other
// holders of the port switched off (a preloaded library), so that the start-up
// without that search shows; the search is timed by itself in
// bench_holder_search. The slope is taken without the search too: the search
// is done once, before the first byte, and how long it takes depends on what
// the machine's other programs hold open at that moment, which would otherwise
// fall on one size and not the other. Every side's files are compared byte for
// byte with what they must hold, made from the stream by a model of the
// program's files.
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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "bench/receive/receive_cases.h"
#include "bench/receive/receive_runs.h"
#include "devices/sim_stream.h"

namespace {

using nuv::bench::Bench;
using nuv::bench::Bytes;
using nuv::bench::Case;
using nuv::bench::Joined;
using nuv::bench::LineRateCase;
using nuv::bench::LoadAverage;
using nuv::bench::ProgramRun;
using nuv::bench::Run;
using nuv::bench::RunCat;
using nuv::bench::RunKv318com;

constexpr double kFixedGoal = 2.0;    // x cat's fixed cost, without the holder search
constexpr double kMemoryGoal = 2.0;   // x cat's peak memory
constexpr double kLineRateGoal = 1.1; // x cat's CPU at line rate
// Each side runs each size this often in a round and keeps its least CPU: what
// a busy machine adds to one run (a migration, a cold cache) is not the
// program's cost, and a slope taken between two single runs would carry it.
constexpr int kRepeats = 5;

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
        return RunKv318com(b, c, stream, 0, nullptr).run;
    case kWithoutSearch:
        return RunKv318com(b, c, stream, 0, NUV_NO_HOLDER_SEARCH).run;
    default:
        return RunCat(b, c, stream, 0);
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
    std::printf("%s: kv318com receive %s; streams of %zu, %zu and %zu bytes (load %s)\n", c.label,
                Joined(c.args).c_str(), bytes[kFew], bytes[kQuarter], bytes[kWhole],
                LoadAverage().c_str());
    std::printf("  fixed ms (the %zu-byte reception):", bytes[kFew]);
    for (int side = 0; side < kSides; ++side)
        std::printf("%s %s %s", side == 0 ? "" : ",", kSideNames[side],
                    figure(scaled(s.cpu[side][kFew], 1e3), "%.2f (%.2f-%.2f)").c_str());
    std::printf("\n  per MB ms (the slope from %zu to %zu bytes):", bytes[kQuarter], bytes[kWhole]);
    for (int side = 0; side < kSides; ++side)
        std::printf(
            "%s %s %s", side == 0 ? "" : ",", kSideNames[side],
            figure(scaled(perMbOf(s, static_cast<Side>(side), mbBetween), 1e3), "%.2f (%.2f-%.2f)")
                .c_str());
    std::printf("\n  peak memory KB (the whole buffer): kv318com %s, cat %s\n",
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
    met = reportRatio((label + ", per MB, kv318com without the search/cat").c_str(),
                      ratiosOf(perMbOf(s, kWithoutSearch, mbBetween), perMbOf(s, kCat, mbBetween)),
                      Goal::AtMost, perMbGoal) &&
          met;
    met = reportRatio((label + ", peak memory, kv318com/cat").c_str(),
                      ratiosOf(s.rssKb[kProgram], s.rssKb[kCat]), Goal::AtMost, kMemoryGoal) &&
          met;
    return met && s.intact;
}

// One case: in every round each size, each side kRepeats times, in an order
// that turns from round to round, so that no side always meets a cold cache or
// the same moment of a load.
bool runFastCase(const Bench& b, const Case& c, int rounds) {
    const Bytes streams[kSizes] = {nuv::sim::StreamOf(c.fewBytes), nuv::sim::StreamOf(c.quarter),
                                   nuv::sim::StreamOf(c.whole)};
    Samples s;
    for (int round = 0; round < rounds; ++round) {
        for (int size = 0; size < kSizes; ++size) {
            double least[kSides] = {};
            long rssKb[kSides] = {};
            for (int repeat = 0; repeat < kRepeats; ++repeat) {
                for (int turn = 0; turn < kSides; ++turn) {
                    auto side = static_cast<Side>((round + repeat + turn) % kSides);
                    Run r = runSide(b, c, streams[size], side);
                    least[side] = repeat == 0 ? r.cpuSeconds : std::min(least[side], r.cpuSeconds);
                    rssKb[side] = std::max(rssKb[side], r.maxRssKb);
                    s.intact = s.intact && r.intact;
                }
            }
            for (int side = 0; side < kSides; ++side) {
                s.cpu[side][size].push_back(least[side]);
                if (size == kWhole)
                    s.rssKb[side].push_back(static_cast<double>(rssKb[side]));
            }
        }
    }
    const size_t bytes[kSizes] = {streams[kFew].size(), streams[kQuarter].size(),
                                  streams[kWhole].size()};
    bool text = std::string(c.label).starts_with("KV318 text");
    return reportCase(c, s, bytes, text ? 1.6 : 1.3);
}

// ---- Line rate -------------------------------------------------------------------------
bool runLineRate(const Bench& b, double seconds, int rounds, int bitsPerSecond) {
    const double bytesPerSecond = bitsPerSecond / 10.0; // 8 data bits, start and stop bit
    Case c = LineRateCase(seconds, bytesPerSecond);
    const Bytes stream = nuv::sim::StreamOf(c.whole);
    std::vector<double> program, cat;
    bool intact = true;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            bool programNow = (round + side) % 2 == 0;
            Run r = programNow ? RunKv318com(b, c, stream, bytesPerSecond, nullptr).run
                               : RunCat(b, c, stream, bytesPerSecond);
            (programNow ? program : cat).push_back(r.cpuSeconds / r.wallSeconds * 100);
            intact = intact && r.intact;
        }
    }
    std::printf("KV318 binary at %d bit/s, %zu bytes in 2 ms batches (load %s)\n", bitsPerSecond,
                stream.size(), LoadAverage().c_str());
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
    Case c = LineRateCase(0, 1);
    const Bytes stream = nuv::sim::StreamOf(c.whole);
    ProgramRun r = RunKv318com(b, c, stream, 0, nullptr, 1000);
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
    std::vector<Case> cases = nuv::bench::FastCases();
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
    std::printf("load average at the start: %s\n", LoadAverage().c_str());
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
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    std::error_code ignored;
    std::filesystem::remove_all(b.root, ignored);
    return allMet ? 0 : 1;
}
