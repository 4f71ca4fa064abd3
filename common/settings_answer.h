// The program's one answer buffer for settings read as text: 98 characters
// and the terminator. Shared by the routines that read a setting and then
// work on its text.
#pragma once

namespace nuv {

inline constexpr int kSettingsAnswerSize = 99;

extern char SettingsAnswer[kSettingsAnswerSize];

} // namespace nuv
