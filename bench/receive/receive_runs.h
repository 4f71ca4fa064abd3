// Running one side of the reception benchmark on the pty: kv318com receive,
// fed once it waits, or cat reading the pty into a file; CPU and peak memory
// from wait4(), and whether the files hold what they must.
#pragma once

#include <string>
#include <vector>

#include "bench/receive/receive_cases.h"

namespace nuv::bench {

struct Run {
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long maxRssKb = 0;
    bool intact = false;
};

struct Bench {
    int master = -1;
    std::string slave;
    std::string root; // the settings file lies here
    std::string dataDir;
    std::string stateDir; // the reception journals: none left from another run
    std::string program;
};

struct ProgramRun {
    Run run;
    long silentTicks = -1; // ticks used while the line was silent (silentMs > 0)
};

// kv318com receive on the pty, fed once it waits; preload: a library to preload
// (nullptr: none). bytesPerSecond 0: as fast as the pty takes the stream, else
// in 2 ms batches at that rate. silentMs > 0: the line stays silent that long
// first, and the ticks the program uses meanwhile are counted.
ProgramRun RunKv318com(const Bench& b, const Case& c, const Bytes& stream, double bytesPerSecond,
                       const char* preload, int silentMs = 0);

// cat reading the pty, set raw, into a file in the data directory; stopped once
// the file holds the whole stream.
Run RunCat(const Bench& b, const Case& c, const Bytes& stream, double bytesPerSecond);

std::string Joined(const std::vector<std::string>& words);
std::string LoadAverage();

} // namespace nuv::bench
