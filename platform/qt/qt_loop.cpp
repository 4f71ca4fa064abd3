// The Qt renderer's loop: the user's keys and clicks as the dialog manager's actions, Qt's loop as
// the wait, and the boxes run modal.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "platform/events/reactor.h"
#include "platform/qt/boxes.h"
#include "platform/qt/renderer_detail.h"

namespace nuv::qt::detail {

// Sees an event before its widget does. Returning true means the key has become an action and Qt
// must not handle it as well; events of objects without a model window pass through.
bool InputFilter::eventFilter(QObject* watched, QEvent* event) {
    HWND window = HandleOf(watched);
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
            // During pollKeysOnly() this action is queued and then cut off again, so only the
            // asynchronous press remains.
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
            // Qt numbers its letter keys in a row: Key_C is 2 above Key_A, which gives 'C'. The
            // letter is upper case with or without Shift, which travels in modifiers.
            char letter = static_cast<char>('A' + (key->key() - Qt::Key_A));
            if (state->kind == ui::WindowKind::Dialog || state->kind == ui::WindowKind::Control) {
                const ui::WindowState* d = ui::FindWindowState(dialog);
                // The command is looked up before the key is taken, so a Ctrl+letter the template
                // doesn't use still reaches the widget, such as Ctrl+C in an edit field.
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
    // Focus set while showing_ is true came from the model and must not be sent back to it.
    // Reasons outside this list, such as the window becoming active, are not the user choosing a
    // control.
    if (event->type() == QEvent::FocusIn && !renderer_.showing() &&
        state->kind == ui::WindowKind::Control) {
        Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            renderer_.act([window] { ui::UserFocus(window); });
    }
    return false;
}

// Runs the action at once, or queues it while collecting_ is above zero.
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
        // The action leaves the queue before it runs, so a nested call can't run it twice, and
        // actions it adds are picked up by the same loop in order.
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

// With act set, collected actions are run; otherwise they stay queued and the result tells whether
// some are waiting.
bool QtRenderer::pollInput(bool act) {
    if (act && collecting_ == 0)
        runDeferred();
    uint64_t now = events::NowUs();
    if (!dispatching_ && now - lastPollUs_ >= kInputPollUs) {
        lastPollUs_ = now;
        // loopTurns_ keeps act() from starting the dispatch timer, collecting_ makes it queue.
        // Both are counters because calls can nest.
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
    // New actions join at the back and pollInput(false) runs none: with 2 queued before and 3
    // collected, cutting 5 back to 2 leaves the old ones.
    deferred_.resize(kept);
}

// Zero returns at once without entering Qt; a negative timeout has no limit and ends only through
// wake().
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
    lastPollUs_ = events::NowUs(); // Qt has just collected everything
    return true;
}

void QtRenderer::wake() {
    // Nested waits all quit, so the outer ones return too once the inner ones have unwound.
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
    // Checked again because a loop of ours may have started since the timer was set.
    if (collecting_ > 0 || loopTurns_ > 0 || !waits_.empty() || dispatching_)
        return;
    dispatching_ = true;
    DispatchPending();
    dispatching_ = false;
}

void QtRenderer::reactorReady() {
    events::RunOnce(0);
    wake();
    scheduleDispatch();
}

int QtRenderer::messageBox(const ui::MessageBoxRecord& record) {
    // Brings the dialogs behind the box up to date before it blocks them.
    flush();
    QWidget* parent = ownerWidget(record.owner);
    if (parent == nullptr)
        parent = ownerWidget(ui::TopWindow());
    // The box's own loop collects input but runs none of the program's messages.
    ++collecting_;
    int answer = RunMessageBox(record, parent);
    --collecting_;
    return answer;
}

void QtRenderer::endMessageBoxes() {
    EndOpenMessageBoxes();
}

// Input is queued as for a message box, but there is no fallback to the top window as parent. A
// cancelled dialog leaves chosenPath as it was.
bool QtRenderer::chooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) {
    flush();
    ++collecting_;
    bool chosen = RunOpenFileDialog(request, ownerWidget(request.owner), chosenPath);
    --collecting_;
    return chosen;
}

} // namespace nuv::qt::detail
