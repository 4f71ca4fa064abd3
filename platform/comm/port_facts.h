// What each system's port naming gives the shared part: its default port for a
// COMn and what it knows of a device (linux_port_names.cpp, win32_port_names.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/comm/port_names.h"

namespace nuv::comm {

// What COMn stands for when the user named no device for it; an empty path when
// nothing does.
ResolvedPort SystemPortFor(int n);

// Whether a name that is no COMn is a device of this system, opened as it is
// ("/dev/ttyUSB7"; on Windows "\\.\COM12").
bool IsSystemDeviceName(const std::string& name);

// The device a user would give for a COMn, in the naming advice.
extern const char kDeviceExample[];

// That this PC has no serial port, and why that may be.
std::string NoPortText(Language language);

// What the system tells of the device behind report.path (never a sim: name):
// device, byId, adapter, kind, and when listing who holds it.
void DescribeSystemDevice(ComPortReport& report, bool listing);

// The same for a port this program has open, with the modem status the driver
// read from it (-1: none to tell).
void DescribeOpenSystemDevice(ComPortReport& report, int32_t modemStatus);

} // namespace nuv::comm
