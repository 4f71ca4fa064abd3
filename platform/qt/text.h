// The edge between the program's code page 1250 texts and Qt's Unicode strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace nuv::qt {

QString ToQt(std::string_view cp1250);
std::string FromQt(const QString& text);

// A static control's text as Qt draws it: line breaks as line separators, the
// dialog manager's '&' prefixes dropped ("&&" stays one '&').
QString StaticText(std::string_view cp1250);

} // namespace nuv::qt
