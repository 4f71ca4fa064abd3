#include "platform/win32/win32_renderer.h"

#include <deque>
#include <map>
#include <memory>
#include <set>

#include "platform/events/reactor.h"
#include "platform/fs/paths.h"
#include "platform/ui/model.h"
#include "platform/win32/native.h"

namespace nuv::win32 {

namespace {

// In microseconds: 16 ms, or about 62 frames a second.
constexpr uint64_t kFrameUs = 16000;

native::Box boxOf(const RECT& r) {
    return native::Box{r.left, r.top, r.right, r.bottom};
}

// Paints a control's display list as of the last frame.
void paintItems(const std::vector<ui::DrawItem>& items, native::Painter& painter) {
    // Items are painted in list order, so later ones cover earlier ones. The clip is set anew for
    // each item, so an unclipped item does not inherit the one before.
    for (const ui::DrawItem& item : items) {
        native::Box clip = boxOf(item.clip);
        painter.clip(item.clipped ? &clip : nullptr);
        switch (item.kind) {
        case ui::DrawKind::Text:
            painter.text(item.from.x, item.from.y, item.text, item.colour, item.bkColour,
                         item.bkMode == OPAQUE, item.align);
            break;
        case ui::DrawKind::Line:
            painter.line(item.from.x, item.from.y, item.to.x, item.to.y, item.colour,
                         item.penWidth);
            break;
        case ui::DrawKind::Fill:
            painter.fill(boxOf(item.rect), item.colour);
            break;
        case ui::DrawKind::TextRect:
            painter.textInBox(boxOf(item.rect), item.text, item.colour, item.bkColour,
                              item.bkMode == OPAQUE, item.format);
            break;
        }
    }
    painter.clip(nullptr);
}

class Win32Renderer final : public ui::Renderer {
  public:
    Win32Renderer();
    ~Win32Renderer() override;

    void changed(HWND window, ui::Change what) override;
    int messageBox(const ui::MessageBoxRecord& box) override;
    bool chooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) override;
    void repaintNow(HWND control) override;
    bool idle() override;
    bool pollInput(bool act) override;

    void flush();

  private:
    void act(std::function<void()> action);
    void runDeferred();
    void build(HWND dialog);
    void place(HWND dialog);
    void followScreen(HWND owner);
    void destroy(HWND window);
    void markDirty(HWND window);
    void show(HWND window);
    void showDialog(const ui::WindowState& state);
    void showControl(const ui::WindowState& state);
    void paint(native::Handle control, native::Painter& painter);
    const std::string* drawnText(uint32_t control) const;
    void armFrame();

