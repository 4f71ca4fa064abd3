// Waiting for a serial device to come back (a USB adapter plugged in again, a
// pty linked anew under its name) without a polling loop where the system can
// tell: on Linux inotify on the nearest folder that exists on the way to the
// device's path, on Windows a look at the COM port at most once a second.
#pragma once

#include <functional>
#include <string>

namespace nuv::comm {

// Calls maybeBack from the reactor whenever the device at path may be there
// (something changed on the way to it; with lookAtOnce, at once when it seems
// there already). The caller tries to open it and keeps the watch until that
// works; after an attempt that failed it watches again without lookAtOnce, so
// that a device that is there but cannot be opened is never tried in a loop. An
// empty path watches for any new serial port (the name stood for nothing). One
// watch at a time: a new one replaces the last. false, with the reason, when
// the system cannot watch.
bool WatchForDevice(const std::string& path, std::function<void()> maybeBack, std::string& reason,
                    bool lookAtOnce = true);
void StopWatchingForDevice();

// Whether the system shows the device at path (Linux: the path leads to
// something); false where it cannot tell without opening it (Windows).
bool DeviceShown(const std::string& path);

} // namespace nuv::comm
