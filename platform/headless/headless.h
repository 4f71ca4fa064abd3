// The in-memory renderer of platform/ui: every dialog runs without a display.
// Tests and `kv318com receive` act as the user through it and read every
// control's state, drawing and the effects shown.
//
// Actions are delivered at once (the dialog procedure runs inside the call) and
// only to enabled, visible controls of enabled dialogs; they answer false when
// nothing was delivered. What the procedure posts stays queued until the test
// dispatches it (DispatchPending, PumpUntil) or a modal run does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/model.h"
#include "platform/ui/ui.h"

namespace nuv::headless {

// Installs the headless renderer as the current one (idempotent).
void Install();

// ---- Actions ---------------------------------------------------------------------
bool click(HWND dialog, int id);
bool select(HWND dialog, int listId, int row);
bool doubleClick(HWND dialog, int listId, int row);
bool pressEscape(HWND dialog);
bool pressEnter(HWND dialog);
bool closeBox(HWND dialog);
bool pressShortcut(HWND dialog, char letter, uint8_t modifiers); // KEY_CTRL | KEY_SHIFT ...
bool type(HWND dialog, int editId, const std::string& text);
bool leaveField(HWND dialog, int editId); // EN_KILLFOCUS; the focus moves to the dialog
bool scroll(HWND dialog, int scrollId, WPARAM code, int pos);
void cover(HWND dialog);
void uncover(HWND dialog); // clears every control's display list, WM_PAINT
void pressAsyncEscape();   // GetAsyncKeyState(VK_ESCAPE) sees it

// ---- Acting while a modal run or a PumpUntil waits ---------------------------------
// Runs callback(dialog) once, the first time the loop is idle while a dialog of that
// template exists (after its WM_INITDIALOG and its first paint).
void whenDialogOpens(TemplateRef ref, std::function<void(HWND dialog)> callback);
// Runs callback once when the loop would otherwise wait. Callbacks run in order,
// one per idle turn.
void whenIdle(std::function<void()> callback);

// ---- Reading --------------------------------------------------------------------
HWND dialog(TemplateRef ref); // the newest live dialog of that template
HWND item(HWND dialog, int id);
std::string text(HWND dialog, int id);
std::string caption(HWND window);
bool enabled(HWND dialog, int id);
bool checked(HWND dialog, int id);
bool visible(HWND window);
bool covered(HWND dialog);
HWND focus();
int focusId(); // control id of the focus, -1 when the focus is no control
std::vector<std::string> rows(HWND dialog, int listId);
int selection(HWND dialog, int listId);
struct ScrollState {
    int min = 0, max = 0, pos = 0;
};
ScrollState scrollState(HWND dialog, int scrollId);
const std::vector<ui::DrawItem>& drawing(HWND dialog, int id);
RECT windowRect(HWND window);
RECT clientRect(HWND dialog, int id);

const std::vector<ui::MessageBoxRecord>& messageBoxes();
int beeps();
UINT lastBeep();
HCURSOR cursor();
const std::vector<std::string>& commands(); // WinExec
int repaintNowCount(HWND control);

// ---- Answers the user gives ---------------------------------------------------------
// Called for each message box (after recording it); the default answers IDOK.
void setMessageBoxAnswer(std::function<int(const ui::MessageBoxRecord&)> answer);
// The front end prints `error: TEXT` here.
void setMessageBoxHook(std::function<void(const ui::MessageBoxRecord&)> hook);
// The file chooser; the default cancels.
void setFileChooser(std::function<bool(const ChooseFileRequest&, std::string&)> chooser);

// Destroys every window, clears the queue, records, callbacks and answers;
// installs the renderer again (tests).
void reset();

} // namespace nuv::headless
