// The GUI tests' QApplication (offscreen unless a platform is named) and helpers
// that act through real widgets and read what they show.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <functional>
#include <string>

#include "platform/qt/qt_renderer.h"
#include "platform/qt/text.h"
#include "platform/qt/widgets.h"
#include "platform/ui/model.h"
#include "platform/ui/ui.h"

namespace nuv::testing {

inline QWidget* widget(HWND dialog, int id) {
    return qt::WidgetOf(GetDlgItem(dialog, id));
}

template <typename W> W* widgetAs(HWND dialog, int id) {
    return dynamic_cast<W*>(widget(dialog, id));
}

// A left click in the middle of the control, as the user gives it.
inline void clickWidget(HWND dialog, int id) {
    qt::FlushFrame();
    QWidget* w = widget(dialog, id);
    ASSERT_NE(w, nullptr) << "control " << id;
    QTest::mouseClick(w, Qt::LeftButton);
}

inline void clickRow(HWND dialog, int listId, int row) {
    qt::FlushFrame();
    auto* list = widgetAs<QListWidget>(dialog, listId);
    ASSERT_NE(list, nullptr);
    ASSERT_LT(row, list->count());
    list->scrollToItem(list->item(row)); // the user scrolls a row into sight first
    QRect place = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
}

// What a static control shows: its text, else the last text drawn into it.
inline std::string shownText(HWND dialog, int id) {
    qt::FlushFrame();
    auto* s = widgetAs<qt::StaticWidget>(dialog, id);
    if (s == nullptr)
        return "<no static widget>";
    if (!s->shownText().isEmpty())
        return s->shownText().toStdString();
    for (auto it = s->shownDrawing().rbegin(); it != s->shownDrawing().rend(); ++it)
        if (it->kind == ui::DrawKind::Text || it->kind == ui::DrawKind::TextRect)
            return qt::ToQt(it->text).toStdString();
    return "";
}

inline bool widgetEnabled(HWND dialog, int id) {
    qt::FlushFrame();
    QWidget* w = widget(dialog, id);
    return w != nullptr && w->isEnabled();
}

// Waits until the dialog's window is on the screen and takes the input.
inline void waitForWindow(HWND dialog) {
    qt::FlushFrame();
    QWidget* w = qt::WidgetOf(dialog);
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Runs the loop (Qt's inside it) until done() or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    return PumpUntil(done, timeoutMs);
}

// Saves the window as the screen shows it, into the screenshot directory
// ($NUV_SCREENSHOT_DIR, else the build's); answers the path.
std::string saveScreenshot(HWND window, const std::string& name);

// Runs action on the next modal box or file dialog once it is on the screen and
// takes the input (from a timer, as the user would answer it). The test fails, and
// every modal window is rejected so that the caller's exec() returns, when none
// opens within timeoutMs or when the window is still open timeoutMs after the
// action (a box the action did not expect, such as a file dialog's warning).
void whenModalOpens(std::function<void(QWidget*)> action, int timeoutMs = 20000);

} // namespace nuv::testing