    // Dialogs that have a native window; controls are not entered here.
    std::set<uint32_t> built_;
    // Windows waiting for the next frame. As a set it merges repeated changes to one window into a
    // single update.
    std::set<uint32_t> dirty_;
    // Dialogs to bring forward; showDialog removes the id as it uses it.
    std::set<uint32_t> raise_;
    std::set<uint32_t> redraw_; // display list changed since the last frame
    // Copies taken when a frame is shown, so a repaint between frames does not pick up a list the
    // program is still drawing.
    std::map<uint32_t, std::vector<ui::DrawItem>> shownDrawing_;
    std::deque<std::function<void()>> deferred_;
    // The focus last taken over from the model, so an unchanged one is not set again at every
    // frame.
    HWND shownFocus_{};
    // Above zero, user actions are queued. It is a count and not a flag because a box can open, or
    // a poll can happen, inside another.
    int collecting_ = 0;
    uint64_t lastFrameUs_ = 0;
    native::Box screen_; // the work area the model's screen stands for
    // -1 means that no frame is pending.
    events::TimerId frameTimer_ = -1;
};

std::unique_ptr<Win32Renderer>& instance() {
    static std::unique_ptr<Win32Renderer> renderer;
    return renderer;
}

Win32Renderer::Win32Renderer() {
    native::UserInput input;
    input.click = [this](native::Handle h) { act([h] { ui::UserClick(HWND{h}); }); };
    input.select = [this](native::Handle h, int row) {
        act([h, row] { ui::UserSelect(HWND{h}, row); });
    };
    input.doubleClick = [this](native::Handle h, int row) {
        act([h, row] { ui::UserDoubleClick(HWND{h}, row); });
    };
    input.escape = [this](native::Handle d) { act([d] { ui::UserEscape(HWND{d}); }); };
    // The system's close request (Alt+F4, the taskbar's Close) reaches a dialog
    // that shows no close box too: there it closes the dialog as ESC would.
    input.closeBox = [this](native::Handle d) {
        act([d] {
            if (!ui::UserCloseBox(HWND{d}))
                ui::UserEscape(HWND{d});
        });
    };
    input.type = [this](native::Handle h, std::string text) {
        act([h, t = std::move(text)] { ui::UserType(HWND{h}, t); });
    };
    input.focus = [this](native::Handle h) { act([h] { ui::UserFocus(HWND{h}); }); };
    input.scroll = [this](native::Handle h, unsigned code, int pos) {
        act([h, code, pos] { ui::UserScroll(HWND{h}, static_cast<WPARAM>(code), pos); });
    };
    input.shortcut = [this](native::Handle d, char letter, uint8_t modifiers) {
        const ui::WindowState* s = ui::FindWindowState(HWND{d});
        if (s == nullptr || s->dialogTemplate == nullptr ||
            FindShortcutCommand(*s->dialogTemplate, letter, modifiers) < 0)
            return false;
        act([d, letter, modifiers] { ui::UserShortcut(HWND{d}, letter, modifiers); });
        return true;
    };
    input.escapeKeyDown = [] { ui::UserPressAsyncEscape(); };
    input.replaced = [this](native::Handle d) {
        place(HWND{d});
        InvalidateRect(HWND{d}, nullptr, TRUE); // the program draws for the new sizes
    };
    native::Start(std::move(input), [this](native::Handle control, native::Painter& painter) {
        paint(control, painter);
    });
    events::WakeOnWindowMessages(true);
    followScreen(HWND{});
}

Win32Renderer::~Win32Renderer() {
    ui::SetScreenSize(0, 0);
    events::WakeOnWindowMessages(false);
    if (frameTimer_ >= 0)
        events::CancelTimer(frameTimer_);
    for (uint32_t id : built_)
        native::DestroyDialog(id);
}

// ---- The model's changes --------------------------------------------------------------

void Win32Renderer::changed(HWND window, ui::Change what) {
    // Creation, destruction and the cursor take effect at once; the rest waits for a frame. Order
    // and drawing changes also leave a note in their own set, because the dirty mark alone does
    // not tell the frame what changed.
    switch (what) {
    case ui::Change::Created:
        build(window);
        break;
    case ui::Change::Destroyed:
        destroy(window);
        break;
    case ui::Change::Cursor:
        native::SetWaitCursor(ui::RecordedEffects().cursor == IDC_WAIT);
        break;
    case ui::Change::Order:
        raise_.insert(window.id);
        markDirty(window);
        break;
    case ui::Change::Drawing:
        redraw_.insert(window.id);
        markDirty(window);
        break;
    default:
        markDirty(window);
        break;
    }
}

void Win32Renderer::markDirty(HWND window) {
    if (!window)
        return;
    dirty_.insert(window.id);
    armFrame();
}

// The next frame comes from the reactor's timer, at most once every frame time.
void Win32Renderer::armFrame() {
    if (frameTimer_ >= 0)
        return;
    uint64_t since = events::NowUs() - lastFrameUs_;
    int64_t delayMs = since >= kFrameUs ? 0 : static_cast<int64_t>((kFrameUs - since) / 1000 + 1);
    frameTimer_ = events::StartTimer(delayMs, [this] {
        frameTimer_ = -1;
        flush();
    });
}

void Win32Renderer::build(HWND dialog) {
    const ui::WindowState* state = ui::FindWindowState(dialog);
    if (state == nullptr || state->kind != ui::WindowKind::Dialog ||
        state->dialogTemplate == nullptr)
        return; // plain windows (the invisible main window, the notification window) show nothing
    std::vector<native::Handle> controls;
    for (HWND c : state->controls)
        controls.push_back(c.id);
    // Done before the new dialog enters built_, so its model position is not overwritten, and
    // before it is placed, so the placing is worked out on the owner's monitor.
    followScreen(state->parent);
    if (!native::BuildDialog(dialog.id, state->parent.id, *state->dialogTemplate, controls))
        return;
    // Only a dialog that was really built is entered, so a failed one is never updated or
    // destroyed natively.
    built_.insert(dialog.id);
    place(dialog);
    ui::PlaceBesideOwner(dialog);
    markDirty(dialog);
    for (HWND c : state->controls) {
        markDirty(c);
        // Makes the first frame copy whatever was drawn into the control before it had a native
        // window.
        redraw_.insert(c.id);
    }
}

// The model learns the real sizes, so GetClientRect answers what the screen shows.
void Win32Renderer::place(HWND dialog) {
    constexpr UINT kSizeOnly = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
    const ui::WindowState* state = ui::FindWindowState(dialog);
    if (state == nullptr)
        return;
    // A copy, so the loop does not depend on the model's list while SetWindowPos works on the
    // model.
    std::vector<HWND> controls = state->controls;
    for (HWND c : controls) {
        native::Box b = native::ControlBox(c.id);
        SetWindowPos(c, HWND{}, b.left, b.top, b.right - b.left, b.bottom - b.top, kSizeOnly);
    }
    native::Box outer = native::WindowBox(dialog.id);
    native::Box frame = native::FrameWidths(dialog.id);
    ui::SetDialogFrame(dialog, RECT{frame.left, frame.top, frame.right, frame.bottom});
    // Only the size is taken over: SWP_NOMOVE makes the zeros for the position count for nothing.
    SetWindowPos(dialog, HWND{}, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 kSizeOnly | SWP_NOMOVE);
}

// The model's screen is the work area of the monitor the owner is on (the
// primary one for the main dialog), its top left the model's 0, 0: centring a
// dialog and placing it beside another are the model's own sums on that monitor.
// The dialogs on the screen tell the model where they are now (the user may
// have moved them).
void Win32Renderer::followScreen(HWND owner) {
    // An owner without a native window counts as none, and 0 is passed instead.
    screen_ = native::WorkArea(built_.count(owner.id) != 0 ? owner.id : 0);
    ui::SetScreenSize(screen_.right - screen_.left, screen_.bottom - screen_.top);
    for (uint32_t id : built_) {
        native::Box at = native::WindowBox(id);
        // Turns screen coordinates into the model's: with a work area starting at 1920, a window
        // at 2000 is at 80. showDialog adds the same offset back.
        SetWindowPos(HWND{id}, HWND{}, at.left - screen_.left, at.top - screen_.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Win32Renderer::destroy(HWND window) {
    // A control, or a dialog that was never built, has no native window to destroy here; its
    // pending update and drawing copy are just forgotten. For a built dialog, leaving built_ first
    // also keeps the flush below from updating it on the screen.
    if (built_.erase(window.id) == 0) {
        dirty_.erase(window.id);
        shownDrawing_.erase(window.id);
        return;
    }
    // The owner, enabled again by now, takes the activation from the going dialog.
    flush();
    native::DestroyDialog(window.id);
    raise_.erase(window.id);
}

// ---- Bringing the model to the screen ----------------------------------------------------

void Win32Renderer::flush() {
    if (frameTimer_ >= 0) {
        events::CancelTimer(frameTimer_);
        frameTimer_ = -1;
    }
    std::set<uint32_t> windows;
    windows.swap(dirty_);
    std::set<uint32_t> dialogs;
    for (uint32_t id : windows) {
        show(HWND{id});
        if (const ui::WindowState* s = ui::FindWindowState(HWND{id}))
            dialogs.insert(s->kind == ui::WindowKind::Control ? s->parent.id : id);
    }
    // On the screen now, even when the loop dispatches nothing for a while (a
    // save that only looks at the queue between its blocks).
    for (uint32_t id : dialogs)
        if (built_.count(id) != 0)
            native::UpdateNow(id);
    // The focus after the controls: a control shown or enabled just now can take it.
    HWND focus = GetFocus();
    if (focus != shownFocus_) {
        shownFocus_ = focus;
        if (focus)
            native::FocusControl(focus.id);
    }
    lastFrameUs_ = events::NowUs();
}

void Win32Renderer::show(HWND window) {
    const ui::WindowState* state = ui::FindWindowState(window);
    // The window may have left the model between being marked and being shown.
    if (state == nullptr)
        return;
    if (state->kind == ui::WindowKind::Dialog)
        showDialog(*state);
    else if (state->kind == ui::WindowKind::Control)
        showControl(*state);
}

void Win32Renderer::showDialog(const ui::WindowState& state) {
    native::DialogLook look;
    look.handle = state.handle.id;
    look.caption = state.text;
    look.visible = state.visible;
    look.enabled = state.enabled;
    look.left = state.rect.left + screen_.left;
    look.top = state.rect.top + screen_.top;
    // Erase tells whether the id was there and uses up the request in one step, so a dialog is
    // raised once per order change.
    look.raise = raise_.erase(state.handle.id) != 0;
    native::ShowDialog(look);
}

void Win32Renderer::showControl(const ui::WindowState& state) {
    native::ControlLook look;
    look.handle = state.handle.id;
    look.kind = state.controlKind;
    look.text = state.text;
    look.visible = state.visible;
    look.enabled = state.enabled;
    look.checked = state.check != 0;
    look.rows = &state.rows;
    look.selection = state.selection;
    look.scrollMin = state.scrollMin;
    look.scrollMax = state.scrollMax;
    look.scrollPos = state.scrollPos;
    look.redraw = redraw_.erase(state.handle.id) != 0;
    // The list is copied only when it changed; otherwise the copy from the earlier frame stays
    // valid for painting.
    if (look.redraw)
        shownDrawing_[state.handle.id] = state.drawing;
    // A static without text of its own passes on the text drawn into it, flagged as drawn so that
    // it can be told from a real caption.
    if (state.controlKind == ControlKind::Static && state.text.empty()) {
        if (const std::string* drawn = drawnText(state.handle.id)) {
            look.text = *drawn;
            look.textDrawn = true;
        }
    }
    native::ShowControl(look);
}

// The last text the control's display list draws; nullptr when it draws none.
const std::string* Win32Renderer::drawnText(uint32_t control) const {
    auto it = shownDrawing_.find(control);
    if (it == shownDrawing_.end())
        return nullptr;
    // Walks from the back past lines, fills and empty texts. The pointer leads into the stored
    // list and holds only until that list is replaced or erased, so the caller copies the text at
    // once.
    for (auto item = it->second.rbegin(); item != it->second.rend(); ++item)
        if ((item->kind == ui::DrawKind::Text || item->kind == ui::DrawKind::TextRect) &&
            !item->text.empty())
            return &item->text;
    return nullptr;
}

void Win32Renderer::paint(native::Handle control, native::Painter& painter) {
    // A control that has had no list copied yet paints nothing here.
    auto it = shownDrawing_.find(control);
    if (it != shownDrawing_.end())
        paintItems(it->second, painter);
}

void Win32Renderer::repaintNow(HWND control) {
    // Shown right here, so the next frame need not repeat it. The show comes before the paint
    // because it refreshes the list that the paint reads.
    dirty_.erase(control.id);
    show(control);
    native::PaintNow(control.id);
}

// ---- The loop ------------------------------------------------------------------------

// A user action acts now, unless the user's input is only being looked at (the
// yield test, a message box's own loop) or another thread waits for the message
// that brought it: then at the loop's next turn.
void Win32Renderer::act(std::function<void()> action) {
    if (collecting_ > 0 || native::FromAnotherThread()) {
        deferred_.push_back(std::move(action));
        return;
    }
    action();
}

void Win32Renderer::runDeferred() {
    while (!deferred_.empty() && collecting_ == 0) {
        // Taken off the queue before it runs, since the action may come back into this loop or add
        // to the queue; otherwise it could run twice.
        std::function<void()> action = std::move(deferred_.front());
        deferred_.pop_front();
        action();
    }
}

bool Win32Renderer::idle() {
    // Makes sure a frame is on its way for windows still marked; with a timer already running this
    // changes nothing.
    if (!dirty_.empty())
        armFrame();
    if (deferred_.empty() || collecting_ > 0)
        return false;
    runDeferred();
    return true;
}

bool Win32Renderer::pollInput(bool act) {
    if (!act) {
        // Looking at the queue can bring in user input, which must be kept for later and not acted
        // on. Anything kept counts as waiting input in the answer.
        ++collecting_;
        bool waits = native::InputWaits();
        --collecting_;
        return waits || !deferred_.empty();
    }
    // Older actions run before new messages are dispatched, and those the dispatch queued run
    // after it. Inside a box both steps are skipped, so the result can be true with actions left
    // over.
    if (collecting_ == 0)
        runDeferred();
    native::DispatchQueue();
    if (collecting_ == 0)
        runDeferred();
    return !deferred_.empty();
}

// ---- Boxes ------------------------------------------------------------------------------

int Win32Renderer::messageBox(const ui::MessageBoxRecord& box) {
    // Brings the screen up to date before the box blocks the program.
    flush();
    ++collecting_; // the box's own loop runs none of the program's messages
    int answer = native::ShowMessageBox(box.owner.id, box.text, box.caption, box.type);
    --collecting_;
    // An answer of 0 is no button, so the program gets IDOK in its place.
    return answer == 0 ? IDOK : answer;
}

bool Win32Renderer::chooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) {
    flush();
    native::OpenRequest open;
    open.owner = request.owner.id;
    open.title = request.title;
    open.filterName = request.filterName;
    open.filterPattern = request.filterPattern;
    open.defaultExtension = request.defaultExtension;
    open.initialPath = request.initialPath;
    open.initialDirectory = DataDirectory(); // the Open dialog starts among the data files
    // As with a message box, input arriving while the dialog is open is queued until it closes.
    ++collecting_;
    bool chosen = native::ChooseFile(open, chosenPath);
    --collecting_;
    return chosen;
}

} // namespace

void Install() {
    // A second call keeps the existing renderer, with its windows, and only registers it again.
    if (!instance())
        instance() = std::make_unique<Win32Renderer>();
    ui::SetRenderer(instance().get());
}

void Uninstall() {
    // Unregistered before it is destroyed, so the model is not left with a dangling pointer. A
    // different renderer set since then stays in place.
    if (ui::CurrentRenderer() == instance().get())
        ui::SetRenderer(nullptr);
    instance().reset();
}

void FlushFrame() {
    // Does nothing before Install or after Uninstall.
    if (instance())
        instance()->flush();
}

} // namespace nuv::win32
