// The in-memory renderer: it shows nothing, records what a screen would show and
// lets tests act as the user.
#include "platform/headless/headless.h"

#include <deque>
#include <map>
#include <set>

namespace nuv::headless {

namespace {

// A one-shot request made by whenDialogOpens. The template is held either by name or by number; an
// empty name means that the number counts. The name is a copy, so the caller's string may go away
// before the dialog opens.
struct OpenWatch {
    std::string name;
    uint16_t number = 0;
    std::function<void(HWND)> callback;
};

class HeadlessRenderer final : public ui::Renderer {
  public:
    // Nothing to keep in step: the reading functions below ask the model itself when they are
    // called.
    void changed(HWND, ui::Change) override {}

    // The hook runs before the answer is worked out and has no say in it. With no answer function
    // set the box is answered IDOK.
    int messageBox(const ui::MessageBoxRecord& box) override {
        if (hook)
            hook(box);
        return answer ? answer(box) : IDOK;
    }

    // With no chooser set this is a cancelled dialog: false, with chosenPath left as it came in.
    bool chooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) override {
        return chooser ? chooser(request, chosenPath) : false;
    }

    void repaintNow(HWND control) override { ++repaints[control.id]; }

    // Does one piece of work per call and answers whether it did any. A watch whose dialog exists
    // goes before the idle callbacks, so with one such watch and two callbacks three calls answer
    // true and the fourth false, provided they add nothing new.
    bool idle() override {
        if (runOpenWatch())
            return true;
        if (idleCallbacks.empty())
            return false;
        // Taken out of the queue before it runs: the callback may queue more, start a nested loop
        // that comes back here, or call reset(), which clears the queue.
        std::function<void()> callback = std::move(idleCallbacks.front());
        idleCallbacks.pop_front();
        callback();
        return true;
    }

    // Runs the first watch whose dialog exists.
    bool runOpenWatch() {
        // Tried in the order they were registered. A watch whose dialog is not there yet stays in
        // the list and does not hold up the ones after it.
        for (auto it = openWatches.begin(); it != openWatches.end(); ++it) {
            TemplateRef ref =
                it->name.empty() ? TemplateRef(it->number) : TemplateRef(it->name.c_str());
            HWND dialog = ui::FindDialog(ref);
            if (!dialog)
                continue;
            // Moved out and erased before the call. The callback may register another watch, which
            // can reallocate the vector and invalidate the iterator, and a modal run inside it
            // must not fire the same watch again.
            std::function<void(HWND)> callback = std::move(it->callback);
            openWatches.erase(it);
            callback(dialog);
            return true;
        }
        return false;
    }

    std::function<int(const ui::MessageBoxRecord&)> answer;
    std::function<void(const ui::MessageBoxRecord&)> hook;
    std::function<bool(const ChooseFileRequest&, std::string&)> chooser;
    // Number of repaintNow calls by window id; a control's first call creates its entry at 0 and
    // counts it to 1.
    std::map<uint32_t, int> repaints;
    std::deque<std::function<void()>> idleCallbacks;
    std::vector<OpenWatch> openWatches;
    std::set<uint32_t> coveredDialogs;
};

// One object, built on first use and alive until the program ends. Install hands out its address,
// so reset() empties it in place instead of replacing it.
HeadlessRenderer& renderer() {
    static HeadlessRenderer r;
    return r;
}

// Null when the model has no such control; the readers below turn that into an empty text, false,
// -1 or an empty list instead of failing.
const ui::WindowState* state(HWND dialog, int id) {
    return ui::FindWindowState(item(dialog, id));
}

} // namespace

void Install() {
    ui::SetRenderer(&renderer());
}

bool click(HWND dialog, int id) {
    return ui::UserClick(item(dialog, id));
}
bool select(HWND dialog, int listId, int row) {
    return ui::UserSelect(item(dialog, listId), row);
}
bool doubleClick(HWND dialog, int listId, int row) {
    return ui::UserDoubleClick(item(dialog, listId), row);
}

bool pressEscape(HWND dialog) {
    // The key is down for GetAsyncKeyState too, whichever window takes it.
    ui::UserPressAsyncEscape();
    // The result speaks for this delivery alone; the asynchronous press has been registered even
    // when it is false.
    return ui::UserEscape(dialog);
}

bool pressEnter(HWND dialog) {
    return ui::UserEnter(dialog);
}
bool closeBox(HWND dialog) {
    return ui::UserCloseBox(dialog);
}

bool pressShortcut(HWND dialog, char letter, uint8_t modifiers) {
    return ui::UserShortcut(dialog, letter, modifiers);
}

bool type(HWND dialog, int editId, const std::string& text) {
    return ui::UserType(item(dialog, editId), text);
}

// Refused unless the edit holds the focus at this moment, since a field without it has nothing to
// leave. Giving the focus to the dialog is what takes it from the edit.
bool leaveField(HWND dialog, int editId) {
    HWND edit = item(dialog, editId);
    if (!edit || GetFocus() != edit)
        return false;
    return ui::UserFocus(dialog);
}

bool scroll(HWND dialog, int scrollId, WPARAM code, int pos) {
    return ui::UserScroll(item(dialog, scrollId), code, pos);
}

