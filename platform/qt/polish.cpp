/*
 * Turns Qt's default locale and its own dialog texts Polish, once per process; the application
 * object must exist first, since the translator is installed in it.
 */
#include "platform/qt/polish.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

namespace nuv::qt {

void SpeakPolish() {
    static bool spoken = false;
    if (spoken)
        return;
    // Set before the load, so a missing translation is reported once and not tried again.
    spoken = true;
    // The program's own texts are Polish on every PC; Qt's must be too.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // installTranslator takes no ownership; the application as parent keeps it alive.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_pl"), dir)) {
        QCoreApplication::installTranslator(translator);
        return;
    }
    // The Polish locale stays set even so.
    delete translator;
    std::fprintf(stderr,
                 "warning: Qt's Polish translations (qtbase_pl.qm) are not in %s: Qt's own "
                 "dialogs speak English (Debian: apt install qt6-translations-l10n)\n",
                 dir.toLocal8Bit().constData());
}

} // namespace nuv::qt
