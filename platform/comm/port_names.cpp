#include "platform/comm/port_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/comm/comm.h"
#include "platform/fs/settings.h"

namespace nuv::comm {
namespace {

std::string devRoot = "/dev";
std::string sysRoot = "/sys";
std::string settingsFile;

std::vector<std::string> directoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

// The n of "ttyS<n>", or -1.
long ttySNumber(const std::string& name) {
    if (name.size() < 5 || name.compare(0, 4, "ttyS") != 0)
        return -1;
    for (size_t i = 4; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
    }
    return std::strtol(name.c_str() + 4, nullptr, 10);
}

// The kernel lists every legacy ttyS slot whether or not a UART answers there;
// the serial core tells the UART type (0 = PORT_UNKNOWN: nothing there).
bool hasHardware(const std::string& name) {
    std::ifstream typeFile(sysRoot + "/class/tty/" + name + "/type");
    long type = 0;
    if (typeFile >> type)
        return type != PORT_UNKNOWN;
    int fd = open((devRoot + "/" + name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    bool present = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return present;
}

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

int ComNumber(const std::string& name) {
    std::string n = name;
    if (!n.empty() && n.back() == ':')
        n.pop_back();
    if (n.size() != 4)
        return 0;
    for (int i = 0; i < 3; ++i)
        n[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[i])));
    if (n.compare(0, 3, "COM") != 0 || n[3] < '1' || n[3] > '9')
        return 0;
    return n[3] - '0';
}

std::string CanonicalName(const std::string& name) {
    int n = ComNumber(name);
    return n > 0 ? "COM" + std::to_string(n) : name;
}

std::vector<std::string> PresentSerialPorts() {
    std::vector<std::string> ports;
    std::string byId = devRoot + "/serial/by-id";
    std::vector<std::string> adapters = directoryEntries(byId);
    std::sort(adapters.begin(), adapters.end());
    for (const std::string& a : adapters)
        ports.push_back(byId + "/" + a);

    std::vector<std::string> ttys;
    for (const std::string& e : directoryEntries(devRoot)) {
        if (ttySNumber(e) >= 0)
            ttys.push_back(e);
    }
    std::sort(ttys.begin(), ttys.end(), [](const std::string& a, const std::string& b) {
        return ttySNumber(a) < ttySNumber(b);
    });
    for (const std::string& t : ttys) {
        if (hasHardware(t))
            ports.push_back(devRoot + "/" + t);
    }
    return ports;
}

void SetDeviceRootsForTests(const std::string& dev, const std::string& sys) {
    devRoot = dev;
    sysRoot = sys;
}

std::string NothingBehindName(const std::string& name) {
    std::string canonical = CanonicalName(name);
    int n = ComNumber(name);
    if (n == 0)
        return "\"" + name + "\" is no port name: use COM1 to COM9";
    std::string text = canonical + " stands for no device: set NUV_" + canonical +
                       "=/dev/ttyUSB0 (or the device you use)";
    text += settingsFile.empty()
                ? ", or key " + canonical + " in section [Ports] of the settings file"
                : ", or " + canonical + "=... in section [Ports] of " + settingsFile;
    size_t present = PresentSerialPorts().size();
    if (present == 0)
        text += "; no serial port was found on this machine (no USB serial adapter is plugged in, "
                "and no " +
                devRoot + "/ttyS* has hardware behind it)";
    else
        text += "; this machine has " + std::to_string(present) + " serial port" +
                (present == 1 ? "" : "s");
    return text;
}

std::string DeviceHolders(const std::string& path, bool othersOnly) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return "";
    std::string holders;
    std::string self = std::to_string(getpid());
    for (const std::string& pid : directoryEntries("/proc")) {
        if (!std::isdigit(static_cast<unsigned char>(pid[0])) || (othersOnly && pid == self))
            continue;
        std::string fdDir = "/proc/" + pid + "/fd";
        for (const std::string& fd : directoryEntries(fdDir)) {
            struct stat s {};
            if (stat((fdDir + "/" + fd).c_str(), &s) != 0 || !S_ISCHR(s.st_mode) ||
                s.st_rdev != target.st_rdev)
                continue;
            std::string who =
                pid == self ? "this program" : readFirstLine("/proc/" + pid + "/comm");
            if (!holders.empty())
                holders += ", ";
            holders += "process " + pid + " (" + who + ")";
            break;
        }
    }
    return holders;
}

} // namespace nuv::comm

namespace nuv {

std::string CommDevicePath(const char* name) {
    if (name == nullptr)
        return "";
    std::string given = name;
    int n = comm::ComNumber(given);
    if (n == 0) // a device path or a sim: name passes through
        return given.rfind("/", 0) == 0 || given.rfind("sim:", 0) == 0 ? given : "";
    std::string key = "COM" + std::to_string(n);
    if (const char* env = std::getenv(("NUV_" + key).c_str()); env != nullptr && *env != '\0')
        return env;
    if (!comm::settingsFile.empty()) {
        char value[512];
        GetPrivateProfileString("Ports", key.c_str(), "", value, sizeof value,
                                comm::settingsFile.c_str());
        if (value[0] != '\0')
            return value;
    }
    std::vector<std::string> present = comm::PresentSerialPorts();
    return static_cast<size_t>(n) <= present.size() ? present[n - 1] : "";
}

void CommSetSettingsFile(const std::string& iniPath) {
    comm::settingsFile = iniPath;
}

} // namespace nuv
