// The Windows side of the directory watch: none. A watch there (ReadDirectory-
// ChangesW) holds the directory open, and a data directory that the user
// removes while the program runs would then only be marked for deletion and
// stay (under wine it stays whole and takes the next save). Windows finds a
// name in any case by itself; the search for a free number starts at 000 at
// every save.
#include "platform/fs/directory_watch_detail.h"

namespace nuv::watch_detail {

bool StartWatch(const std::string&) {
    return false;
}

bool StillWatching(const std::string&) {
    return false;
}

bool TakeChanges(const std::function<void(bool added, const std::string& name)>&) {
    return false;
}

void StopWatch() {}

} // namespace nuv::watch_detail
