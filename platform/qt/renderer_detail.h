// The Qt renderer's own parts, shared by its files: the renderer and the filter of the user's keys.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/qt/widgets.h"
#include "platform/ui/model.h"

namespace nuv::qt::detail {

// How often the loop's turns and the yield test let Qt collect input while
// messages keep coming: often enough for a click to act within a frame or two.
inline constexpr uint64_t kInputPollUs = 8000;
// The property of a widget that holds the handle of its window in the model.
inline constexpr char kHandleProperty[] = "nuvHandle";

inline HWND HandleOf(const QObject* object) {
    QVariant v = object->property(kHandleProperty);
    return v.isValid() ? HWND{v.toUInt()} : HWND{};
}

class QtRenderer;

// Keys, focus moves by the user and the like, seen before the widgets act on them.
class InputFilter final : public QObject {
  public:
    explicit InputFilter(QtRenderer& renderer) : renderer_(renderer) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QtRenderer& renderer_;
};

class QtRenderer final : public ui::Renderer {
  public:
    QtRenderer();
    ~QtRenderer() override;

    void changed(HWND window, ui::Change what) override;
    int messageBox(const ui::MessageBoxRecord& box) override;
    void endMessageBoxes() override;
    bool chooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) override;
    void repaintNow(HWND control) override;
    bool idle() override;
    bool pollInput(bool act) override;
    void pollKeysOnly() override;
    // Only GetAsyncKeyState looks at the input (see pollKeysOnly).
    bool keysOnly() const { return keysOnly_; }
    bool wait(int timeoutMs) override;

    void flush();
    int frames() const { return frames_; }
    QWidget* widgetOf(HWND window) const;

    // A user action: done now, or after the yield test that collected it.
    void act(std::function<void()> action);
    // True while the renderer itself brings the model to the widgets.
    bool showing() const { return showing_; }

  private:
    struct Entry {
        QPointer<QWidget> widget;
        HWND dialog{}; // a control's dialog
        QPoint placedAt{-100000, -100000};
    };

    void build(HWND dialog);
    QWidget* buildControl(const ui::WindowState& control, QWidget* parent);
    void place(const ui::WindowState& dialog, QWidget* window);
    void destroy(HWND window);
    void markDirty(HWND window);
    void show(HWND window);
    void showDialog(const ui::WindowState& state, Entry& entry);
    void showControl(const ui::WindowState& state, QWidget* widget);
    void applyCursor();
    void runDeferred();
    void wake();
    void scheduleDispatch();
    void reactorReady();
    void dispatchFromQt();
    QWidget* ownerWidget(HWND owner) const;

  public:
    // The model's screen is the available area of the primary screen, its top
    // left the model's 0, 0 (a panel at the left or top moves it).
    QPoint screenOrigin;

  private:
    std::map<uint32_t, Entry> widgets_;
    std::set<uint32_t> dirty_;
    std::set<uint32_t> raise_;
    QTimer frameTimer_;
    QTimer dispatchTimer_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<QEventLoop*> waits_;
    std::deque<std::function<void()>> deferred_;
    int collecting_ = 0;
    bool keysOnly_ = false;
    int loopTurns_ = 0;
    bool dispatching_ = false;
    bool showing_ = false;
    bool waitCursor_ = false;
    uint64_t lastPollUs_ = 0;
    int frames_ = 0;
    ControlEvents events_;
    InputFilter filter_{*this};
};

} // namespace nuv::qt::detail
