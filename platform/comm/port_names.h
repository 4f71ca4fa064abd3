// What the names COM1..COM9 stand for, and what the machine tells about its
// serial devices (which are present, who holds one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/system_reason.h"

namespace nuv::comm {

// 1..9 for "COMn" / "comn" / "COMn:", else 0.
int ComNumber(const std::string& name);

// "COM1" for "com1:", other names unchanged: the key of CommLastOpenError.
std::string CanonicalName(const std::string& name);

// The serial ports present, in the order COM1, COM2, ... get them:
// devRoot/serial/by-id/* sorted by name, then devRoot/ttyS<n> in number order
// that have hardware behind them.
std::vector<std::string> PresentSerialPorts();

// Where discovery looks ("/dev" and "/sys" unless a test says otherwise).
void SetDeviceRootsForTests(const std::string& devRoot, const std::string& sysRoot);

// Where the device of COMn came from.
enum class PortOrigin {
    None,
    Environment,      // NUV_COMn
    EmptyEnvironment, // NUV_COMn is set, to nothing: COMn stands for nothing
    Settings,         // COMn= in [Ports] of the settings file
    Found,            // the nth serial port found on this machine
    System,           // the system's own COMn (Windows)
};

// What COMn stands for and where that came from ("from NUV_COM1").
struct ResolvedPort {
    std::string path;
    std::string source;
    PortOrigin origin = PortOrigin::None;
};

// The device the user chose for COMn: NUV_COMn, else COMn= in [Ports] of
// settingsFile (when not empty); origin None when neither names one. An empty
// NUV_COMn is a choice too (EmptyEnvironment): it is said, not passed over.
ResolvedPort ChosenPort(int n, const std::string& settingsFile);

// What to do about COMn (name) whose device is missing or unusable: the ports
// this PC has (present; when none, noPortText says so) and which setting to
// change to one of them: the one that named the device (origin), never the
// value it already holds.
std::string MissingDeviceAdvice(const std::string& name, PortOrigin origin,
                                const std::vector<std::string>& present,
                                const std::string& noPortText, const std::string& settingsFile,
                                Language language = MessageLanguage());
// The same for this PC and its settings.
std::string MissingDeviceAdvice(const std::string& name);

// How to name another device for COMn: NUV_COMn or [Ports] of the settings file.
std::string NamingAdvice(const std::string& name);

// Why COMn stands for nothing, for CommLastOpenError.
std::string NothingBehindName(const std::string& name);

// COMn as this PC resolves it, for the people who have to find the adapter.
struct ComPortReport {
    std::string name;    // "COM1"
    std::string source;  // "from NUV_COM1", "from [Ports] of <file>", "found on this machine"
    std::string path;    // what the name stands for; empty when nothing
    std::string device;  // the device file behind path (/dev/ttyUSB0), when there is one
    std::string byId;    // its /dev/serial/by-id name, when udev gave it one
    std::string adapter; // what a USB adapter says about itself: vendor, model, serial number
    std::string kind; // "USB serial adapter", "built-in serial port ...", "simulated device", ...
    std::string holders; // who has the device open (see DeviceHolders)
};
// listing (kv318com ports): also who holds the device, and on a built-in port
// nobody holds, its modem lines (whether anything is cabled to it).
ComPortReport DescribeComPort(int number, bool listing);
// COMn while this program has it open: a built-in port is told by the modem
// status the driver read from it (CommModemStatus; -1: none to tell).
ComPortReport DescribeOpenComPort(int number, int32_t modemStatus);

#ifndef _WIN32
// The MS_ bits of the lines that TIOCMGET gives.
int32_t ModemStatusOf(int tiocmLines);
#endif

// "/dev/ttyUSB0 (FTDI FT232R USB UART [0403:6001], serial number A1B2)": the device.
std::string PortDeviceText(const ComPortReport& report);
// The same with the by-id name and the source: "... serial number A1B2, from NUV_COM1)".
std::string PortSummary(const ComPortReport& report);

// "process 1234 (picocom)" for every process that has the device at path open,
// joined with ", "; empty when none can be seen. othersOnly leaves this process out.
std::string DeviceHolders(const std::string& path, bool othersOnly = false);

} // namespace nuv::comm
