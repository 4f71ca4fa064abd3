/*
 * Runs the GUI tests inside one QApplication and lets a test answer modal windows, whose exec()
 * would otherwise block it. A global test environment creates the application before the first
 * test and deletes it after the last. whenModalOpens must be called before the code that opens the
 * window: its timer keeps firing inside the nested event loop, finds the window and runs the
 * test's action. A second timer then watches that the window closes. When either runs out of time,
 * the test fails and the open modals are rejected, so that control returns to the test.
 */
#include "qt_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cstdlib>

namespace nuv::testing {

namespace {

class QtEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        // A platform already set wins. This comes before the QApplication is built, because its
        // constructor reads the variable.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        // Runs while the QApplication still exists.
        qt::Uninstall();
        delete app_;
        app_ = nullptr;
    }

  private:
    // QApplication keeps references to argc and argv, so both must outlive it.
    int argc_ = 1;
    char name_[16] = "qt_renderer";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

// googletest takes ownership of the environment; the variable exists only to make the registration
// run during static initialization.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// What a modal window says, for a failure message.
std::string describe(QWidget* modal) {
    std::string text = modal->windowTitle().toStdString();
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        text += ": " + box->text().toStdString();
    return text;
}

// Rejects every modal window, the innermost first, so that each exec() returns.
void rejectAllModals() {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr) {
            // A modal that is no dialog has no reject(), so it is asked to close once and the loop
            // ends.
            modal->close();
            break;
        }
        dialog->reject();
        QCoreApplication::processEvents();
        if (QApplication::activeModalWidget() == modal)
            break; // it refused to close; the test's own timeout ends the run
    }
}

// A message box or file dialog on the screen that takes the input, else null.
QWidget* readyModal() {
    QWidget* modal = QApplication::activeModalWidget();
    bool ready = (qobject_cast<QMessageBox*>(modal) != nullptr ||
                  qobject_cast<QFileDialog*>(modal) != nullptr) &&
                 modal->isVisible() && QApplication::activeWindow() == modal;
    return ready ? modal : nullptr;
}

void startPolling(std::function<void(QTimer*)> poll) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, poll] { poll(timer); });
    timer->start();
}

void finish(QTimer* timer) {
    timer->stop();
    // Called from the timer's own slot, where a direct delete would destroy the lambda that is
    // still running.
    timer->deleteLater();
}

// After the action, on a timer of its own: Qt runs no timer inside that timer's own
// slot, and the action may have opened a nested modal loop.
void guardUntilClosed(QWidget* modal, int timeoutMs) {
    // Turns null when the action deletes the window, which then counts as closed.
    QPointer<QWidget> answered = modal;
    QElapsedTimer since;
    since.start();
    startPolling([answered, since, timeoutMs](QTimer* self) {
        if (answered.isNull() || !answered->isVisible())
            return finish(self);
        if (since.elapsed() < timeoutMs)
            return;
        QWidget* top = QApplication::activeModalWidget();
        ADD_FAILURE() << "the modal window \"" << describe(answered)
                      << "\" is still open after it was answered; on top: \""
                      << (top != nullptr ? describe(top) : std::string("nothing")) << '"';
        finish(self);
        rejectAllModals();
    });
}

std::string screenshotDir() {
    const char* dir = std::getenv("NUV_SCREENSHOT_DIR");
    std::string path = dir != nullptr && dir[0] != '\0' ? dir : NUV_SCREENSHOT_DIR;
    // Creates the last level only; an existing directory is the normal case, so the result is not
    // looked at.
    mkdir(path.c_str(), 0755);
    return path;
}

} // namespace

std::string saveScreenshot(HWND window, const std::string& name) {
    qt::FlushFrame();
    QWidget* w = qt::WidgetOf(window);
    if (w == nullptr)
        return "";
    std::string path = screenshotDir() + "/" + name + ".png";
    EXPECT_TRUE(w->grab().save(QString::fromStdString(path))) << path;
    return path;
}

void whenModalOpens(std::function<void(QWidget*)> action, int timeoutMs) {
    QElapsedTimer since;
    since.start();
    startPolling([action, since, timeoutMs](QTimer* self) {
        QWidget* modal = readyModal();
        if (modal == nullptr && since.elapsed() < timeoutMs)
            return;
        finish(self);
        if (modal == nullptr) {
            ADD_FAILURE() << "no message box or file dialog took the input within " << timeoutMs
                          << " ms";
            return rejectAllModals();
        }
        // Started first, since the action may block in a nested loop or delete the window.
        guardUntilClosed(modal, timeoutMs);
        action(modal);
    });
}

} // namespace nuv::testing
