/*
 * Matches directory entries to a wanted name without regard to ASCII case, and joins, splits and
 * creates paths. Lookup and counting share one gathering step, which reads the directory only when
 * the watch gives no answer. Nothing here keeps state of its own.
 */
#include "platform/fs/fs_detail.h"

#include <cstring>
#include <vector>

#include "platform/fs/directory_watch_detail.h"
#include "platform/fs/host.h"

namespace nuv::fs_detail {

namespace {

// Bytes outside A to Z pass unchanged, so accented letters of the code page match only in the same
// case, whatever the locale.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string JoinPath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    // An empty dir also gets a separator, so the result then starts at the root.
    if (path.empty() || !host::IsPathSeparator(path.back())) {
        path += host::PathSeparator();
    }
    path += name;
    return path;
}

namespace {

// The entries of dir that match name in any case: from the watch of the data
// directory, else from a read of the whole directory.
std::vector<std::string> EntriesIgnoringCase(const std::string& dir, std::string_view name) {
    std::vector<std::string> entries;
    if (WatchedEntriesIgnoringCase(dir, std::string(name), entries)) {
        return entries;
    }
    for (const std::string& entry : host::ListDirectory(dir)) {
        if (EqualIgnoringAsciiCase(entry, name)) {
            entries.push_back(entry);
        }
    }
    return entries;
}

} // namespace

std::string FindEntryIgnoringCase(const std::string& dir, std::string_view name) {
    if (std::string exact = host::EntryName(dir, std::string(name)); !exact.empty()) {
        return exact;
    }
    std::string best;
    for (const std::string& entry : EntriesIgnoringCase(dir, name)) {
        // Listing order is not fixed; taking the lowest makes the choice repeatable: README wins
        // over Readme, as E sorts before e.
        if (best.empty() || entry < best) {
            best = entry;
        }
    }
    return best;
}

int CountEntriesIgnoringCase(const std::string& dir, std::string_view name) {
    return static_cast<int>(EntriesIgnoringCase(dir, name).size());
}

namespace {

size_t LastSeparator(const std::string& path) {
    // i stays one above the index tested, so the unsigned counter ends at 0 without wrapping.
    for (size_t i = path.size(); i > 0; --i) {
        if (host::IsPathSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string::npos;
}

} // namespace

std::string DirectoryOf(const std::string& path) {
    size_t slash = LastSeparator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    // The root keeps its separator: /a gives /, while a/b gives a.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool MakeDirectories(const std::string& path) {
    if (host::Exists(path)) {
        return host::IsDirectory(path);
    }
    size_t slash = LastSeparator(path);
    // Parents come first: for a/b/c with only a present, b is made, then c. A slash at index 0
    // ends the recursion.
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) {
        return false;
    }
    return host::MakeDirectory(path);
}

} // namespace nuv::fs_detail