// Marks the dialog by id and sends it nothing; covering it twice leaves one mark, which a single
// uncover removes.
void cover(HWND dialog) {
    if (IsWindow(dialog))
        renderer().coveredDialogs.insert(dialog.id);
}

void uncover(HWND dialog) {
    // Nothing was erased, so the dialog was not covered and gets no repaint; a second uncover in a
    // row ends here.
    if (renderer().coveredDialogs.erase(dialog.id) == 0)
        return;
    ui::UserUncover(dialog);
}

void pressAsyncEscape() {
    ui::UserPressAsyncEscape();
}

void whenDialogOpens(TemplateRef ref, std::function<void(HWND)> callback) {
    OpenWatch watch;
    watch.number = ref.number;
    // A null name is stored as the empty string, which runOpenWatch reads as a template given by
    // number.
    watch.name = ref.name != nullptr ? ref.name : "";
    watch.callback = std::move(callback);
    renderer().openWatches.push_back(std::move(watch));
}

void whenIdle(std::function<void()> callback) {
    renderer().idleCallbacks.push_back(std::move(callback));
}

HWND dialog(TemplateRef ref) {
    return ui::FindDialog(ref);
}
HWND item(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}

std::string text(HWND dialog, int id) {
    const ui::WindowState* s = state(dialog, id);
    return s != nullptr ? s->text : std::string();
}

std::string caption(HWND window) {
    const ui::WindowState* s = ui::FindWindowState(window);
    return s != nullptr ? s->text : std::string();
}

// False for a missing control too, so this alone does not tell a disabled control from an absent
// one.
bool enabled(HWND dialog, int id) {
    const ui::WindowState* s = state(dialog, id);
    return s != nullptr && s->enabled;
}

bool checked(HWND dialog, int id) {
    const ui::WindowState* s = state(dialog, id);
    return s != nullptr && s->check != 0;
}

bool visible(HWND window) {
    return IsWindowVisible(window) != 0;
}
bool covered(HWND dialog) {
    return renderer().coveredDialogs.count(dialog.id) > 0;
}
HWND focus() {
    return GetFocus();
}

int focusId() {
    HWND f = GetFocus();
    const ui::WindowState* s = ui::FindWindowState(f);
    return s != nullptr && s->kind == ui::WindowKind::Control ? s->id : -1;
}

std::vector<std::string> rows(HWND dialog, int listId) {
    const ui::WindowState* s = state(dialog, listId);
    return s != nullptr ? s->rows : std::vector<std::string>{};
}

int selection(HWND dialog, int listId) {
    const ui::WindowState* s = state(dialog, listId);
    return s != nullptr ? s->selection : -1;
}

ScrollState scrollState(HWND dialog, int scrollId) {
    const ui::WindowState* s = state(dialog, scrollId);
    if (s == nullptr)
        return {};
    return ScrollState{s->scrollMin, s->scrollMax, s->scrollPos};
}

const std::vector<ui::DrawItem>& drawing(HWND dialog, int id) {
    // The function returns a reference, so a missing control needs an empty list that outlives the
    // call. For a control that exists the reference is to the list in its state, not a copy.
    static const std::vector<ui::DrawItem> none;
    const ui::WindowState* s = state(dialog, id);
    return s != nullptr ? s->drawing : none;
}

RECT windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

RECT clientRect(HWND dialog, int id) {
    RECT r{};
    GetClientRect(item(dialog, id), &r);
    return r;
}

const std::vector<ui::MessageBoxRecord>& messageBoxes() {
    return ui::RecordedEffects().messageBoxes;
}
int beeps() {
    return ui::RecordedEffects().beeps;
}
UINT lastBeep() {
    return ui::RecordedEffects().lastBeep;
}
HCURSOR cursor() {
    return ui::RecordedEffects().cursor;
}
const std::vector<std::string>& commands() {
    return ui::RecordedEffects().commands;
}

int repaintNowCount(HWND control) {
    // Looked up with find, because operator[] would add an entry for a control that was merely
    // asked about.
    auto it = renderer().repaints.find(control.id);
    return it != renderer().repaints.end() ? it->second : 0;
}

// Replaces the earlier function; an empty one brings back the default answer.
void setMessageBoxAnswer(std::function<int(const ui::MessageBoxRecord&)> answer) {
    renderer().answer = std::move(answer);
}

void setMessageBoxHook(std::function<void(const ui::MessageBoxRecord&)> hook) {
    renderer().hook = std::move(hook);
}

void setFileChooser(std::function<bool(const ChooseFileRequest&, std::string&)> chooser) {
    renderer().chooser = std::move(chooser);
}

void reset() {
    ui::ResetForTests();
    // The renderer outlives each test, so its tables are emptied by hand. A watch left behind
    // would fire on the next test's dialog of the same template.
    HeadlessRenderer& r = renderer();
    r.answer = nullptr;
    r.hook = nullptr;
    r.chooser = nullptr;
    r.repaints.clear();
    r.idleCallbacks.clear();
    r.openWatches.clear();
    r.coveredDialogs.clear();
    Install();
}

} // namespace nuv::headless
