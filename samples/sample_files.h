// The files the sample dialogs keep open while they exist (CALIB.TXT,
// DTR2FILE.TXT): they lie in the directory of the settings file.
#pragma once

#include <string>

namespace nuv {

// The full name of fileName in the settings file's directory.
std::string SettingsDirectoryFile(const char* fileName);

// caption, " [", fileName, "]": the caption of a dialog that keeps fileName open.
std::string CaptionWithFile(const std::string& caption, const std::string& fileName);

} // namespace nuv
