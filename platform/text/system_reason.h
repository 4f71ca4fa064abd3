// The system's reason for a failure, in the language of the program's
// messages: the window speaks Polish, the command line English. The reasons
// the program meets have Polish words of their own; any other reason is given
// as the system says it.
#pragma once

#include <string>

namespace nuv {

enum class Language { English, Polish };

// The language that messages formed below the program's logic speak (port and
// file failures). English unless the window program chose Polish.
void SetMessageLanguage(Language language);
Language MessageLanguage();

// One of a text's two forms, the one of the message language.
inline const char* InMessageLanguage(const char* english, const char* polish) {
    return MessageLanguage() == Language::Polish ? polish : english;
}

// The reason for an errno value, in UTF-8.
std::string SystemReason(int errorNumber, Language language = MessageLanguage());

// The reason a serial line ended by itself: the adapter was unplugged or the
// far end closed it.
std::string DeviceGoneReason(Language language = MessageLanguage());

#ifdef _WIN32
// The same for a Windows error code (GetLastError): the codes the program meets
// through the table, any other as FormatMessage says it.
std::string WindowsReason(unsigned long code, Language language = MessageLanguage());
#endif

} // namespace nuv
