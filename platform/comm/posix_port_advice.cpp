// The POSIX side of the port advice: a device's owner, group and mode.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/comm/port_advice.h"

namespace nuv::comm {
namespace {

// Finds out who may open a device file and turns a refusal into advice. DevicePermissionAdvice
// fills a DeviceAccess through ReadDeviceAccess and leaves the wording to PermissionAdvice; an id
// without a name is given as its number.
std::string groupName(gid_t gid) {
    group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

std::string userName(uid_t uid) {
    passwd* p = getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

bool processHasGroup(gid_t gid) {
    // Asked separately because the list from getgroups need not contain the effective group.
    if (getegid() == gid)
        return true;
    // A size of 0 only asks for the count. Should either call fail, the answer is false.
    int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? static_cast<size_t>(n) : 0);
    n = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < n; ++i) {
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    }
    return false;
}

} // namespace

bool ReadDeviceAccess(const std::string& path, DeviceAccess& access) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0)
        return false;
    access.owner = userName(s.st_uid);
    access.group = groupName(s.st_gid);
    // Drops the file type and set-id bits: 020660 becomes 0660.
    access.mode = s.st_mode & 0777;
    access.groupIsSuperuser = s.st_gid == 0;
    access.processHasGroup = processHasGroup(s.st_gid);
    return true;
}

bool MayOpenDevice(const std::string& path) {
    return access(path.c_str(), R_OK | W_OK) == 0;
}

std::string DevicePermissionAdvice(const std::string& path) {
    DeviceAccess access;
    // Without owner and mode there is only the plain refusal to tell.
    if (!ReadDeviceAccess(path, access))
        return path + ": " + SystemReason(EACCES);
    return PermissionAdvice(path, access);
}

} // namespace nuv::comm
