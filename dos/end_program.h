// The one way a kv318dos run ends: every closing message and the usage text
// come here with the run's exit status.
#pragma once

namespace nuv::dos {

// Ends the process with exitCode; standard output has been flushed before.
[[noreturn]] void EndProgram(int exitCode);

} // namespace nuv::dos
