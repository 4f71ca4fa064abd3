// Four unattended stations at once, as a laboratory runs them: `kv318com station`
// for KV318 text, KV318 binary, KV146 and Ardo, each on a pty of its own behind a
// link, all saving into one data directory; each takes N transmissions as fast as
// its pty takes them, and every 10th its device is removed and restored (the pty
// closed, a new one linked under the same name). Afterwards every byte sent must
// be in exactly one file, the catalogue must hold one row per transmission with
// the right hashes, no number may be taken twice, and the stations' CPU while
// they wait between transmissions (and for their devices) must be 0 ticks. The
// CPU per transmission is set against `kv318com receive --save` taking the same
// streams, one process each, in the same rounds: the ratio per round of 10.
// Then save_growth.cpp: whether that cost grows with the numbered files of the
// data directory, for a station and for `receive --save`.
//
//   bench_station_pty [--transmissions N] [--growth-rounds R]   (default 200, 5)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratios.h"
#include "bench/station/save_growth.h"
#include "bench/station/station_processes.h"
#include "devices/sim_stream.h"
#include "platform/fs/sha256.h"
#include "tests/support/catalogue_rows.h"

namespace {

using namespace stationbench;

constexpr int kRoundSize = 10;     // transmissions between two unplugs, and a round
constexpr double kCpuGoal = 1.0;   // x the CPU of `receive --save` per transmission
constexpr int kIdleWindowMs = 300; // a station waiting, watched for CPU
constexpr int kSettleMs = 50;      // before such a window

// One kind: its stream, its station's words, the files a transmission leaves.
struct Kind {
    const char* label;
    std::string spec;
    std::vector<std::string> words; // after `station` or `receive`
    // file extension -> what it holds, from the stream
    std::vector<std::pair<std::string, Bytes (*)(const Bytes&)>> files;
};

Bytes asSent(const Bytes& s) {
    return s;
}
Bytes afterKv146Header(const Bytes& s) {
    return Bytes(s.begin() + 9, s.end());
}

std::vector<Kind> kinds() {
    return {
        {"KV318 text", "kv318-text?tests=2", {"kv318"}, {{".LOG", asSent}, {".TXT", nullptr}}},
        {"KV318 binary",
         "kv318-binary?tests=3&block=512",
         {"kv318"},
         {{".LOG", asSent}, {".BIN", asSent}}},
        {"KV146", "kv146?tests=2", {"kv146"}, {{".LOG", afterKv146Header}, {".TXT", nullptr}}},
        {"Ardo", "ardo?bytes=4000", {"ardo", "--idle-stop", "0.2"}, {{".LOG", asSent}}},
    };
}

// The "saved: PATH" lines of a diary from a point on.
std::vector<std::string> savedPaths(const std::string& text, size_t from) {
    std::vector<std::string> paths;
    for (size_t at = text.find(" saved: ", from); at != std::string::npos;
         at = text.find(" saved: ", at + 1)) {
        size_t end = text.find('\n', at);
        paths.push_back(text.substr(at + 8, end - at - 8));
    }
    return paths;
}

struct StationRun {
    const Kind* kind;
    std::string link;
    std::vector<std::vector<std::string>> files; // per transmission, the paths saved
    std::vector<double> roundNs;                 // the station's CPU per round
    // The data directory's names at each round's start: a save's search for a
    // free number grows with them, so receive's rounds start from the same.
    std::vector<std::vector<std::string>> roundNames;
    long idleTicks = 0;
    double idleMs = 0;
    int unplugs = 0;
    std::string failure;
};

// One station's part: N transmissions, an unplug before every 10th, the CPU of
// each round, the ticks of its waits.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    }
    return names;
}

