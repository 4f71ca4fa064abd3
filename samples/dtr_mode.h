// The DTR two-byte mode: raise a modem line, collect a short block, drop the
// line, show the block; again until ESC or a port error.
#pragma once

#include <cstdint>

namespace nuv {

// The main dialog's handling of command 702.
void RunDtrMode();

} // namespace nuv
