/*
 * Turns the program's DOS names into host paths and works out where the data directory is.
 * MapDosName does the main work: it splits a name, applies its dots, checks that it starts with
 * c:\nuv, then walks down from DataDirectory one component at a time, matching existing entries
 * without regard to ASCII case. HostPath and ShownPath are built on it. Nothing is cached: the
 * environment and the directories are read again at each call.
 */
#include "platform/fs/paths.h"

#include <cstdlib>
#include <vector>

#include "platform/fs/fs_detail.h"
#include "platform/fs/host.h"

namespace nuv {

namespace {

using fs_detail::EqualIgnoringAsciiCase;
using fs_detail::FindEntryIgnoringCase;
using fs_detail::JoinPath;
using fs_detail::MakeDirectories;

constexpr std::string_view kDataDirName = "nuv";

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Runs of separators count as one, and leading or trailing ones yield no empty parts:
// "\nuv\\a.txt" gives "nuv" and "a.txt". The views point into rest, so they last only as long as
// the caller's name.
std::vector<std::string_view> SplitComponents(std::string_view rest) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i])) {
            ++i;
        }
        size_t start = i;
        while (i < rest.size() && !IsSeparator(rest[i])) {
            ++i;
        }
        if (i > start) {
            parts.push_back(rest.substr(start, i - start));
        }
    }
    return parts;
}

// Drops "." and applies "..". nullopt when ".." climbs above the first component.
std::optional<std::vector<std::string_view>> Normalise(const std::vector<std::string_view>& in) {
    std::vector<std::string_view> out;
    for (std::string_view part : in) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (out.empty()) {
                return std::nullopt;
            }
            out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    return out;
}

// A DOS name outside c:\nuv\: on a system with drive letters the path it names
// (which then passes through unchanged, as a host path does), else nothing.
std::optional<std::string> ElsewhereOnTheDrives(std::string_view name) {
    if (host::PathsHaveDriveLetters()) {
        return std::string(name);
    }
    return std::nullopt;
}

} // namespace

std::string DataDirectory() {
    const char* dir = std::getenv("NUV_DATA_DIR");
    std::string path =
        (dir != nullptr && dir[0] != '\0') ? std::string(dir) : host::DefaultDataDirectory();
    // The size test keeps a bare "/" from being stripped to an empty path.
    while (path.size() > 1 && host::IsPathSeparator(path.back())) {
        path.pop_back();
    }
    return path;
}

bool DataDirectoryIsNamed() {
    const char* named = std::getenv("NUV_DATA_DIR");
    return named != nullptr && named[0] != '\0';
}

std::string DataDirectoryInMessages() {
    return DataDirectoryIsNamed() ? "NUV_DATA_DIR=" + DataDirectory() : DataDirectory();
}

bool MakeDataDirectory() {
    return MakeDirectories(DataDirectory());
}

bool HasDriveLetter(std::string_view name) {
    return name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':';
}

std::optional<std::string> MapDosName(std::string_view name) {
    if (!HasDriveLetter(name)) {
        return std::string(name);
    }
    std::string_view rest = name.substr(2);
    // Only the absolute form c:\nuv...; a drive-relative "c:nuv" means the drive's current
    // directory, which this system does not have.
    if ((name[0] != 'c' && name[0] != 'C') || rest.empty() || !IsSeparator(rest[0])) {
        return ElsewhereOnTheDrives(name);
    }
    // The dots are applied before the first component is compared, so c:\x\..\nuv\a.txt is mapped
    // while c:\nuv\..\a.txt, reduced to "a.txt", is not.
    std::optional<std::vector<std::string_view>> parts = Normalise(SplitComponents(rest));
    if (!parts || parts->empty() || !EqualIgnoringAsciiCase(parts->front(), kDataDirName)) {
        return ElsewhereOnTheDrives(name);
    }
    std::string path = DataDirectory();
    bool resolving = true; // below a component that does not exist, nothing can match
    for (size_t i = 1; i < parts->size(); ++i) {
        std::string_view part = (*parts)[i];
        // The search looks in the path built so far, so each component depends on the host
        // spelling found for the one before. With only "Sub" on the disk, c:\nuv\SUB\New.txt
        // becomes Sub/New.txt below the data directory: the first part takes the disk's case, the
        // second keeps its own.
        std::string entry = resolving ? FindEntryIgnoringCase(path, part) : std::string();
        if (entry.empty()) {
            resolving = false;
            entry = std::string(part);
        }
        path = JoinPath(path, entry);
    }
    return path;
}

std::string HostPath(std::string_view name) {
    std::optional<std::string> mapped = MapDosName(name);
    return mapped ? *mapped : std::string(name);
}

std::string ShownPath(std::string_view name) {
#ifdef _WIN32
    return std::string(name);
#else
    return HostPath(name);
#endif
}

std::string JoinHostPath(const std::string& dir, std::string_view name) {
    std::string path = fs_detail::JoinPath(dir, name);
    // Converts separators over the whole path, those that came with dir included, not just the one
    // the join adds.
    for (char& c : path)
        if (host::IsPathSeparator(c))
            c = host::PathSeparator();
    return path;
}

} // namespace nuv
