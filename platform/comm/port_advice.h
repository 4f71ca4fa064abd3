// What to tell someone whose port cannot be opened: advice that leads
// somewhere, in the language of the program's messages.
#pragma once

#include <string>

#include "platform/text/system_reason.h"

namespace nuv::comm {

// Who may read and write a device file: its owner, group and mode bits, and
// whether this process already has that group.
struct DeviceAccess {
    std::string owner;
    std::string group;
    unsigned mode = 0;             // the permission bits (0660)
    bool groupIsSuperuser = false; // the group is root's own (gid 0)
    bool processHasGroup = false;
};

// "crw-rw----": the mode as ls shows a character device.
std::string ModeText(unsigned mode);

// The advice for a refused open of path: the group to join when its bits let
// it read and write the device (and it is not root's), else the mode as it is
// and who must change it.
std::string PermissionAdvice(const std::string& path, const DeviceAccess& access,
                             Language language = MessageLanguage());

#ifndef _WIN32
// The owner, group and mode of path; false when it cannot be looked at.
bool ReadDeviceAccess(const std::string& path, DeviceAccess& access);
#endif

// Whether this user may open the device at path for reading and writing.
bool MayOpenDevice(const std::string& path);
// The advice for a device this user may not open.
std::string DevicePermissionAdvice(const std::string& path);

} // namespace nuv::comm
