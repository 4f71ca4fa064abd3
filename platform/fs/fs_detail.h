// Helpers shared by the files of platform/fs: directory entries matched
// without regard to ASCII case, path pieces, directories.
#pragma once

#include <cstdint>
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

// dir joined with name by one separator (a slash; a backslash on Windows).
std::string JoinPath(const std::string& dir, std::string_view name);

// The directory part of path ("." when it has none) and the name after the last separator.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// Creates path and its missing parents. true when path is a directory afterwards.
bool MakeDirectories(const std::string& path);

// The handle table of files.cpp, for the other files of this layer.
// The descriptor of an open handle, -1 for none.
int DescriptorOf(int16_t file);
// Hands what the handle has buffered to the system; false when any write of it failed.
bool WriteOutBuffer(int16_t file);
// A handle for a descriptor of path opened for writing (closed and HFILE_ERROR
// when the table is full).
int16_t AttachDescriptor(int fd, const std::string& path);
// Records errorNumber as the reason of the last failure, on where (LastFileFailure).
void NoteFailedCall(int errorNumber, const std::string& where = "");

} // namespace nuv::fs_detail
