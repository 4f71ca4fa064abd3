// `kv318com export FILE... [--out DIR]`: copies of stored files for other tools
// (an Ardo log as CSV, a text file as UTF-8 with LF) in the data directory's
// export folder.
#pragma once

namespace nuv {

// args are the words after "export". Returns the exit status: 0 all written,
// 1 a file could not be read or its copy not written, 2 wrong arguments.
int RunExportCommand(int argc, const char* const* args);

} // namespace nuv
