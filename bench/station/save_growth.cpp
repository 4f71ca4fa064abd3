// A save takes the lowest free number of its name; a search that tested every
// number from 000 at each save would make each transmission dearer as the
// directory fills. Per round: a station takes 10 transmissions (after its
// first, whose search is the run's first and starts at 000) into a directory
// of 25 numbered files of each of its names, then one of 400; `receive --save`
// takes the same 10 into the same two directories, one process each. The
// ratio 400 / 25 of each side per round says whether the cost is flat; every
// file is checked to hold its stream under the number a search from 000 gives.
#include "bench/station/save_growth.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratios.h"
#include "bench/station/station_processes.h"
#include "devices/sim_stream.h"

namespace {

using namespace stationbench;

constexpr int kSmall = 25;
constexpr int kLarge = 400;
constexpr int kTransmissions = 10; // measured in a round, per side and size
constexpr double kFlatGoal = 1.2;  // x the cost at kSmall
constexpr char kSpec[] = "kv318-text?tests=2";

struct Place {
    std::string dataDir, stateDir, ini, link;
    std::vector<std::string> env() const {
        std::vector<std::string> env = {"NUV_DATA_DIR=" + dataDir, "NUV_STATE_DIR=" + stateDir,
                                        "NUV_INI=" + ini, "NUV_COM1=" + link};
        return env;
    }
};

std::string numbered(int n, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "MINI%03dW.%s", n, extension);
    return name;
}

// A new data directory that holds count numbered files of each name a KV318
// text transmission saves. Nothing is removed before the end: a file system
// slows its next creations down after many removals (ext4 passes over the
// inodes it freed a moment ago), and that would fall on the large rounds.
void fill(Place& place, const std::string& top, int count) {
    static int made = 0;
    std::string dir = top + "/" + std::to_string(++made);
    place.dataDir = dir + "/nuv";
    place.stateDir = dir + "/state";
    place.ini = dir + "/KV318COM.INI";
    fs::create_directories(place.dataDir);
    fs::create_directories(place.stateDir);
    for (int n = 0; n < count; ++n) {
        for (const char* extension : {"LOG", "TXT"})
            std::ofstream(place.dataDir + "/" + numbered(n, extension)).put('x');
    }
    sync(); // the new files on the disk before a side's first flush would wait for them
}

// The transfer logs from number `from` on hold the stream, one per transmission.
bool logsHold(const Place& place, int from, int count, const Bytes& stream) {
    for (int n = from; n < from + count; ++n) {
        if (readFile(place.dataDir + "/" + numbered(n, "LOG")) != asText(stream))
            return false;
    }
    return !fs::exists(place.dataDir + "/" + numbered(from + count, "LOG"));
}

// A station's CPU per transmission (ns) after its first, in a directory of count files.
double stationCost(Place& place, const std::string& top, int count, std::string& failure) {
    fill(place, top, count);
    const Bytes stream = nuv::sim::StreamOf(kSpec);
    Line line(place.link);
    Program station({binDir() + "/kv318com", "station", "kv318"}, place.env());
    double cost = 0;
    if (!station.waitFor(" waiting: ", 1)) {
        failure = "the station never waited";
        return 0;
    }
    for (int n = 0; n <= kTransmissions; ++n) {
        double before = cpuNsOf(station.pid());
        if (!line.send(stream) || !station.waitFor(" ended: ", n + 1) ||
            !station.waitFor(" waiting: ", n + 2)) {
            failure = "the station's transmission " + std::to_string(n) + " did not end";
            return 0;
        }
        line.drain();
        if (n > 0)
            cost += cpuNsOf(station.pid()) - before;
    }
    kill(station.pid(), SIGTERM);
    double unused = 0;
    if (station.wait(unused) != 0)
        failure = "the station did not stop with status 0";
    if (!logsHold(place, count, kTransmissions + 1, stream))
        failure = "the station's logs are not numbered " + std::to_string(count) + " on";
    return cost / kTransmissions;
}

// `receive --save`'s CPU per transmission (ns), one process each.
double receiveCost(Place& place, const std::string& top, int count, std::string& failure) {
    fill(place, top, count);
    const Bytes stream = nuv::sim::StreamOf(kSpec);
    double total = 0;
    for (int n = 0; n < kTransmissions; ++n) {
        Line line(place.link);
        Program receive({binDir() + "/kv318com", "receive", "kv318", "--save"}, place.env());
        double cpuNs = 0;
        if (!receive.waitFor("Waiting...", 1) || !line.send(stream) || receive.wait(cpuNs) != 0) {
            failure = "receive did not end complete";
            return 0;
        }
        total += cpuNs;
    }
    if (!logsHold(place, count, kTransmissions, stream))
        failure = "receive's logs are not numbered " + std::to_string(count) + " on";
    return total / kTransmissions;
}

std::string milliseconds(const std::vector<double>& ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", nuv::bench::spreadOf(ns).median / 1e6);
    return text;
}

} // namespace

bool MeasureSaveGrowth(const std::string& root, int rounds) {
    const std::string top = root + "/growth";
    Place place;
    place.link = root + "/serial/by-id/usb-growth";
    std::vector<double> stationSmall, stationLarge, receiveSmall, receiveLarge;
    std::string failure;
    for (int round = 0; round < rounds && failure.empty(); ++round) {
        stationSmall.push_back(stationCost(place, top, kSmall, failure));
        stationLarge.push_back(stationCost(place, top, kLarge, failure));
        receiveSmall.push_back(receiveCost(place, top, kSmall, failure));
        receiveLarge.push_back(receiveCost(place, top, kLarge, failure));
    }
    fs::remove_all(top);
    if (!failure.empty()) {
        std::printf("FAILED the save's cost at %d and %d files: %s\n", kSmall, kLarge,
                    failure.c_str());
        return false;
    }
    auto label = [](const char* side, const std::vector<double>& large,
                    const std::vector<double>& small) {
        return std::string("CPU per transmission with ") + std::to_string(kLarge) + " / " +
               std::to_string(kSmall) + " numbered files of each name, " + side + " KV318 text (" +
               milliseconds(large) + " / " + milliseconds(small) + ")";
    };
    bool ok = nuv::bench::reportRatio(label("station", stationLarge, stationSmall).c_str(),
                                      nuv::bench::ratiosOf(stationLarge, stationSmall),
                                      nuv::bench::Goal::AtMost, kFlatGoal);
    ok = nuv::bench::reportRatio(label("receive --save", receiveLarge, receiveSmall).c_str(),
                                 nuv::bench::ratiosOf(receiveLarge, receiveSmall),
                                 nuv::bench::Goal::AtMost, kFlatGoal) &&
         ok;
    std::string against = "CPU per transmission with " + std::to_string(kLarge) +
                          " numbered files of each name, station / receive --save KV318 text";
    ok = nuv::bench::reportRatio(against.c_str(), nuv::bench::ratiosOf(stationLarge, receiveLarge),
                                 nuv::bench::Goal::AtMost, 1.0) &&
         ok;
    return ok;
}
