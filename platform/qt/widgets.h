// The widgets that show the window model's dialogs and controls, one class per
// kind that needs more than a stock widget. They only show the model and report
// what the user does through the renderer's actions; the model decides.
#pragma once

#include <QListWidget>
#include <QScrollBar>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/model.h"

namespace nuv::qt {

// What a widget reports; the renderer turns it into the dialog manager's action.
struct ControlEvents {
    std::function<void(HWND)> closeBox;             // the window's close box
    std::function<void(HWND, int)> listSelect;      // a row chosen by the user
    std::function<void(HWND, WPARAM, int)> hscroll; // a scroll bar action: code, position
};

// A dialog's top-level window. Its close box asks the model; the model closes it.
class DialogWindow final : public QWidget {
  public:
    DialogWindow(HWND dialog, QWidget* owner, bool closeBox, const ControlEvents& events);
    HWND handle() const { return handle_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    HWND handle_;
    const ControlEvents& events_;
};

// Static text, black frames and drawing surfaces: the control's text as the
// dialog manager lays it out (whole lines only), then its display list.
class StaticWidget final : public QWidget {
  public:
    StaticWidget(HWND control, ControlKind kind, uint32_t style, QWidget* parent);
    void show(const ui::WindowState& state);
    // What the widget shows: the model's text and drawing as of the last frame.
    const QString& shownText() const { return text_; }
    const std::vector<ui::DrawItem>& shownDrawing() const { return drawing_; }
    // What the last paint put on the screen.
    const QString& paintedText() const { return paintedText_; }
    size_t paintedItems() const { return paintedItems_; }
    int paintCount() const { return paintCount_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HWND handle_;
    ControlKind kind_;
    uint32_t style_;
    QString text_;
    std::vector<ui::DrawItem> drawing_;
    QString paintedText_;
    size_t paintedItems_ = 0;
    int paintCount_ = 0;
};

// The list box: a row chosen with the mouse (the same row again too) or the keys
// is a selection by the user; rows and selection set by the model are not.
class ListBoxWidget final : public QListWidget {
  public:
    ListBoxWidget(HWND control, uint32_t style, QWidget* parent, const ControlEvents& events);
    void show(const ui::WindowState& state);
    // Rows are one line of the font high, and the list as high as the whole rows
    // that fit in it, as the dialog manager makes a list: no row is cut.
    void fitWholeRows();
    int rowHeight() const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    void userChanged(int row);
    HWND handle_;
    const ControlEvents& events_;
    bool showing_ = false;
    bool pressChangedRow_ = false;
};

// The horizontal scroll bar: actions go to the model as WM_HSCROLL codes; the
// thumb moves when the model sets the position.
class ScrollBarWidget final : public QScrollBar {
  public:
    ScrollBarWidget(HWND control, QWidget* parent, const ControlEvents& events);
    void show(const ui::WindowState& state);

  private:
    void action(int sliderAction);
    HWND handle_;
    const ControlEvents& events_;
    int modelPos_ = 0;
    bool showing_ = false;
};

// Paints one display list item; coordinates are the control's client pixels.
void PaintDrawItem(QPainter& painter, const ui::DrawItem& item, const QFont& font);

} // namespace nuv::qt
