// Editor commands formed from the settings' templates ("notepad %s").
#pragma once

#include <string>

namespace nuv {

// The template with its first "%s" replaced by fileName; every other '%' stays
// as it is. A template from the settings file is never used as a format string.
std::string FormEditorCommand(const std::string& commandTemplate, const std::string& fileName);

} // namespace nuv
