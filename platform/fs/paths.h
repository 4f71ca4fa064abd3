// DOS file names of the program mapped onto the host file system.
//
// The program keeps its own names (c:\nuv\mini%03iw.txt, C:\NUV\MINI000W.TXT).
// The directory c:\nuv\ (drive letter and name in any case) is the data
// directory, $NUV_DATA_DIR or ~/nuv. Below it, backslashes (or slashes)
// separate components and each component resolves to the existing directory
// entry that matches it without regard to ASCII case; a component with no such
// entry keeps the case it was given. So two names that differ only in case are
// one file, and a new file is created with the case the program gave it.
//
// A name without a drive letter is a host path and passes through unchanged.
// A DOS name outside c:\nuv\ (another drive, another directory of c:, or one
// whose ".." components climb out of c:\nuv\) has no host counterpart: HostPath
// leaves it unchanged and MapDosName reports it; the file operations refuse it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuv {

// $NUV_DATA_DIR when set and not empty, else $HOME/nuv. Without a trailing slash.
std::string DataDirectory();

// Creates the data directory (and its parents) when it is missing. true when it exists afterwards.
bool MakeDataDirectory();

// Empty when the data directory is there and can be written; else the system's
// reason ("No such file or directory", "Not a directory", "Read-only file
// system"). The default directory (NUV_DATA_DIR not set) is created when missing.
std::string DataDirectoryProblem();
// Whether NUV_DATA_DIR names the data directory.
bool DataDirectoryIsNamed();
// The data directory as messages name it: "NUV_DATA_DIR=PATH" when the variable
// names it, else its path.
std::string DataDirectoryInMessages();

// true for a name of the form "X:..." with a drive letter X.
bool HasDriveLetter(std::string_view name);

// The host path of name: a host path unchanged, a DOS name below c:\nuv\ mapped,
// nullopt for a DOS name that lies elsewhere.
std::optional<std::string> MapDosName(std::string_view name);

// MapDosName, with an unmappable DOS name returned unchanged.
std::string HostPath(std::string_view name);

// A data file's name as the operator is shown it: on Linux its host path
// (C:\NUV\ is no place there), on Windows the name itself.
std::string ShownPath(std::string_view name);

// name in the host directory dir, written with the system's own separators
// throughout (a directory given as C:/lab/nuv on Windows: C:\lab\nuv\NAME).
std::string JoinHostPath(const std::string& dir, std::string_view name);

} // namespace nuv
