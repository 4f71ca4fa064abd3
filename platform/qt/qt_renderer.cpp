#include "platform/qt/qt_renderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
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
#include "platform/fs/paths.h"
#include "platform/qt/text.h"
#include "platform/qt/widgets.h"

namespace nuv::qt {

namespace {

constexpr int kFrameMs = 16;
// How often the loop's turns and the yield test let Qt collect input while
// messages keep coming: often enough for a click to act within a frame or two.
constexpr uint64_t kInputPollUs = 8000;
constexpr const char kHandleProperty[] = "nuvHandle";

HWND handleOf(const QObject* object) {
    QVariant v = object->property(kHandleProperty);
    return v.isValid() ? HWND{v.toUInt()} : HWND{};
}

// MulDiv of the dialog manager: rounded, halves away from zero.
int mulDiv(int value, int numerator, int denominator) {
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

QRect pixelsOf(const ControlTemplate& t, QSize base) {
    int left = mulDiv(t.x, base.width(), 4);
    int top = mulDiv(t.y, base.height(), 8);
    int right = mulDiv(t.x + t.cx, base.width(), 4);
    int bottom = mulDiv(t.y + t.cy, base.height(), 8);
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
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

std::unique_ptr<QtRenderer>& instance() {
    static std::unique_ptr<QtRenderer> renderer;
    return renderer;
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event) {
    HWND window = handleOf(watched);
    const ui::WindowState* state = ui::FindWindowState(window);
    if (state == nullptr)
        return false;
    HWND dialog = state->kind == ui::WindowKind::Control ? state->parent : window;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // The key is down for GetAsyncKeyState while a loop asks for it; a
            // press from before the loop started is no press for it.
            if (renderer_.keysOnly())
                ui::UserPressAsyncEscape();
            renderer_.act([dialog] { ui::UserEscape(dialog); });
            return true;
        }
        if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z &&
            (key->modifiers() & Qt::ControlModifier) != 0) {
            uint8_t modifiers = KEY_CTRL;
            if ((key->modifiers() & Qt::ShiftModifier) != 0)
                modifiers |= KEY_SHIFT;
            if ((key->modifiers() & Qt::AltModifier) != 0)
                modifiers |= KEY_ALT;
            char letter = static_cast<char>('A' + (key->key() - Qt::Key_A));
            if (state->kind == ui::WindowKind::Dialog || state->kind == ui::WindowKind::Control) {
                const ui::WindowState* d = ui::FindWindowState(dialog);
                if (d != nullptr && d->dialogTemplate != nullptr &&
                    FindShortcutCommand(*d->dialogTemplate, letter, modifiers) >= 0) {
                    renderer_.act([dialog, letter, modifiers] {
                        ui::UserShortcut(dialog, letter, modifiers);
                    });
                    return true;
                }
            }
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A focused push button takes Enter itself, as in the dialog manager.
            if (qobject_cast<QPushButton*>(watched) != nullptr)
                renderer_.act([window] { ui::UserClick(window); });
            else if (qobject_cast<QLineEdit*>(watched) != nullptr)
                renderer_.act([window] { ui::UserEnterInField(window); });
            else
                renderer_.act([dialog] { ui::UserEnter(dialog); });
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::FocusIn && !renderer_.showing() &&
        state->kind == ui::WindowKind::Control) {
        Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            renderer_.act([window] { ui::UserFocus(window); });
    }
    return false;
}

QtRenderer::QtRenderer() {
    frameTimer_.setSingleShot(true);
    QObject::connect(&frameTimer_, &QTimer::timeout, [this] { flush(); });
    dispatchTimer_.setSingleShot(true);
    QObject::connect(&dispatchTimer_, &QTimer::timeout, [this] { dispatchFromQt(); });
    notifier_ = std::make_unique<QSocketNotifier>(events::pollFd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { reactorReady(); });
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
    notifier_.reset();
    for (auto& [id, entry] : widgets_)
        if (entry.widget && entry.widget->isWindow())
            delete entry.widget.data();
    widgets_.clear();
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
    if (!frameTimer_.isActive())
        frameTimer_.start(kFrameMs);
}

QWidget* QtRenderer::ownerWidget(HWND owner) const {
    QWidget* w = widgetOf(owner);
    return w != nullptr && w->isWindow() ? w : nullptr;
}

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
    window->setFixedSize(mulDiv(t.cx, base.width(), 4), mulDiv(t.cy, base.height(), 8));
    if (state->modal && window->parentWidget() != nullptr)
        window->setWindowModality(Qt::WindowModal);
    widgets_[dialog.id] = Entry{window, HWND{}, {}};
    for (HWND control : state->controls) {
        const ui::WindowState* c = ui::FindWindowState(control);
        if (c == nullptr || c->controlTemplate == nullptr)
            continue;
        QWidget* widget = buildControl(*c, window);
        widget->setGeometry(pixelsOf(*c->controlTemplate, base));
        if (c->controlKind == ControlKind::ListBox)
            static_cast<ListBoxWidget*>(widget)->fitWholeRows();
        widget->setProperty(kHandleProperty, control.id);
        widget->installEventFilter(&filter_);
        if (c->controlKind == ControlKind::GroupBox)
            widget->lower(); // a frame behind the controls it surrounds
        widgets_[control.id] = Entry{widget, dialog, {}};
    }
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
    int frameWidth = (outer.right - outer.left) - client.right;
    int frameHeight = (outer.bottom - outer.top) - client.bottom;
    SetWindowPos(dialog.handle, HWND{}, 0, 0, window->width() + frameWidth,
                 window->height() + frameHeight, kSizeOnly | SWP_NOMOVE);
}

QWidget* QtRenderer::buildControl(const ui::WindowState& c, QWidget* parent) {
    HWND h = c.handle;
    Qt::FocusPolicy focus = (c.style & CTL_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus;
    switch (c.controlKind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(ToQt(c.text), parent);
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
        widget->hide();
        // Later: the widget may be the one whose click is being handled right now.
        widget->deleteLater();
    }
}

// ---- Bringing the model to the screen ------------------------------------------------

void QtRenderer::flush() {
    frameTimer_.stop();
    std::set<uint32_t> windows;
    windows.swap(dirty_);
    showing_ = true;
    for (uint32_t id : windows)
        show(HWND{id});
    showing_ = false;
    ++frames_;
}

void QtRenderer::show(HWND window) {
    auto it = widgets_.find(window.id);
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
    QPoint at = screenOrigin + QPoint(state.rect.left, state.rect.top);
    if (at != entry.placedAt) {
        window->move(at);
        entry.placedAt = at;
    }
    if (state.visible && window->isHidden()) {
        window->show();
        raise_.insert(state.handle.id);
    } else if (!state.visible && !window->isHidden()) {
        window->hide();
    }
    // The offscreen platform has no stacking to change.
    static const bool stacks = QGuiApplication::platformName() != QStringLiteral("offscreen");
    if (raise_.erase(state.handle.id) != 0 && state.visible && stacks) {
        window->raise();
        window->activateWindow();
    }
}

void QtRenderer::showControl(const ui::WindowState& state, QWidget* widget) {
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
    if (GetFocus() == state.handle && !widget->hasFocus() && state.visible && state.enabled)
        widget->setFocus(Qt::OtherFocusReason);
}

void QtRenderer::repaintNow(HWND control) {
    auto it = widgets_.find(control.id);
    if (it == widgets_.end() || !it->second.widget)
        return;
    dirty_.erase(control.id);
    showing_ = true;
    show(control);
    showing_ = false;
    if (it = widgets_.find(control.id); it != widgets_.end() && it->second.widget)
        it->second.widget->repaint();
}

void QtRenderer::applyCursor() {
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
    return it == widgets_.end() ? nullptr : it->second.widget.data();
}

// ---- The loop ---------------------------------------------------------------------------

void QtRenderer::act(std::function<void()> action) {
    if (collecting_ > 0) {
        deferred_.push_back(std::move(action));
        return;
    }
    action();
    wake();
    scheduleDispatch();
}

void QtRenderer::runDeferred() {
    while (!deferred_.empty()) {
        std::function<void()> action = std::move(deferred_.front());
        deferred_.pop_front();
        action();
    }
}

bool QtRenderer::idle() {
    if (deferred_.empty() || collecting_ > 0)
        return false;
    runDeferred();
    return true;
}

bool QtRenderer::pollInput(bool act) {
    if (act && collecting_ == 0)
        runDeferred();
    uint64_t now = events::nowUs();
    if (!dispatching_ && now - lastPollUs_ >= kInputPollUs) {
        lastPollUs_ = now;
        if (act)
            ++loopTurns_;
        else
            ++collecting_;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (act)
            --loopTurns_;
        else
            --collecting_;
        if (act && collecting_ == 0)
            runDeferred();
    }
    return !deferred_.empty();
}

void QtRenderer::pollKeysOnly() {
    size_t kept = deferred_.size();
    keysOnly_ = true;
    pollInput(false);
    keysOnly_ = false;
    deferred_.resize(kept);
}

bool QtRenderer::wait(int timeoutMs) {
    if (timeoutMs == 0)
        return false;
    QEventLoop loop;
    QTimer timeout;
    if (timeoutMs > 0) {
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(timeoutMs);
    }
    waits_.push_back(&loop);
    loop.exec();
    waits_.pop_back();
    lastPollUs_ = events::nowUs(); // Qt has just collected everything
    return true;
}

void QtRenderer::wake() {
    for (QEventLoop* loop : waits_)
        loop->quit();
}

// With no loop of ours running (a test acting through Qt alone), Qt's loop
// dispatches what the actions and the reactor posted.
void QtRenderer::scheduleDispatch() {
    if (collecting_ > 0 || loopTurns_ > 0 || !waits_.empty() || dispatching_)
        return;
    if (!dispatchTimer_.isActive())
        dispatchTimer_.start(0);
}

void QtRenderer::dispatchFromQt() {
    if (collecting_ > 0 || loopTurns_ > 0 || !waits_.empty() || dispatching_)
        return;
    dispatching_ = true;
    DispatchPending();
    dispatching_ = false;
}

void QtRenderer::reactorReady() {
    events::runOnce(0);
    wake();
    scheduleDispatch();
}

// ---- Boxes ------------------------------------------------------------------------------

QMessageBox::Icon iconOf(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int answerOf(int button) {
    switch (button) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

int QtRenderer::messageBox(const ui::MessageBoxRecord& record) {
    flush();
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((record.type & 0x0F) == MB_OKCANCEL)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if ((record.type & 0x0F) == MB_YESNO)
        buttons = QMessageBox::Yes | QMessageBox::No;
    QWidget* parent = ownerWidget(record.owner);
    if (parent == nullptr)
        parent = ownerWidget(ui::TopWindow());
    // The box's own loop collects input but runs none of the program's messages.
    ++collecting_;
    QPointer<QMessageBox> box = new QMessageBox(iconOf(record.type), ToQt(record.caption),
                                                ToQt(record.text), buttons, parent);
    int button = box->exec();
    delete box.data();
    --collecting_;
    return answerOf(button);
}

QString filterOf(const ChooseFileRequest& request) {
    QString name = ToQt(request.filterName);
    if (name.contains(u'('))
        return name;
    return name + QStringLiteral(" (") + ToQt(request.filterPattern) + u')';
}

// A name typed without regard to case: the entry of its directory that matches
// it, else the one that matches it without the extension the dialog added; as
// typed when none does.
QString resolveTyped(const QString& typed, const QString& defaultExtension) {
    QFileInfo info(typed);
    if (info.exists())
        return typed;
    QDir dir = info.absoluteDir();
    QStringList names = {info.fileName()};
    // The dialog has added the default extension to a name typed without one.
    QString ending = u'.' + defaultExtension;
    if (!defaultExtension.isEmpty() && info.fileName().endsWith(ending))
        names.append(info.fileName().chopped(ending.size()));
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        for (const QString& entry : entries) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return dir.filePath(entry);
        }
    }
    return typed;
}

// The dialog's own words in the program's language.
void setPolishLabels(QFileDialog& dialog) {
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Szukaj w:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nazwa pliku:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Pliki typu:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Otw\u00F3rz"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Anuluj"));
}

