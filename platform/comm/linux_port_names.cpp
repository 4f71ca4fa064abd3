// What Linux tells about its serial ports: the ttys of /sys/class/tty and their devices.
#include "platform/comm/port_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/comm/comm.h"
#include "platform/comm/port_facts.h"

namespace nuv::comm {
namespace {

std::string devRoot = "/dev";
std::string sysRoot = "/sys";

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

std::string realPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return "";
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The /dev/serial/by-id entry that leads to device, if any.
std::string byIdName(const std::string& device) {
    std::string byId = devRoot + "/serial/by-id";
    for (const std::string& entry : directoryEntries(byId)) {
        if (realPath(byId + "/" + entry) == device)
            return byId + "/" + entry;
    }
    return "";
}

// Vendor, model and serial number that a USB adapter reports, from the USB
// device above the tty in sysfs.
std::string usbAdapterText(const std::string& ttyName) {
    std::string dir = realPath(sysRoot + "/class/tty/" + ttyName + "/device");
    while (!dir.empty() && dir != "/" && dir.size() > sysRoot.size()) {
        std::string vendorId = readFirstLine(dir + "/idVendor");
        if (!vendorId.empty()) {
            std::string text = readFirstLine(dir + "/manufacturer");
            std::string product = readFirstLine(dir + "/product");
            if (!product.empty())
                text += (text.empty() ? "" : " ") + product;
            text += (text.empty() ? "" : " ") + std::string("[") + vendorId + ":" +
                    readFirstLine(dir + "/idProduct") + "]";
            if (std::string serial = readFirstLine(dir + "/serial"); !serial.empty())
                text += InMessageLanguage(", serial number ", ", numer seryjny ") + serial;
            return text;
        }
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return "";
}

// The modem status of a port nobody holds, read by opening it for a moment; -1
// when it cannot be read.
int32_t probeModemStatus(const std::string& device) {
    int fd = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int lines = 0;
    bool read = ioctl(fd, TIOCMGET, &lines) == 0;
    close(fd);
    return read ? ModemStatusOf(lines) : -1;
}

// Whether a device answers on the modem lines of a port (DSR, CTS or DCD up).
// A device on a three-wire cable drives none, hence "probably".
std::string modemLineText(int32_t status) {
    if (status < 0)
        return "";
    return (status & (MS_DSR_ON | MS_CTS_ON | MS_RLSD_ON)) != 0
               ? InMessageLanguage("a device answers on its modem lines",
                                   "urządzenie odpowiada na liniach modemowych")
               : InMessageLanguage(
                     "nothing answers on its modem lines: probably nothing is attached",
                     "nic nie odpowiada na liniach modemowych: chyba nic nie jest podłączone");
}

// The kind of a built-in port, which the modem lines are asked about.
std::string builtIn() {
    return InMessageLanguage("built-in serial port", "wbudowany port szeregowy");
}

std::string kindOf(const std::string& device, const std::string& adapter) {
    if (device.empty())
        return InMessageLanguage("does not exist (is the adapter plugged in?)",
                                 "nie istnieje (czy adapter jest podłączony?)");
    const std::string usb = InMessageLanguage("USB serial adapter", "adapter szeregowy USB");
    if (!adapter.empty())
        return usb;
    struct stat s {};
    if (stat(device.c_str(), &s) != 0 || !S_ISCHR(s.st_mode))
        return InMessageLanguage("not a serial device", "to nie jest port szeregowy");
    std::string name = baseName(device);
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
        return usb;
    if (major(s.st_rdev) >= 136 && major(s.st_rdev) <= 143)
        return InMessageLanguage("pseudo-terminal", "pseudoterminal");
    if (ttySNumber(name) >= 0)
        return builtIn();
    return InMessageLanguage("serial device", "urządzenie szeregowe");
}

// The device behind report.path, without a word on its modem lines yet.
void addDeviceFacts(ComPortReport& report) {
    report.device = realPath(report.path);
    report.byId = byIdName(report.device);
    if (!report.device.empty())
        report.adapter = usbAdapterText(baseName(report.device));
    report.kind = kindOf(report.device, report.adapter);
}

// A built-in port is there whether or not a cable is: its modem lines tell.
void addModemLines(ComPortReport& report, int32_t status) {
    if (report.kind != builtIn())
        return;
    if (std::string lines = modemLineText(status); !lines.empty())
        report.kind += "; " + lines;
}

} // namespace

int32_t ModemStatusOf(int lines) {
    int32_t status = 0;
    if ((lines & TIOCM_CTS) != 0)
        status |= MS_CTS_ON;
    if ((lines & TIOCM_DSR) != 0)
        status |= MS_DSR_ON;
    if ((lines & TIOCM_RNG) != 0)
        status |= MS_RING_ON;
    if ((lines & TIOCM_CAR) != 0)
        status |= MS_RLSD_ON;
    return status;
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

const char kDeviceExample[] = "/dev/ttyUSB0 (or the device you use)";

// The nth serial port found.
ResolvedPort SystemPortFor(int n) {
    std::vector<std::string> present = PresentSerialPorts();
    if (n >= 1 && static_cast<size_t>(n) <= present.size())
        return {present[n - 1],
                InMessageLanguage("found on this machine", "znaleziony na tym komputerze"),
                PortOrigin::Found};
    return {};
}

bool IsSystemDeviceName(const std::string& name) {
    return name.rfind("/", 0) == 0;
}

std::string NoPortText(Language language) {
    if (language == Language::Polish)
        return "ten komputer nie ma portu szeregowego (nie jest podłączony żaden adapter USB, a "
               "za żadnym " +
               devRoot + "/ttyS* nie ma sprzętu)";
    return "this PC has no serial port (no USB serial adapter is plugged in, and no " + devRoot +
           "/ttyS* has hardware behind it)";
}

void DescribeSystemDevice(ComPortReport& report, bool listing) {
    // A value such as "COM7" names no device on Linux; looked up, it would be
    // a file of the current directory.
    if (!IsSystemDeviceName(report.path)) {
        report.kind = InMessageLanguage(
            "no device path (on Linux a port is a device file such as /dev/ttyUSB0)",
            "to nie jest ścieżka urządzenia (w Linuksie port to plik urządzenia, np. "
            "/dev/ttyUSB0)");
        return;
    }
    addDeviceFacts(report);
    if (!listing || report.device.empty())
        return;
    report.holders = DeviceHolders(report.device);
    // Opening a port that another program holds could disturb it.
    if (report.holders.empty() && report.kind == builtIn())
        addModemLines(report, probeModemStatus(report.device));
}

void DescribeOpenSystemDevice(ComPortReport& report, int32_t modemStatus) {
    addDeviceFacts(report);
    addModemLines(report, modemStatus);
}

namespace {

// Whether the process behind /proc/<pid> has a descriptor open on the device
// rdev. A process without a program image (a kernel thread: most of the entries
// on a quiet machine) has no descriptors; one readlink tells, where listing its
// empty descriptor directory would take four calls.
bool holdsDevice(int procDir, const char* pid, dev_t rdev) {
    char image[8];
    if (readlinkat(procDir, (std::string(pid) + "/exe").c_str(), image, sizeof image) < 0)
        return false;
    std::string fdPath = std::string(pid) + "/fd";
    int fdDir = openat(procDir, fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0)
        return false;
    DIR* d = fdopendir(fdDir);
    if (d == nullptr) {
        close(fdDir);
        return false;
    }
    bool found = false;
    while (dirent* e = found ? nullptr : readdir(d)) {
        struct stat s {};
        found = e->d_name[0] != '.' && fstatat(fdDir, e->d_name, &s, 0) == 0 &&
                S_ISCHR(s.st_mode) && s.st_rdev == rdev;
    }
    closedir(d);
    return found;
}

} // namespace

std::string DeviceHolders(const std::string& path, bool othersOnly) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return "";
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return "";
    std::string holders;
    std::string self = std::to_string(getpid());
    while (dirent* e = readdir(proc)) {
        std::string pid = e->d_name;
        if (!std::isdigit(static_cast<unsigned char>(pid[0])) || (othersOnly && pid == self) ||
            !holdsDevice(dirfd(proc), e->d_name, target.st_rdev))
            continue;
        std::string who = pid == self ? InMessageLanguage("this program", "ten program")
                                      : readFirstLine("/proc/" + pid + "/comm");
        if (!holders.empty())
            holders += ", ";
        holders += InMessageLanguage("process ", "proces ") + pid + " (" + who + ")";
    }
    closedir(proc);
    return holders;
}

} // namespace nuv::comm
