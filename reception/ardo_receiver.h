// The receiver of Ardo data: every byte is stored, with running statistics on
// the status line, until the user ends the transmission or the buffer is full.
#pragma once

#include <cstdint>

namespace nuv {

int16_t ReceiveArdo();

} // namespace nuv
