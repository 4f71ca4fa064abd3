// Opens of a port's device by other programs while this program holds it: a
// root process (which TIOCEXCL does not stop) or one that opened the device
// before us would take bytes of the reception. The watch costs nothing on a
// quiet line: it wakes only when someone opens the device node.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nuv::comm {

class OpenWatch {
  public:
    virtual ~OpenWatch() = default;
};

// Watches the device node at path; onOpen runs from the reactor after each
// batch of opens by anyone (the caller's own open comes before the watch).
// nullptr where the system cannot watch (the caller then goes on without).
std::unique_ptr<OpenWatch> WatchDeviceOpens(const std::string& path, std::function<void()> onOpen);

} // namespace nuv::comm
