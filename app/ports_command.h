// `kv318com ports`: COM1 to COM9 as this PC resolves them, so that a technician
// finds the adapter without reading any documentation.
#pragma once

namespace nuv {

// args are the words after "ports". Returns the exit status: 0, or 2 for words.
int RunPortsCommand(int argc, const char* const* args);

} // namespace nuv
