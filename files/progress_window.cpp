/*
 * Drives a dialog that shows how far a long operation has come. The caller owns a ProgressRecord,
 * opens a window on it, steps it once per unit of work and closes it; between steps the bar and
 * the marks live as text in the dialog's controls and are read back to be changed. The functions
 * without a record work on one shared record that opens in busy mode, where the cancel button is
 * disabled. The procedure, the saved cursor and the clock counters are shared too, so the code is
 * laid out for one open window at a time.
 */
#include "files/progress_window.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/text.h"
#include "platform/events/reactor.h"
#include "platform/ui/ui.h"
#include "records/dialog_routines.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

ProgressRecord programRecord{};
// In busy mode two looks into the message queue are at least this far apart: 10000 us, or 10 ms.
constexpr uint64_t kLookIntervalUs = 10000;
uint64_t lastLookUs = 0;
constexpr int kStepsPerClockLook = 16;
int stepsSinceClock = 0;
uint32_t programSteps = 0;
std::function<void()> stepHook;
char programCaption[kTextSize];

// The window procedure takes its record from the window most recently created.
ProgressRecord* currentRecord = nullptr;
HCURSOR cursorBefore{};

// The veto wins: with busyMode 1 and busyVeto 1 the cancel button stays enabled and each step
// looks into the queue.
bool inBusyMode(const ProgressRecord& record) {
    return record.busyMode == 1 && record.busyVeto == 0;
}

std::string repeated(const char* piece, int count) {
    std::string bar;
    for (int i = 0; i < count; ++i)
        bar += piece;
    return bar;
}

// Runs inside CreateDialogParam, before record.window is assigned, so it has to use the window
// parameter.
void initialise(HWND window, ProgressRecord& record) {
    currentRecord = &record;
    record.cancelled = 0;
    if (record.caption != nullptr && !IsBlank(record.caption))
        SetWindowText(window, record.caption);
    SetDlgItemText(window, kIdProgressMessage, record.message);
    // The bar starts full and loses one piece every stepsPerPiece steps. A total of 250 gives 90
    // pieces and 250 / 90 = 2 steps each, so the bar is empty after 180 steps and stays empty for
    // the other 70. A total of 40 gives 40 pieces of one step.
    if (record.total > 0) {
        record.pieces =
            static_cast<int16_t>(record.total <= kMaxBarPieces ? record.total : kMaxBarPieces);
        record.stepsPerPiece = static_cast<int16_t>(record.total / record.pieces);
    } else {
        // Without a total the bar starts empty and grows; a rate of 1 or more already in the
        // record is kept.
        if (record.stepsPerPiece < 1)
            record.stepsPerPiece = 1;
        record.pieces = 0;
    }
    record.stepCounter = 0;
    record.pieceLength = static_cast<int16_t>(std::strlen(record.barPiece));
    SetDlgItemText(window, kIdProgressBar, repeated(record.barPiece, record.pieces).c_str());
    if (record.total != 0) {
        SetDlgItemText(window, kIdProgressMarkLeft, record.markOn);
        SetDlgItemText(window, kIdProgressMarkRight, record.markOff);
    }
    if (inBusyMode(record)) {
        EnableControl(window, kIdProgressCancel, 0);
        cursorBefore = SetCursor(LoadCursor(IDC_WAIT));
    }
    CenterWindow(window, GetParent(window));
    SetFocus(GetDlgItem(window, kIdProgressCancel));
}

// Reached by the button and by CloseProgressRecord alike, so cancelled is 1 after an ordinary
// close too. The cursor goes back only in busy mode, the one case in which initialise stored it.
void cancel(HWND window) {
    ProgressRecord* record = currentRecord;
    if (record != nullptr)
        record->cancelled = 1;
    DestroyWindow(window);
    if (record != nullptr && inBusyMode(*record))
        SetCursor(cursorBefore);
}

BOOL progressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        initialise(window, *reinterpret_cast<ProgressRecord*>(lParam));
        // FALSE tells the dialog manager to leave the focus where initialise has put it.
        return FALSE;
    }
    if (message == WM_COMMAND && wParam == kIdProgressCancel) {
        cancel(window);
        return TRUE;
    }
    return FALSE;
}

// The marks of the window they were last looked up in: a step swaps them
// thousands of times in one save, and the controls stay while the window does
// (a handle is never given to another window).
struct MarkControls {
    HWND window{};
    HWND left{};
    HWND right{};
};
MarkControls marks;

// The two marks change places.
void swapMarks(HWND window) {
    if (marks.window != window) {
        marks = {window, GetDlgItem(window, kIdProgressMarkLeft),
                 GetDlgItem(window, kIdProgressMarkRight)};
    }
    HWND left = marks.left;
    HWND right = marks.right;
    char leftText[kBarTextSize];
    char rightText[kBarTextSize];
    // Both texts are read before either is written, or one mark would be lost.
    int leftLength = GetWindowText(left, leftText, kBarTextSize);
    int rightLength = GetWindowText(right, rightText, kBarTextSize);
    SetWindowTextOfLength(left, rightText, static_cast<size_t>(rightLength));
    SetWindowTextOfLength(right, leftText, static_cast<size_t>(leftLength));
}

