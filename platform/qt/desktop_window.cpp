#include "platform/qt/desktop_window.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/qt/qt_renderer.h"

namespace nuv::qt {

namespace {

const char* programName = "kv318com";

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

void sayNoDisplay() {
    std::fprintf(stderr,
                 "%s: no display to open the window on (DISPLAY, WAYLAND_DISPLAY or "
                 "QT_QPA_PLATFORM); 'kv318com receive TYPE' runs a reception without one\n",
                 programName);
}

// While Qt starts: its platform plugin's complaints are summed up in our one line,
// and a plugin that cannot start ends the program with the no-display status.
void startupMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type != QtFatalMsg)
        return;
    sayNoDisplay();
    std::_Exit(kNoDisplay);
}

} // namespace

int RunWithDesktopWindow(int argc, char** argv, int (*program)()) {
    if (argc > 0 && argv[0] != nullptr) {
        const char* slash = std::strrchr(argv[0], '/');
        programName = slash != nullptr ? slash + 1 : argv[0];
    }
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        sayNoDisplay();
        return kNoDisplay;
    }
    static int qtArgc = 0; // QApplication keeps a reference to it
    qtArgc = argc;
    QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    QApplication application(qtArgc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName(QString::fromLocal8Bit(programName));
    QApplication::setDesktopFileName(QStringLiteral("kv318com"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kv318com")));
    Install();
    int result = program();
    Uninstall();
    return result;
}

} // namespace nuv::qt
