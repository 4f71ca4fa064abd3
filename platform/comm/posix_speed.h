// Line speeds beyond the fixed Bxxx table (301 bit/s and the like), and the
// speed a device actually runs at.
#pragma once

#include <cstdint>

namespace nuv::comm {

// Sets input and output speed to baud; 0, or -1 with errno.
int SetArbitrarySpeed(int fd, uint32_t baud);
// The speeds the device reports; 0, or -1 with errno.
int ReadSpeed(int fd, uint32_t* inBaud, uint32_t* outBaud);

} // namespace nuv::comm
