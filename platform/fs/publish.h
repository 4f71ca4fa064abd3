// Output files that appear whole or not at all.
//
// A file is written under a temporary name in the directory it will live in,
// written through to the disk, and then given its final name without replacing
// anything that has that name. A run that dies leaves its temporary behind, never
// a partial file under a final name; each temporary is locked by its writer while
// the writer lives, so the next run can tell the ones left by dead runs and
// remove them.
//
// Names are DOS names of c:\nuv\ or host paths, as for the other file operations.
#pragma once

#include <string>

#include "platform/fs/files.h"

namespace nuv {

enum class PublishResult {
    Published, // the file is on the disk under its name; the handle is closed
    NameTaken, // something of that name exists (in any letter case); the handle stays open
    Failed,    // the handle is closed, the temporary removed; LastFileErrorReason says why
};

// A new, empty temporary file in the directory of name, open for writing with
// _hwrite. HFILE_ERROR (with LastFileErrorReason) when it cannot be made.
HFILE CreateTemporaryFor(const char* name);

// Writes out what the handle holds, flushes the file to the disk and publishes
// it under name. With replaceExisting an existing file of that name is replaced
// in one step instead (a name the user gave explicitly).
PublishResult PublishTemporary(HFILE file, const char* name, bool replaceExisting = false);

// Closes the temporary and removes it.
void DiscardTemporary(HFILE file);

// Removes the temporaries that runs no longer alive left in the data
// directory and its recovered folder; the number removed.
int RemoveDeadTemporaries();

// Whether anything has this name, in any letter case and of any kind (a file of
// any size, a directory, a FIFO, a symbolic link even when it leads nowhere).
bool NameInUse(const char* name);

} // namespace nuv
