// Settings (INI) files with the behaviour of the Windows profile functions.
//
// Sections and keys match without regard to ASCII case; values are trimmed of
// surrounding blanks (spaces, tabs); a missing section or key gives the
// default. The first of duplicate sections or keys counts, for reading and for
// writing. A line whose first non-blank character is '[' is a section line,
// its name running to ']' or, when that is missing, to the end of the line.
// Other lines with '=' are keys; the rest (comments, junk) is kept as it is.
// Bytes are kept exactly (code page 1250 texts, line ends as found).
//
// Nothing is cached: every call reads the file, so instances that share it
// see each other's changes. A write replaces the file in one rename, so a
// crash never leaves half a file; writers of one directory take turns.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace nuv {

// Copies the value of key (else defaultValue, null meaning "") into out, cut to
// size - 1 characters and zero-terminated, and returns the length copied.
// A null section or key is answered with the default.
int16_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                char* out, int16_t size, const char* iniPath);

// The leading decimal number (optional sign, digits; wrapping at 16 bits) of
// the value: 0 for a value that does not start with one, defaultValue only when
// the key is missing.
uint16_t GetPrivateProfileInt(const char* section, const char* key, int16_t defaultValue,
                              const char* iniPath);

// Sets key to value: an existing key's line is replaced in place, a missing key
// is added at the end of its section, a missing section at the end of the file,
// a missing file is created. A null value removes the key, a null key the whole
// section. 1 on success, 0 when the file cannot be read or written.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* iniPath);

// The file that `cmake --install` and the package put in PREFIX/share/nuv/.
inline constexpr char kInstalledLayoutMark[] = "installed";

// Whether the program directory is PREFIX/bin of an installation: it is named bin
// and PREFIX/share/nuv/ holds the mark. An installed program's settings belong to
// the user, never to a bin directory that root may write and the user may not; a
// program run from the build tree, or from its folder on Windows, keeps them
// beside itself.
bool IsInstalledLayout(const std::string& programDir);

// $NUV_INI when set; else KV318COM.INI beside the executable when that is no
// installation's bin (see above) and its directory can be written, else in
// ~/.config/nuv/ (%APPDATA%\NUV\ on Windows; created when needed).
std::string SettingsFilePath();

// The directory of SettingsFilePath(), where CALIB.TXT and DTR2FILE.TXT lie.
std::string SettingsDirectory();

} // namespace nuv
