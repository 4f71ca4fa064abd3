#include "qt_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>

namespace nuv::testing {

namespace {

class QtEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        qt::Uninstall();
        delete app_;
        app_ = nullptr;
    }

  private:
    int argc_ = 1;
    char name_[16] = "qt_renderer";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string screenshotDir() {
    const char* dir = std::getenv("NUV_SCREENSHOT_DIR");
    std::string path = dir != nullptr && dir[0] != '\0' ? dir : NUV_SCREENSHOT_DIR;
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

void whenModalOpens(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (qobject_cast<QMessageBox*>(modal) == nullptr &&
            qobject_cast<QFileDialog*>(modal) == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

} // namespace nuv::testing
