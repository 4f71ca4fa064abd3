// Editor commands formed from the settings' templates ("notepad %s").
#pragma once

#include <string>

namespace nuv {

// The template with its first "%s" replaced by fileName; every other '%' stays
// as it is. A template from the settings file is never used as a format string.
// A name with a space in it (a host path) goes in double quotes, so that it
// stays one word of the command.
std::string FormEditorCommand(const std::string& commandTemplate, const std::string& fileName);

// Whether a file name area still holds its unnumbered template
// ("c:\\nuv\\mini%03iw.txt"): nothing of its kind is saved yet, and there is no
// file for an editor to open.
bool IsUnsavedTemplate(const char* fileName);

// The editor on a saved file; for a name that is still the template, a box
// that says nothing is saved yet instead (an editor would create a junk file
// of that name).
void StartEditorOnSaved(const std::string& commandTemplate, const char* fileName);

// Starts the template's command on fileName (WinExec); when neither the named
// program nor the desktop's opener can be started, an error box names the
// command, with the file's host path in it on Linux.
void StartEditor(const std::string& commandTemplate, const std::string& fileName);

} // namespace nuv
