/*
 * Converts text between code page 1250 and Qt strings by way of UTF-8, and prepares a static
 * control's text for drawing.
 */
#include "platform/qt/text.h"

#include "platform/text/cp1250.h"

namespace nuv::qt {

QString ToQt(std::string_view cp1250) {
    return QString::fromStdString(Cp1250ToUtf8(cp1250));
}

std::string FromQt(const QString& text) {
    return Utf8ToCp1250(text.toStdString());
}

QString StaticText(std::string_view cp1250) {
    QString source = ToQt(cp1250);
    QString shown;
    shown.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        QChar c = source[i];
        // An '&' uses up the character after it: "a&bc" gives "abc", and one at the very end
        // vanishes.
        if (c == u'&') {
            if (i + 1 < source.size() && source[i + 1] == u'&')
                shown += u'&';
            ++i;
            if (i < source.size() && source[i] != u'&')
                shown += source[i];
            continue;
        }
        // Only the '\n' of a "\r\n" pair counts, or each line end would give two breaks.
        if (c == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n')
            continue;
        // QTextLayout breaks lines at the separator, not at '\n'.
        shown += (c == u'\n' || c == u'\r') ? QChar(QChar::LineSeparator) : c;
    }
    return shown;
}

} // namespace nuv::qt
