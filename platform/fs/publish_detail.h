// The system's side of publish.cpp: the steps that differ between POSIX and
// Windows. The choice of the temporary's name, the retry over taken names and
// the order of the steps are publish.cpp's, the same on both.
#pragma once

#include <string>

#include "platform/fs/publish.h"

namespace nuv::publish_detail {

// Gives the temporary the final name. Without replaceExisting nothing of that
// name (in any letter case) is replaced: NameTaken, and the temporary keeps its
// own name. Failed notes the system's reason (LastFileErrorReason).
PublishResult GiveFinalName(const std::string& temporary, const std::string& path,
                            bool replaceExisting);

// Makes a new name in dir survive a power loss, where the system needs a step for it.
void SyncDirectory(const std::string& dir);

// Whether the temporary at path has no living writer (its lock can be taken).
bool WriterIsGone(const std::string& path);

} // namespace nuv::publish_detail
