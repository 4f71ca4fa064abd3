/*
 * Moves one real number between a settings key and the shared SettingsAnswer buffer, which both
 * directions overwrite, so text left there by an earlier read is lost.
 */
#include "common/ini_real.h"

#include "common/real.h"
#include "common/settings_answer.h"
#include "platform/fs/settings.h"

namespace nuv {

static_assert(kSettingsAnswerSize >= kRealTextSize, "a formatted real must fit the answer");

int16_t ReadIniReal(const char* section, const char* key, double defaultValue, double* result,
                    const char* iniPath) {
    int16_t length =
        GetPrivateProfileString(section, key, "", SettingsAnswer, kSettingsAnswerSize, iniPath);
    *result = defaultValue;
    // Parsing goes to a local first; an answer such as "abc" leaves the default in *result and
    // returns 0.
    double value = 0;
    if (length < 1 || !ParseRealStrict(SettingsAnswer, &value)) {
        return 0;
    }
    *result = value;
    return 1;
}

void WriteIniReal(const char* section, const char* key, double value, const char* iniPath) {
    FormatReal(value, SettingsAnswer, -1, -1);
    WritePrivateProfileString(section, key, SettingsAnswer, iniPath);
}

} // namespace nuv
