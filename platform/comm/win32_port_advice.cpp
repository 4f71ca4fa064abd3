// The Windows side of the port advice: the system keeps no modes on COM ports;
// a refused open is a port that another program holds.
#include <cerrno>

#include "platform/comm/port_advice.h"

namespace nuv::comm {

bool MayOpenDevice(const std::string&) {
    return true;
}

std::string DevicePermissionAdvice(const std::string& path) {
    return path + ": " + SystemReason(EACCES);
}

} // namespace nuv::comm
