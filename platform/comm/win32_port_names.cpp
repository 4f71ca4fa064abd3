// What Windows tells about its serial ports: the system's list of COM ports
// (the SERIALCOMM key of the hardware map) with the friendly names Device
// Manager shows.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/comm/port_facts.h"
#include "platform/comm/port_names.h"
#include "platform/text/wide.h"

// Last: its macros would rename the driver's own Windows-named declarations.
#include <windows.h>

#include <setupapi.h>

namespace nuv::comm {
namespace {

// The number n of "COMn", for ordering; 0 for other names.
unsigned long portNumber(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0)
        return 0;
    return std::strtoul(name.c_str() + 3, nullptr, 10);
}

std::vector<std::string> systemPortNames() {
    std::vector<std::string> names;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        wchar_t data[64];
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        LONG rc = RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type,
                                reinterpret_cast<BYTE*>(data), &dataBytes);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        names.push_back(Narrow(data));
    }
    RegCloseKey(key);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return portNumber(a) < portNumber(b);
    });
    return names;
}

// The friendly name of the device whose PortName is port ("USB Serial Port
// (COM5)"), empty when the system keeps none.
std::string friendlyName(const std::string& port) {
    HDEVINFO devices =
        SetupDiGetClassDevsW(nullptr, L"PORTS", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (devices == INVALID_HANDLE_VALUE)
        return "";
    std::string found;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t name[64];
        DWORD bytes = sizeof name - sizeof(wchar_t);
        DWORD type = 0;
        bool matches = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                        reinterpret_cast<BYTE*>(name), &bytes) == ERROR_SUCCESS &&
                       type == REG_SZ;
        RegCloseKey(key);
        if (!matches)
            continue;
        name[bytes / sizeof(wchar_t)] = L'\0';
        if (Narrow(name) != port)
            continue;
        wchar_t friendly[256];
        if (SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(friendly),
                                              sizeof friendly - sizeof(wchar_t), nullptr))
            found = Narrow(friendly);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return found;
}

bool listedBySystem(const std::string& port) {
    std::vector<std::string> names = systemPortNames();
    return std::find(names.begin(), names.end(), port) != names.end();
}

} // namespace

std::vector<std::string> PresentSerialPorts() {
    std::vector<std::string> ports;
    for (const std::string& name : systemPortNames()) {
        std::string friendly = friendlyName(name);
        ports.push_back(friendly.empty() ? name : name + " (" + friendly + ")");
    }
    return ports;
}

std::string NoPortText(Language language) {
    if (language == Language::Polish)
        return "Windows nie zna żadnego portu szeregowego (czy adapter jest podłączony, a jego "
               "sterownik zainstalowany?)";
    return "Windows lists no serial port (is the adapter plugged in and its driver installed?)";
}

// Discovery asks the system, not the file system: nothing to redirect.
void SetDeviceRootsForTests(const std::string&, const std::string&) {}

const char kDeviceExample[] = "COM7 (or the port Windows gives the adapter)";

// Every COMn is the system's COMn, there or not.
ResolvedPort SystemPortFor(int n) {
    return {"COM" + std::to_string(n), InMessageLanguage("the system's port", "port systemu"),
            PortOrigin::System};
}

// The system's own names for devices: \\.\COM12 and the like.
bool IsSystemDeviceName(const std::string& name) {
    return name.rfind("\\\\.\\", 0) == 0;
}

void DescribeSystemDevice(ComPortReport& report, bool listing) {
    report.device = report.path;
    report.adapter = friendlyName(report.path);
    // A port in use has opened: the system's list does not decide then (wine's
    // leaves out the ports a prefix links, some drivers leave theirs out).
    bool present = !listing || listedBySystem(report.path);
    report.kind = present ? InMessageLanguage("serial port", "port szeregowy")
                          : InMessageLanguage("does not exist (is the adapter plugged in?)",
                                              "nie istnieje (czy adapter jest podłączony?)");
}

// Windows names no built-in port as such: the modem lines add nothing here.
void DescribeOpenSystemDevice(ComPortReport& report, int32_t) {
    DescribeSystemDevice(report, false);
}

// Windows does not tell which program holds a port.
std::string DeviceHolders(const std::string&, bool) {
    return "";
}

} // namespace nuv::comm
