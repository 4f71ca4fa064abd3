/*
 * Holds the shared answer text; it starts out zeroed, hence empty.
 */
#include "common/settings_answer.h"

namespace nuv {

char SettingsAnswer[kSettingsAnswerSize];

} // namespace nuv
