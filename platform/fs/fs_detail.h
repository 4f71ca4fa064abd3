// Helpers shared by the files of platform/fs: directory entries matched
// without regard to ASCII case, path pieces, directories.
#pragma once

#include <string>
#include <string_view>

namespace nuv::fs_detail {

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The entry of directory dir named name in any ASCII case: name itself when it
// exists, else the lowest matching entry in byte order. Empty when none matches
// or dir cannot be read.
std::string FindEntryIgnoringCase(const std::string& dir, std::string_view name);

// How many entries of dir match name without regard to ASCII case.
int CountEntriesIgnoringCase(const std::string& dir, std::string_view name);

// dir joined with name by one slash.
std::string JoinPath(const std::string& dir, std::string_view name);

// The directory part of path ("." when it has none) and the name after the last slash.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// $HOME, else the user's home from the password database, else ".".
std::string HomeDirectory();

// Creates path and its missing parents. true when path is a directory afterwards.
bool MakeDirectories(const std::string& path);

} // namespace nuv::fs_detail
