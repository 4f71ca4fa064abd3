// A watch of the data directory's names. The search for the lowest free number
// of a numbered file starts where the last one of this run ended, and goes back
// only to the numbers that a removal has freed (TakeRemovals); and a name looked
// up without regard to case is found without reading the whole directory. Both
// would otherwise cost a test or a read of every file the directory holds, at
// every save.
//
// One directory is watched at a time: the one TakeRemovals was last asked
// about; asking about another one moves the watch there. Linux only (inotify):
// on Windows every look says "not known" (win32_directory_watch.cpp says why).
#pragma once

#include <string>
#include <vector>

namespace nuv {

struct Removals {
    // false: nothing can be said (the first look, a directory that is not the
    // one watched before, a watch that lost changes, a network file system whose
    // other clients' changes no notification reports): any name may have gone.
    bool known = false;
    // The names removed or renamed away since the last look, as they were stored.
    std::vector<std::string> names;
    // When not known and the watch has just started: every name the directory
    // holds, read once at the start (listed); a search starts above the numbers
    // it shows taken.
    bool listed = false;
    std::vector<std::string> present;
};

// The removals in dir since the last call; the watch stays for the next one.
Removals TakeRemovals(const std::string& dir);

// Ends the watch (tests: a fresh start).
void StopDirectoryWatch();

} // namespace nuv
