// Real numbers kept in a settings file, written with six decimals
// (9600 is stored as 9600.000000). Both use SettingsAnswer.
#pragma once

#include <cstdint>

namespace nuv {

// *result = the number the key holds and 1; else *result = defaultValue and 0
// (key missing, empty, or not beginning with a number).
int16_t ReadIniReal(const char* section, const char* key, double defaultValue, double* result,
                    const char* iniPath);

// Writes value as "%lf" text under key.
void WriteIniReal(const char* section, const char* key, double value, const char* iniPath);

} // namespace nuv
