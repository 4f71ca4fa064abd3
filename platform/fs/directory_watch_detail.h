// The system's side of directory_watch.cpp: a watch that reports every name
// added to or removed from one directory, read without waiting (Linux: inotify;
// Windows keeps none).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nuv::watch_detail {

// Starts watching dir, ending any other watch. false when the system cannot
// report every change of dir (no watch can be had, or a network file system
// whose other clients change names unseen): then nothing is watched.
bool StartWatch(const std::string& dir);

// Whether the watch still stands for the directory at dir's path (it was not
// removed, renamed away or covered by a file system mounted over it).
bool StillWatching(const std::string& dir);

// Hands every change made since the last call to each, in order: a name that
// appeared (true) or went (false). false when changes were lost.
bool TakeChanges(const std::function<void(bool added, const std::string& name)>& each);

void StopWatch();

} // namespace nuv::watch_detail

namespace nuv::fs_detail {

// The entries of dir that match name without regard to ASCII case, found with
// the watch when dir is the watched directory; false when the watch cannot say
// (then the directory has to be read).
bool WatchedEntriesIgnoringCase(const std::string& dir, const std::string& name,
                                std::vector<std::string>& entries);

} // namespace nuv::fs_detail
