// Which names have left a directory since the last look. The search for the
// lowest free number of a numbered file starts where the last one of this run
// ended, and goes back only to the numbers that a removal has freed; a search
// from 000 at every save would cost a test of every file the directory holds.
//
// One directory is watched at a time (the data directory); asking about
// another one moves the watch there.
#pragma once

#include <string>
#include <vector>

namespace nuv {

struct Removals {
    // false: nothing can be said (the first look, a directory that is not the
    // one watched before, a watch that lost events, a network file system whose
    // other clients' removals no notification reports): any name may have gone.
    bool known = false;
    // The names removed or renamed away since the last look, as stored.
    std::vector<std::string> names;
};

// The removals in dir since the last call; the watch stays for the next one.
Removals TakeRemovals(const std::string& dir);

// Ends the watch (tests: a fresh start).
void StopRemovalWatch();

} // namespace nuv
