// What the names COM1..COM9 stand for, and what the machine tells about its
// serial devices (which are present, who holds one).
#pragma once

#include <string>
#include <vector>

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

// Why COMn stands for nothing, for CommLastOpenError.
std::string NothingBehindName(const std::string& name);

// "process 1234 (picocom)" for every process that has the device at path open,
// joined with ", "; empty when none can be seen. othersOnly leaves this process out.
std::string DeviceHolders(const std::string& path, bool othersOnly = false);

} // namespace nuv::comm
