// The data directory's watch (directory_watch.h), the same on every system:
// the removals since the last look, and an index of the directory's names that
// are not all in upper case, kept up to date from the watch's changes. The
// program names its own files in upper case, so a name that is neither there
// as given nor in upper case is found in this small index, or known to be
// missing, without a read of the whole directory.
#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/fs/directory_watch.h"
#include "platform/fs/directory_watch_detail.h"
#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"

namespace nuv {

namespace {

// Removals kept for the next look; past this many the look says "not known".
constexpr size_t kMostRemovals = 4096;

struct State {
    std::mutex lock;
    std::string dir;   // watched; empty: none
    bool fresh = true; // the watch (re)started after the last look
    bool removalsLost = false;
    std::vector<std::string> removed;
    // Lower-case form -> the entries of that form not all in upper case.
    std::unordered_map<std::string, std::vector<std::string>> otherCase;
};

// Made at its first use: it may be stopped while the program's statics are made.
State& state() {
    static State s;
    return s;
}

std::string withCase(std::string_view name, bool upper) {
    std::string text(name);
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void note(State& s, bool added, const std::string& name) {
    if (!added) {
        if (s.removed.size() < kMostRemovals)
            s.removed.push_back(name);
        else
            s.removalsLost = true;
    }
    if (name == withCase(name, true))
        return;
    std::string key = withCase(name, false);
    std::vector<std::string>& entries = s.otherCase[key];
    auto at = std::find(entries.begin(), entries.end(), name);
    if (added && at == entries.end())
        entries.push_back(name);
    if (!added && at != entries.end())
        entries.erase(at);
    if (entries.empty())
        s.otherCase.erase(key);
}

bool takeChanges(State& s) {
    return watch_detail::TakeChanges(
        [&s](bool added, const std::string& name) { note(s, added, name); });
}

// A new watch of dir and its index: the watch first, then one read of the
// directory (its names in present, when asked), then the changes made
// meanwhile. false when dir cannot be watched.
bool restart(State& s, const std::string& dir, std::vector<std::string>* present = nullptr) {
    s.dir.clear();
    s.otherCase.clear();
    s.removed.clear();
    s.fresh = true;
    if (!watch_detail::StartWatch(dir))
        return false;
    std::vector<std::string> names = host::ListDirectory(dir);
    for (const std::string& name : names)
        note(s, true, name);
    s.removed.clear();
    bool taken = watch_detail::TakeChanges([&](bool added, const std::string& name) {
        note(s, added, name);
        if (present == nullptr)
            return;
        if (added)
            names.push_back(name);
        else
            std::erase(names, name);
    });
    if (!taken) {
        watch_detail::StopWatch();
        return false;
    }
    if (present != nullptr)
        *present = std::move(names);
    s.dir = dir;
    return true;
}

// Brings the index up to date; false when the watch cannot say anything of dir.
bool watching(State& s, const std::string& dir) {
    if (s.dir.empty() || s.dir != dir)
        return false;
    if (watch_detail::StillWatching(dir) && takeChanges(s))
        return true;
    return restart(s, dir);
}

} // namespace

Removals TakeRemovals(const std::string& dir) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Removals removals;
    // A watch that has just started says nothing of what went before it: the
    // directory is read as it is now.
    if (!watching(s, dir) || s.fresh || s.removalsLost) {
        s.removalsLost = false;
        removals.listed = restart(s, dir, &removals.present);
        s.fresh = false;
        return removals;
    }
    removals.known = true;
    removals.names.swap(s.removed);
    return removals;
}

void StopDirectoryWatch() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    watch_detail::StopWatch();
    s.dir.clear();
    s.otherCase.clear();
    s.removed.clear();
    s.fresh = true;
    s.removalsLost = false;
}

bool fs_detail::WatchedEntriesIgnoringCase(const std::string& dir, const std::string& name,
                                           std::vector<std::string>& entries) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!watching(s, dir))
        return false;
    entries.clear();
    std::string upper = withCase(name, true);
    if (host::EntryName(dir, upper) == upper)
        entries.push_back(upper);
    if (auto found = s.otherCase.find(withCase(name, false)); found != s.otherCase.end()) {
        for (const std::string& entry : found->second) {
            if (host::Exists(fs_detail::JoinPath(dir, entry)))
                entries.push_back(entry);
        }
    }
    return true;
}

} // namespace nuv
