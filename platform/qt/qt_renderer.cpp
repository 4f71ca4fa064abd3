// The Qt 6 Widgets renderer: the window model's dialogs as widgets, Qt's loop as the wait.
#include "platform/qt/qt_renderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "platform/events/reactor.h"
#include "platform/qt/polish.h"
#include "platform/qt/renderer_detail.h"
#include "platform/qt/text.h"
#include "platform/qt/widgets.h"

namespace nuv::qt {

namespace {

// Changes that follow the first one within this time share a single flush.
constexpr int kFrameMs = 16;

// MulDiv of the dialog manager: rounded, halves away from zero.
int mulDiv(int value, int numerator, int denominator) {
    // For example 7 * 6 / 4 is 10.5 and gives 11, and -7 gives -11. The product is a double, so it
    // can't overflow an int.
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

// Template units to pixels: a quarter of the base width across, an eighth of the base height down.
// Edges are converted rather than sizes, so controls that touch in the template touch on screen.
// With a base width of 6, x = 7 and cx = 7 give left 11 and right 21, where the next control at x
// = 14 starts; converting cx by itself would give 11 and overlap it by a pixel.
QRect pixelsOf(const ControlTemplate& t, QSize base) {
    int left = mulDiv(t.x, base.width(), 4);
    int top = mulDiv(t.y, base.height(), 8);
    int right = mulDiv(t.x + t.cx, base.width(), 4);
    int bottom = mulDiv(t.y + t.cy, base.height(), 8);
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Returns the holder by reference, so Install() can fill it and Uninstall() can empty it; it is
// null outside the two.
std::unique_ptr<detail::QtRenderer>& instance() {
    static std::unique_ptr<detail::QtRenderer> renderer;
    return renderer;
}

} // namespace

namespace detail {

QtRenderer::QtRenderer() {
    frameTimer_.setSingleShot(true);
    QObject::connect(&frameTimer_, &QTimer::timeout, [this] { flush(); });
    dispatchTimer_.setSingleShot(true);
    QObject::connect(&dispatchTimer_, &QTimer::timeout, [this] { dispatchFromQt(); });
    notifier_ = std::make_unique<QSocketNotifier>(events::PollFd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { reactorReady(); });
    // The widgets report through these callbacks, which go through act() so that input is queued
    // while it is only being collected.
    events_.closeBox = [this](HWND d) {
        if (keysOnly_)
            ui::UserPressAsyncEscape(); // the loop's window closed: as ESC
        // A window manager may draw a close box where the dialog asks for none
        // (openbox does): there it closes the dialog as ESC would.
        act([d] {
            if (!ui::UserCloseBox(d))
                ui::UserEscape(d);
        });
    };
    events_.listSelect = [this](HWND l, int row) { act([l, row] { ui::UserSelect(l, row); }); };
    events_.hscroll = [this](HWND s, WPARAM code, int pos) {
        act([s, code, pos] { ui::UserScroll(s, code, pos); });
    };
}

QtRenderer::~QtRenderer() {
    // The notifier goes first, so the reactor can't call into a renderer being taken down.
    notifier_.reset();
    for (auto& [id, entry] : widgets_)
        if (entry.widget && entry.widget->isWindow())
            delete entry.widget.data();
    widgets_.clear();
    // Carries out the deletions destroy() left for later, since Qt's loop may not run again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (waitCursor_)
        QApplication::restoreOverrideCursor();
}

// ---- The model's changes -----------------------------------------------------------

void QtRenderer::changed(HWND window, ui::Change what) {
    switch (what) {
    case ui::Change::Created:
        build(window);
        break;
    case ui::Change::Destroyed:
        destroy(window);
        break;
    case ui::Change::Cursor:
        applyCursor();
        break;
    case ui::Change::Order:
        // The request to come forward is kept apart, because showDialog() can't read it from the
        // window's state.
        raise_.insert(window.id);
        markDirty(window);
        break;
    default:
        markDirty(window);
        break;
    }
    // A loop waiting in Qt looks at the model again.
    wake();
}

void QtRenderer::markDirty(HWND window) {
    if (!window || widgets_.find(window.id) == widgets_.end())
        return;
    dirty_.insert(window.id);
    // A running timer is not restarted, so steady changes can't put the frame off: those at 0, 10
    // and 15 ms all appear at 16 ms.
    if (!frameTimer_.isActive())
        frameTimer_.start(kFrameMs);
}

QWidget* QtRenderer::ownerWidget(HWND owner) const {
    QWidget* w = widgetOf(owner);
    // Only a top-level widget can own a dialog or box; for a control the answer is null.
    return w != nullptr && w->isWindow() ? w : nullptr;
}

// Creates a dialog's widgets and tells the model their sizes. The font is set first because the
// base units, and with them each position, come from it. Showing the window is left to the next
// flush.
void QtRenderer::build(HWND dialog) {
    const ui::WindowState* state = ui::FindWindowState(dialog);
    if (state == nullptr || state->kind != ui::WindowKind::Dialog ||
        state->dialogTemplate == nullptr)
        return; // plain windows (the invisible main window, the notification window) show nothing
    const DialogTemplate& t = *state->dialogTemplate;
    auto* window =
        new DialogWindow(dialog, ownerWidget(state->parent), (t.style & DLG_SYSMENU) != 0, events_);
    window->setProperty(kHandleProperty, dialog.id);
    window->installEventFilter(&filter_);
    QFont font = DialogFont(t);
    window->setFont(font);
    QSize base = BaseUnits(font);
    // With a base width of 6, a template 200 units wide becomes 300 pixels.
    window->setFixedSize(mulDiv(t.cx, base.width(), 4), mulDiv(t.cy, base.height(), 8));
    if (state->modal && window->parentWidget() != nullptr)
        window->setWindowModality(Qt::WindowModal);
    // A dialog's own entry names no dialog, while each control's entry names the one it belongs
    // to; destroy() finds the controls by that.
    widgets_[dialog.id] = Entry{window, HWND{}, {}};
    for (HWND control : state->controls) {
        const ui::WindowState* c = ui::FindWindowState(control);
        if (c == nullptr || c->controlTemplate == nullptr)
            continue;
        QWidget* widget = buildControl(*c, window);
        widget->setGeometry(pixelsOf(*c->controlTemplate, base));
        // Needs the geometry set just above; place() later reports the resulting size to the
        // model.
        if (c->controlKind == ControlKind::ListBox)
            static_cast<ListBoxWidget*>(widget)->fitWholeRows();
        widget->setProperty(kHandleProperty, control.id);
        widget->installEventFilter(&filter_);
        if (c->controlKind == ControlKind::GroupBox)
            widget->lower(); // a frame behind the controls it surrounds
        widgets_[control.id] = Entry{widget, dialog, {}};
    }
    // The real sizes must be in the model before the dialog is positioned by it.
    place(*state, window);
    ui::PlaceBesideOwner(dialog);
    markDirty(dialog);
    for (HWND control : state->controls)
        markDirty(control);
}

// The model learns the real sizes, so GetClientRect answers what the screen shows.
void QtRenderer::place(const ui::WindowState& dialog, QWidget* window) {
    constexpr UINT kSizeOnly = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
    for (HWND control : dialog.controls) {
        QWidget* widget = widgetOf(control);
        if (widget == nullptr)
            continue;
        QRect r = widget->geometry();
        SetWindowPos(control, HWND{}, r.x(), r.y(), r.width(), r.height(), kSizeOnly);
    }
    RECT outer{};
    RECT client{};
    GetWindowRect(dialog.handle, &outer);
    GetClientRect(dialog.handle, &client);
    // The model's outer size includes a frame that the widget's size does not. An outer width of
    // 306 with a client width of 300 gives a frame of 6, so a widget 320 wide is reported as 326
    // and the client width comes out as 320.
    int frameWidth = (outer.right - outer.left) - client.right;
    int frameHeight = (outer.bottom - outer.top) - client.bottom;
    SetWindowPos(dialog.handle, HWND{}, 0, 0, window->width() + frameWidth,
                 window->height() + frameHeight, kSizeOnly | SWP_NOMOVE);
}

QWidget* QtRenderer::buildControl(const ui::WindowState& c, QWidget* parent) {
    // The handlers below capture the handle, not the state, which may be gone by the time the user
    // clicks.
    HWND h = c.handle;
    // A control that is no tab stop can still take the focus by a click.
    Qt::FocusPolicy focus = (c.style & CTL_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus;
    switch (c.controlKind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(ToQt(c.text), parent);
        // The template decides which button is the default; Qt's auto-default could move that with
        // the focus.
        button->setAutoDefault(false);
        button->setDefault(c.controlKind == ControlKind::DefPushButton);
        button->setFocusPolicy(focus);
        QObject::connect(button, &QPushButton::clicked,
                         [this, h] { act([h] { ui::UserClick(h); }); });
        return button;
    }
    case ControlKind::AutoCheckBox:
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(ToQt(c.text), parent);
        box->setFocusPolicy(focus);
        // clicked comes from the user's action and not from setChecked(), so showing the model's
        // check doesn't report it back as a click.
        QObject::connect(box, &QCheckBox::clicked, [this, h] {
            act([h] { ui::UserClick(h); });
            markDirty(h); // the box shows the model's check, not its own idea of it
        });
        return box;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(ToQt(c.text), parent);
    case ControlKind::ListBox: {
        auto* list = new ListBoxWidget(h, c.style, parent, events_);
        list->setFocusPolicy(focus);
        return list;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(ToQt(c.text), parent);
        edit->setFrame((c.style & CTL_BORDER) != 0);
        edit->setFocusPolicy(focus);
        // textEdited is not sent for setText(), so text the model puts in the field doesn't return
        // as typing.
        QObject::connect(edit, &QLineEdit::textEdited, [this, h](const QString& text) {
            act([h, t = FromQt(text)] { ui::UserType(h, t); });
        });
        return edit;
    }
    case ControlKind::HScrollBar: {
        auto* bar = new ScrollBarWidget(h, parent, events_);
        bar->setFocusPolicy(focus);
        return bar;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setFocusPolicy(focus);
        return combo;
    }
    case ControlKind::Static:
    case ControlKind::BlackFrame:
        break;
    }
    return new StaticWidget(h, c.controlKind, c.style, parent);
}

void QtRenderer::destroy(HWND window) {
    auto it = widgets_.find(window.id);
    if (it == widgets_.end())
        return;
    // A copy, because the entry is erased before the widget is used below.
    QPointer<QWidget> widget = it->second.widget;
    // A dialog's controls go with it (the model drops them without telling each).
    for (auto c = widgets_.begin(); c != widgets_.end();) {
        if (c->second.dialog == window) {
            dirty_.erase(c->first);
            c = widgets_.erase(c);
        } else {
            ++c;
        }
    }
    widgets_.erase(window.id);
    dirty_.erase(window.id);
    raise_.erase(window.id);
    if (widget) {
        // Hidden now, so it leaves the screen even though the deletion waits.
        widget->hide();
        // Later: the widget may be the one whose click is being handled right now.
        widget->deleteLater();
    }
}

// ---- Bringing the model to the screen ------------------------------------------------

void QtRenderer::flush() {
    // This flush does the pending frame's work.
    frameTimer_.stop();
    std::set<uint32_t> windows;
    // Windows changed while these are shown go into the emptied set and wait for the next frame,
    // and the set being walked stays unaltered.
    windows.swap(dirty_);
    // Tells eventFilter() that focus changes from here on are the model's, not the user's.
    showing_ = true;
    for (uint32_t id : windows)
        show(HWND{id});
    showing_ = false;
    ++frames_;
}

void QtRenderer::show(HWND window) {
    auto it = widgets_.find(window.id);
    // The entry can vanish within one flush: destroying a dialog also drops its controls, whose
    // numbers may still be in the set being walked.
    if (it == widgets_.end() || !it->second.widget)
        return;
    const ui::WindowState* state = ui::FindWindowState(window);
    if (state == nullptr) {
        destroy(window); // gone without a word (a reset of the model)
        return;
    }
    if (state->kind == ui::WindowKind::Dialog)
        showDialog(*state, it->second);
    else
        showControl(*state, it->second.widget);
}

void QtRenderer::showDialog(const ui::WindowState& state, Entry& entry) {
    QWidget* window = entry.widget;
    QString title = ToQt(state.text);
    if (window->windowTitle() != title)
        window->setWindowTitle(title);
    // The model counts from the corner of the usable screen area. With that corner at (0, 30), a
    // window at (100, 50) goes to (100, 80).
    QPoint at = screenOrigin + QPoint(state.rect.left, state.rect.top);
    // Compared with the last place asked for, not with where the window is now, so a window the
    // user has dragged isn't pulled back by an unrelated change.
    if (at != entry.placedAt) {
        window->move(at);
        entry.placedAt = at;
    }
    if (state.visible && window->isHidden()) {
        window->show();
        // A window just shown also comes to the front, through the check below.
        raise_.insert(state.handle.id);
    } else if (!state.visible && !window->isHidden()) {
        window->hide();
    }
    // The offscreen platform has no stacking to change.
    static const bool stacks = QGuiApplication::platformName() != QStringLiteral("offscreen");
    // The erase stands first so that the request is used up even when the window is invisible or
    // the platform can't stack.
    if (raise_.erase(state.handle.id) != 0 && state.visible && stacks) {
        window->raise();
        window->activateWindow();
    }
}

void QtRenderer::showControl(const ui::WindowState& state, QWidget* widget) {
    // Equal values mean a mismatch, as one says hidden and the other visible. isHidden() is asked
    // because isVisible() is also false for a control whose dialog isn't shown yet.
    if (widget->isHidden() == state.visible)
        widget->setVisible(state.visible);
    if (widget->isEnabled() != state.enabled)
        widget->setEnabled(state.enabled);
    switch (state.controlKind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::AutoCheckBox:
    case ControlKind::CheckBox: {
        auto* button = static_cast<QAbstractButton*>(widget);
        QString text = ToQt(state.text);
        if (button->text() != text)
            button->setText(text);
        if (auto* box = qobject_cast<QCheckBox*>(widget);
            box != nullptr && box->isChecked() != (state.check != 0))
            box->setChecked(state.check != 0);
        break;
    }
    case ControlKind::GroupBox:
        static_cast<QGroupBox*>(widget)->setTitle(ToQt(state.text));
        break;
    case ControlKind::ListBox:
        static_cast<ListBoxWidget*>(widget)->show(state);
        break;
    case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        QString text = ToQt(state.text);
        // Setting the same text again would move the cursor to the end while the user types in the
        // middle.
        if (edit->text() != text)
            edit->setText(text);
        break;
    }
    case ControlKind::HScrollBar:
        static_cast<ScrollBarWidget*>(widget)->show(state);
        break;
    case ControlKind::ComboBox:
        break;
    case ControlKind::Static:
    case ControlKind::BlackFrame:
        static_cast<StaticWidget*>(widget)->show(state);
        break;
    }
    // Comes last because a disabled widget can't take the focus. The reason given is not one that
    // eventFilter() reports to the model.
    if (GetFocus() == state.handle && !widget->hasFocus() && state.visible && state.enabled)
        widget->setFocus(Qt::OtherFocusReason);
}

// Shows and paints a single control without waiting for the frame; other changed windows stay in
// dirty_.
void QtRenderer::repaintNow(HWND control) {
    auto it = widgets_.find(control.id);
    if (it == widgets_.end() || !it->second.widget)
        return;
    dirty_.erase(control.id);
    showing_ = true;
    show(control);
    showing_ = false;
    // Looked up again, since show() removes the entry when the model no longer has the window.
    if (it = widgets_.find(control.id); it != widgets_.end() && it->second.widget)
        it->second.widget->repaint();
}

void QtRenderer::applyCursor() {
    // Qt stacks override cursors, so each one set must be restored exactly once; waitCursor_
    // remembers whether ours is on the stack.
    bool wanted = ui::RecordedEffects().cursor == IDC_WAIT;
    if (wanted && !waitCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor_ = true;
    } else if (!wanted && waitCursor_) {
        QApplication::restoreOverrideCursor();
        waitCursor_ = false;
    }
}

QWidget* QtRenderer::widgetOf(HWND window) const {
    auto it = widgets_.find(window.id);
    // Null both for a window without an entry and for a widget Qt has already deleted.
    return it == widgets_.end() ? nullptr : it->second.widget.data();
}

} // namespace detail

// ---- Public --------------------------------------------------------------------------------

void Install() {
    SpeakPolish();
    // A second call keeps the existing renderer and its widgets, but makes it current again and
    // rereads the screen.
    if (!instance())
        instance() = std::make_unique<detail::QtRenderer>();
    ui::SetRenderer(instance().get());
    // Dialogs are centred on the screen they appear on.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // The model's screen starts at (0, 0), so only the size goes to it; the corner is added
        // when a window is moved.
        instance()->screenOrigin = area.topLeft();
        ui::SetScreenSize(area.width(), area.height());
    }
}

void Uninstall() {
    ui::SetScreenSize(0, 0);
    // Another renderer installed meanwhile is left in place. Ours is detached before it is
    // deleted, so the model doesn't keep a pointer to it.
    if (ui::CurrentRenderer() == instance().get())
        ui::SetRenderer(nullptr);
    instance().reset();
}

void FlushFrame() {
    if (instance())
        instance()->flush();
}

int FramesShown() {
    return instance() ? instance()->frames() : 0;
}

QWidget* WidgetOf(HWND window) {
    return instance() ? instance()->widgetOf(window) : nullptr;
}

QFont DialogFont(const DialogTemplate& dialog) {
    QString family = QString::fromLatin1(dialog.fontName != nullptr ? dialog.fontName : "");
    // A template without a positive size gets 8 points.
    int size = dialog.fontSize > 0 ? dialog.fontSize : 8;
    if (!family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return QFont(family, size);
    // MS Sans Serif and its kin are not on this desktop: its own sans font stands in.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(size);
    return font;
}

QSize BaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded: width / 26 is twice the average, and adding 1
    // before halving rounds it. 338 pixels give 13, then 14 / 2 = 7 for an average of 6.5; 312
    // pixels give 12, then 13 / 2 = 6.
    return QSize((width / 26 + 1) / 2, metrics.height());
}

} // namespace nuv::qt
