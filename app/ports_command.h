// `kv318com ports`: COM1 to COM9 as this PC resolves them, so that a technician
// finds the adapter without reading any documentation.
#pragma once

#include <string>

namespace nuv {

// args are the words after "ports". Returns the exit status: 0, or 2 for words.
int RunPortsCommand(int argc, const char* const* args);

// "COM1 = /dev/ttyUSB0 (FTDI FT232R USB UART ..., from NUV_COM1)" for the port the
// program has open, and a second sentence when that is not the COMn of the
// settings file's "COM" key.
std::string OpenPortLine(int usedPort, int configuredPort);

} // namespace nuv