// Paths are the host's own bytes both ways, as platform/fs passes host paths
// through. The dialog starts in the data directory, lists the pattern in any
// case and takes a typed name as the program's files are found: without regard
// to case, with the default extension added.
bool QtRenderer::chooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) {
    flush();
    QWidget* parent = ownerWidget(request.owner);
    ++collecting_;
    QPointer<QFileDialog> dialog = new QFileDialog(parent, ToQt(request.title));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setFilter((dialog->filter() | QDir::System) & ~QDir::CaseSensitive);
    dialog->setNameFilter(filterOf(request));
    dialog->setDefaultSuffix(ToQt(request.defaultExtension));
    setPolishLabels(*dialog);
    if (!request.initialPath.empty()) {
        QFileInfo initial(QFile::decodeName(request.initialPath.c_str()));
        dialog->setDirectory(initial.absolutePath());
        dialog->selectFile(initial.fileName());
    } else {
        dialog->setDirectory(QFile::decodeName(DataDirectory().c_str()));
    }
    bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    if (chosen) {
        QString path =
            resolveTyped(dialog->selectedFiles().first(), ToQt(request.defaultExtension));
        chosenPath = QFile::encodeName(path).toStdString();
    }
    delete dialog.data();
    --collecting_;
    return chosen;
}

} // namespace

// ---- Public --------------------------------------------------------------------------------

void Install() {
    if (!instance())
        instance() = std::make_unique<QtRenderer>();
    ui::SetRenderer(instance().get());
    // Dialogs are centred on the screen they appear on.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        instance()->screenOrigin = area.topLeft();
        ui::SetScreenSize(area.width(), area.height());
    }
}

void Uninstall() {
    ui::SetScreenSize(0, 0);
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
    return QSize((width / 26 + 1) / 2, metrics.height());
}

} // namespace nuv::qt