// The cancel command waits in the queue when "Rezygnacja" was pressed. A look
// into the queue also lets the renderer bring the window to the screen and every
// event source run once, which costs a system call: while the button cannot be
// pressed (busy mode) a step looks only once a frame, so the window still shows
// the save going on.
bool cancelWaiting(const ProgressRecord& record) {
    if (inBusyMode(record)) {
        // Steps come microseconds apart: the clock is read every few of them.
        if (++stepsSinceClock < kStepsPerClockLook)
            return false;
        stepsSinceClock = 0;
        uint64_t now = events::NowUs();
        if (now - lastLookUs < kLookIntervalUs)
            return false;
        lastLookUs = now;
    }
    // PM_NOREMOVE leaves the command in the queue for the message loop to deliver. wParam is read
    // only when a message was found, as message is not filled in otherwise.
    MSG message;
    return PeekMessage(&message, record.window, WM_COMMAND, WM_COMMAND, PM_NOREMOVE | PM_NOYIELD) &&
           message.wParam == kIdProgressCancel;
}

// The control's own text is the bar's only state. With a total, one piece comes off, and the size
// test keeps the subtraction from wrapping below zero. Without one, a piece is added; when that
// makes 91 pieces the bar starts again from a single one.
void changeBar(ProgressRecord& record) {
    char bar[kBarTextSize];
    GetDlgItemText(record.window, kIdProgressBar, bar, kBarTextSize);
    std::string text = bar;
    size_t piece = static_cast<size_t>(record.pieceLength);
    if (record.total != 0) {
        if (text.size() >= piece)
            text.resize(text.size() - piece);
    } else if (text.size() < kBarTextSize - piece) {
        text += record.barPiece;
    }
    if (piece > 0 && text.size() / piece > kMaxBarPieces)
        text = record.barPiece;
    SetDlgItemText(record.window, kIdProgressBar, text.c_str());
}

} // namespace

int16_t OpenProgressRecord(ProgressRecord& record, HWND parent, const char* caption,
                           const char* message) {
    if (IsWindow(record.window))
        return 0;
    // The parent is painted first, since the caller may be busy for a while afterwards.
    UpdateWindow(parent);
    // Only the pointers are kept, and initialise reads them during the creation below, so they
    // must be set before it.
    record.caption = caption;
    record.message = message;
    record.window = CreateDialogParam(TemplateRef(kProgressDialogName), parent, progressProc,
                                      reinterpret_cast<LPARAM>(&record));
    return 1;
}

int16_t StepProgressRecord(ProgressRecord& record) {
    if (!IsWindow(record.window))
        return 0;
    if (record.total == 0) {
        SetDlgItemText(record.window, kIdProgressMarkLeft, record.markOn);
        SetDlgItemText(record.window, kIdProgressMarkRight, record.markOff);
    }
    swapMarks(record.window);
    if (cancelWaiting(record)) {
        WaitMessage();
        return 0;
    }
    // With stepsPerPiece 2 the first step ends here and the second changes the bar.
    if (++record.stepCounter < record.stepsPerPiece)
        return 1;
    record.stepCounter = 0;
    changeBar(record);
    return 1;
}

int16_t CloseProgressRecord(ProgressRecord& record) {
    if (!record.window)
        return 0;
    // Closing takes the same path as the button, so the window and the cursor are put back in one
    // place, cancel().
    SendMessage(record.window, WM_COMMAND, kIdProgressCancel, LPARAM{0});
    record.window = kNoWindow;
    return 1;
}

void OpenProgress(const char* message, uint32_t total) {
    ProgressRecord& record = programRecord;
    record.barPiece = texts::kProgressBarPiece;
    record.markOn = texts::kProgressMarkOn;
    record.markOff = texts::kProgressMarkOff;
    record.busyMode = 1;
    record.busyVeto = 0;
    record.total = total;
    // The caption needs static storage because the record keeps a pointer to it after this
    // function returns.
    std::snprintf(programCaption, sizeof programCaption, "%s",
                  BoxCaption(commLink.mainDialog).c_str());
    OpenProgressRecord(record, commLink.mainDialog, programCaption, message);
}

// The result of the step is dropped, so a waiting cancel does not stop the operation. The count
// goes up even when no window is open.
void StepProgress() {
    ++programSteps;
    StepProgressRecord(programRecord);
    if (stepHook)
        stepHook();
}

void SetProgressStepHook(std::function<void()> hook) {
    stepHook = std::move(hook);
}

uint32_t ProgressStepCount() {
    return programSteps;
}

void CloseProgress() {
    CloseProgressRecord(programRecord);
}

ProgressRecord& ProgramProgress() {
    return programRecord;
}

} // namespace nuv