void drive(StationRun& run, int transmissions, const std::vector<std::string>& env,
           const std::string& dataDir) {
    const Bytes stream = nuv::sim::StreamOf(run.kind->spec);
    Line line(run.link);
    std::vector<std::string> args = {binDir() + "/kv318com", "station"};
    args.insert(args.end(), run.kind->words.begin(), run.kind->words.end());
    std::vector<std::string> stationEnv = env;
    stationEnv.push_back("NUV_COM1=" + run.link);
    Program station(args, stationEnv);
    auto fail = [&](const std::string& why) {
        run.failure = std::string(run.kind->label) + ": " + why;
        kill(station.pid(), SIGKILL);
        double unused = 0;
        station.wait(unused);
    };
    if (!station.waitFor(" waiting: ", 1))
        return fail("never waited");
    // Waits of kIdleWindowMs, each of which must cost no tick.
    auto idle = [&] {
        pollfd none{-1, 0, 0};
        poll(&none, 0, kSettleMs); // the last lines of the transmission written
        long before = ticksOf(station.pid());
        auto start = Clock::now();
        poll(&none, 0, kIdleWindowMs);
        run.idleTicks += ticksOf(station.pid()) - before;
        run.idleMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    idle();
    run.roundNames.push_back(namesIn(dataDir));
    double roundStart = cpuNsOf(station.pid());
    for (int n = 0; n < transmissions; ++n) {
        if (n > 0 && n % kRoundSize == 0) {
            run.roundNs.push_back(cpuNsOf(station.pid()) - roundStart);
            line.pullOut();
            ++run.unplugs;
            if (!station.waitFor(" device gone: ", static_cast<size_t>(run.unplugs)))
                return fail("the unplug was not seen");
            idle(); // the device away: the watch costs nothing
            line.plugIn();
            if (!station.waitFor(" device back: ", static_cast<size_t>(run.unplugs)))
                return fail("the device was not taken back");
            run.roundNames.push_back(namesIn(dataDir));
            roundStart = cpuNsOf(station.pid());
        }
        size_t from = station.text().size();
        if (!line.send(stream))
            return fail("the pty took no more");
        if (!station.waitFor(" ended: ", static_cast<size_t>(n + 1)) ||
            !station.waitFor(" waiting: ", static_cast<size_t>(n + 2 + run.unplugs)))
            return fail("transmission " + std::to_string(n) + " did not end");
        line.drain();
        run.files.push_back(savedPaths(station.text(), from));
        if ((n + 1) % 50 == 0)
            idle();
    }
    run.roundNs.push_back(cpuNsOf(station.pid()) - roundStart);
    kill(station.pid(), SIGTERM);
    double cpuNs = 0;
    if (station.wait(cpuNs) != 0)
        run.failure = std::string(run.kind->label) + ": did not stop with status 0";
}

// `kv318com receive KIND --save` for each transmission of a round, as a shell
// loop around it would run, into a data directory that holds the names the
// shared one held when the station's round began: the CPU of the round's processes.
double receiveRound(const Kind& kind, const std::string& dataDir, const std::string& stateDir,
                    const std::string& link, std::string& failure) {
    const Bytes stream = nuv::sim::StreamOf(kind.spec);
    double total = 0;
    for (int n = 0; n < kRoundSize; ++n) {
        Line line(link);
        std::vector<std::string> args = {binDir() + "/kv318com", "receive"};
        args.insert(args.end(), kind.words.begin(), kind.words.end());
        args.push_back("--save");
        Program receive(args, {"NUV_DATA_DIR=" + dataDir, "NUV_STATE_DIR=" + stateDir,
                               "NUV_INI=" + dataDir + "/../receive.ini", "NUV_COM1=" + link});
        if (!receive.waitFor("Waiting...", 1) || !line.send(stream)) {
            failure = std::string("receive ") + kind.label + " never waited";
            return 0;
        }
        double cpuNs = 0;
        if (receive.wait(cpuNs) != 0)
            failure = std::string("receive ") + kind.label + " did not end complete";
        total += cpuNs;
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    int transmissions = 200;
    int growthRounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--transmissions") == 0 && i + 1 < argc)
            transmissions = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--growth-rounds") == 0 && i + 1 < argc)
            growthRounds = std::atoi(argv[++i]);
        else
            transmissions = 0;
    }
    if (transmissions < kRoundSize || transmissions % kRoundSize != 0 || growthRounds < 1) {
        std::fprintf(stderr, "usage: bench_station_pty [--transmissions N] [--growth-rounds R] "
                             "(N a multiple of 10, R at least 1)\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/nuv-station-bench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string dataDir = root + "/nuv";
    const std::string stateDir = root + "/state";
    fs::create_directories(dataDir);
    fs::create_directories(stateDir);
    fs::create_directories(root + "/serial/by-id");
    std::vector<std::string> env = {"NUV_DATA_DIR=" + dataDir, "NUV_STATE_DIR=" + stateDir,
                                    "NUV_INI=" + root + "/KV318COM.INI"};
    for (int n = 2; n <= 9; ++n)
        env.push_back("NUV_COM" + std::to_string(n) + "=" + root + "/no-port");

    const std::vector<Kind> all = kinds();
    std::vector<StationRun> runs(all.size());
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (size_t i = 0; i < all.size(); ++i) {
        runs[i].kind = &all[i];
        runs[i].link = root + "/serial/by-id/usb-station-" + std::to_string(i);
        threads.emplace_back(drive, std::ref(runs[i]), transmissions, env, dataDir);
    }
    for (std::thread& t : threads)
        t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    bool ok = true;
    for (const StationRun& run : runs) {
        if (!run.failure.empty()) {
            std::printf("FAILED %s\n", run.failure.c_str());
            ok = false;
        }
    }
    // Every byte sent in exactly one file: each transmission's files hold its stream.
    std::set<std::string> claimed;
    size_t filesChecked = 0, wrongFiles = 0, claimedTwice = 0, sentTransmissions = 0;
    std::map<std::string, std::string> hashOf;
    for (const StationRun& run : runs) {
        const Bytes stream = nuv::sim::StreamOf(run.kind->spec);
        sentTransmissions += run.files.size();
        for (const std::vector<std::string>& saved : run.files) {
            for (const auto& [extension, content] : run.kind->files) {
                auto found = std::find_if(saved.begin(), saved.end(), [&](const std::string& p) {
                    return p.size() > 4 && p.compare(p.size() - 4, 4, extension) == 0;
                });
                if (found == saved.end()) {
                    ++wrongFiles;
                    continue;
                }
                ++filesChecked;
                if (content != nullptr && readFile(*found) != asText(content(stream)))
                    ++wrongFiles;
            }
            for (const std::string& path : saved) {
                if (!claimed.insert(path).second)
                    ++claimedTwice;
                hashOf[fs::path(path).filename().string()] = nuv::Sha256OfFile(path);
            }
        }
    }
    size_t onDisk = 0;
    for (const auto& entry : fs::directory_iterator(dataDir))
        onDisk += entry.path().filename() != "transmissions.csv";
    // The catalogue: one row per transmission, every file in one row with its hash.
    auto rows = nuv::testsupport::CatalogueRows(dataDir + "/transmissions.csv");
    size_t badRows = 0, rowFiles = 0;
    for (const auto& row : rows) {
        if (row.size() != nuv::testsupport::CatalogueColumns ||
            row[nuv::testsupport::ColumnOutcome] != "complete") {
            ++badRows;
            continue;
        }
        auto names = nuv::testsupport::CellWords(row[nuv::testsupport::ColumnFiles]);
        auto hashes = nuv::testsupport::CellWords(row[nuv::testsupport::ColumnHashes]);
        for (size_t i = 0; i < names.size() && i < hashes.size(); ++i) {
            ++rowFiles;
            if (hashOf[names[i]] != hashes[i])
                ++badRows;
        }
    }
    long idleTicks = 0;
    double idleMs = 0;
    int unplugs = 0;
    for (const StationRun& run : runs) {
        idleTicks += run.idleTicks;
        idleMs += run.idleMs;
        unplugs += run.unplugs;
    }
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("%zu stations, %zu transmissions sent in %.1f s, %d unplugs (load average %.2f)\n",
                runs.size(), sentTransmissions, seconds, unplugs, load[0]);
    std::printf("files: %zu saved, %zu on the disk, %zu checked against the streams, %zu wrong, "
                "%zu numbers taken twice\n",
                claimed.size(), onDisk, filesChecked, wrongFiles, claimedTwice);
    std::printf("catalogue: %zu rows for %zu transmissions, %zu files in them, %zu wrong\n",
                rows.size(), sentTransmissions, rowFiles, badRows);
    std::printf("CPU while waiting between transmissions and for the devices: %ld ticks in %.1f s "
                "of waits, goal 0: %s\n",
                idleTicks, idleMs / 1000, idleTicks == 0 ? "met" : "NOT met");
    ok = ok && sentTransmissions == runs.size() * static_cast<size_t>(transmissions) &&
         wrongFiles == 0 && claimedTwice == 0 && claimed.size() == onDisk &&
         rows.size() == sentTransmissions && rowFiles == claimed.size() && badRows == 0 &&
         idleTicks == 0;

    // The CPU per transmission: the station's rounds against receive's, round by round.
    for (const StationRun& run : runs) {
        std::vector<double> station;
        std::vector<double> receive;
        std::string failure;
        std::string receiveData = root + "/receive-" + std::to_string(&run - runs.data());
        for (size_t round = 0; round < run.roundNs.size(); ++round) {
            fs::remove_all(receiveData);
            fs::create_directories(receiveData);
            for (const std::string& name : run.roundNames[round])
                std::ofstream(receiveData + "/" + name).put('x');
            station.push_back(run.roundNs[round]);
            receive.push_back(
                receiveRound(*run.kind, receiveData, stateDir, root + "/receive-line", failure));
            if (!failure.empty())
                break;
        }
        if (!failure.empty()) {
            std::printf("FAILED %s\n", failure.c_str());
            ok = false;
            continue;
        }
        double perStation = nuv::bench::spreadOf(station).median / kRoundSize / 1e6;
        double perReceive = nuv::bench::spreadOf(receive).median / kRoundSize / 1e6;
        std::string label = std::string("CPU per transmission, station / receive --save, ") +
                            run.kind->label + " (" + std::to_string(perStation).substr(0, 5) +
                            " ms / " + std::to_string(perReceive).substr(0, 5) + " ms)";
        ok = nuv::bench::reportRatio(label.c_str(), nuv::bench::ratiosOf(station, receive),
                                     nuv::bench::Goal::AtMost, kCpuGoal) &&
             ok;
    }
    ok = MeasureSaveGrowth(root, growthRounds) && ok;
    fs::remove_all(root);
    return ok ? 0 : 1;
}
