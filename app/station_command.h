// `kv318com station TYPE [--idle-stop SECONDS] [--on-saved PROGRAM]`: the
// unattended station. It holds its port, takes one transmission after another
// as `receive --save` takes one, waits through an unplugged adapter for the same
// device to come back, and writes a diary line per event on standard output.
#pragma once

namespace nuv {

// args are the words after "station". Runs on the calling thread until a stop
// (SIGTERM, SIGINT, SIGHUP, Ctrl-C or RequestStationStop) and returns the exit
// status: 0 stopped, 1 it cannot run at all (the data directory, memory), 2 a
// usage error.
int RunStation(int argc, const char* const* args);

// Asks the station to stop as SIGTERM does: at once between transmissions,
// after the running one's "Break" and save during one. Safe from any thread (a
// Windows service's control handler).
void RequestStationStop();

} // namespace nuv
