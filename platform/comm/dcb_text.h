// Line settings as text ("COM2:9600,n,8,1") and the rules every DCB must keep.
#pragma once

#include <string>

#include "platform/comm/comm.h"

namespace nuv::comm {

inline constexpr uint32_t kHighestBaudRate = 4000000;

// 0 when the DCB's line settings can be applied, else a negative IE_ code and
// the reason.
int16_t ValidateDcb(const DCB& dcb, std::string& reason);

// "9600,n,8,1" (what a DCB's line settings read as; 1.5 stop bits as "1.5").
std::string DescribeLine(const DCB& dcb);

} // namespace nuv::comm
