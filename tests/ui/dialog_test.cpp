// Dialogs from templates, the modal run, the dialog manager's messages for user
// actions and the controls' own behaviour.
#include <cstring>
#include <functional>
#include <string>

#include "resources/controls.h"
#include "tests/ui/ui_fixture.h"

namespace nuv::testing {
namespace {

using headless::click;

// Adds nothing to UiTest but a suite name: its set-up clears events, windows and records and
// registers the templates before each test.
class DialogTest : public UiTest {};

TEST_F(DialogTest, MainDialogTemplateGivesItsControlsTextsIdsAndStates) {
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(headless::caption(d), "NUV Data Transmision");
    struct Row {
        int id;
        const char* text;
        bool enabled;
    };
    // The empty text of 1124 is expected, and 1123 is the one row that the template starts
    // disabled.
    const Row rows[] = {{1134, "Status", true},    {1125, "Inactive.", true},
                        {1143, "Type", true},      {1124, "", true},
                        {1141, "Save data", true}, {1142, "Edit data", true},
                        {1122, "End", true},       {1123, "Break", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        HWND control = GetDlgItem(d, r.id);
        ASSERT_TRUE(control);
        EXPECT_EQ(GetDlgCtrlID(control), r.id);
        EXPECT_EQ(GetParent(control), d);
        EXPECT_EQ(headless::text(d, r.id), r.text);
        EXPECT_EQ(headless::enabled(d, r.id), r.enabled);
    }
    // Dialog units with the base units 6 x 13: 250 x 34 units are 375 x 55 pixels.
    EXPECT_EQ(headless::clientRect(d, 1124), (RECT{0, 0, 375, 55}));
    RECT client;
    GetClientRect(d, &client);
    // The same conversion, multiplied before it is divided so that only the final fraction is
    // lost: 259 * 6 / 4 = 388 (from 388.5) and 156 * 13 / 8 = 253 (from 253.5).
    EXPECT_EQ(client, (RECT{0, 0, 259 * 6 / 4, 156 * 13 / 8}));
    ASSERT_FALSE(received().empty());
    EXPECT_EQ(received()[0].message, WM_INITDIALOG);
}

// GetDlgItem remembers its last answer: asked in turn about two dialogs, and
// after the control or its dialog is gone, it answers as the search does.
TEST_F(DialogTest, DialogItemsAreFoundAfterOtherQuestionsAndNotAfterTheirEnd) {
    HWND first = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    HWND second = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    ASSERT_TRUE(first && second);
    // Both dialogs have the same ids, so asking first, second, first makes a lookup follow one for
    // the other dialog. An answer remembered by id alone would bring back a control of the wrong
    // dialog and fail the GetParent check.
    for (int turn = 0; turn < 3; ++turn) {
        for (HWND d : {first, second, first}) {
            HWND status = GetDlgItem(d, 1125);
            ASSERT_TRUE(status);
            EXPECT_EQ(GetParent(status), d);
            EXPECT_EQ(GetDlgCtrlID(status), 1125);
            EXPECT_EQ(GetDlgCtrlID(GetDlgItem(d, 1123)), 1123);
        }
    }
    EXPECT_FALSE(GetDlgItem(first, 4711));
    // Makes this control the latest answer just before it is destroyed, the moment at which a
    // remembered handle would be stale. The lookup in the first dialog below does the same before
    // that whole dialog goes.
    HWND status = GetDlgItem(second, 1125);
    DestroyWindow(status);
    EXPECT_FALSE(GetDlgItem(second, 1125)) << "a destroyed control is still found";
    EXPECT_TRUE(GetDlgItem(first, 1125));
    DestroyWindow(first);
    EXPECT_FALSE(GetDlgItem(first, 1125)) << "a destroyed dialog's control is still found";
}

TEST_F(DialogTest, TemplatesAreFoundByNumberAndName) {
    EXPECT_NE(FindDialogTemplate(183), nullptr);
    EXPECT_NE(FindDialogTemplate("idd_watch_window"), nullptr);
    EXPECT_EQ(FindDialogTemplate(999), nullptr);
    EXPECT_FALSE(CreateDialogParam(999, kNoWindow, RecordingProc, 0));
    // A missing template is told in two ways: CreateDialogParam gives a null handle,
    // DialogBoxParam gives -1, because its result is otherwise the number passed to EndDialog.
    EXPECT_EQ(DialogBoxParam(999, kNoWindow, RecordingProc, 0), -1);
}

// A global because a dialog procedure is a plain function that cannot capture the test's
// variables.
LPARAM initParam = 0;
// Answers TRUE to WM_INITDIALOG, which asks the dialog manager to set the focus itself;
// RecordingProc answers FALSE there and so serves as the opposite case.
BOOL FocusProc(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        initParam = lParam;
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogTest, InitDialogGetsTheParameterAndTrueFocusesTheFirstTabStop) {
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, FocusProc, 1234);
    EXPECT_EQ(initParam, 1234);
    EXPECT_EQ(headless::focusId(), kIdTypeList);
    // Comes from the same template, so its first tab stop has the same id. The focused id alone
    // could not tell the two dialogs apart; the parent of the focused control does.
    HWND r = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    EXPECT_EQ(headless::focusId(), kIdTypeList);
    EXPECT_EQ(GetParent(GetFocus()), d); // FALSE left the focus where it was
    EXPECT_TRUE(r);
}

// Should the test's own action not end the modal run of the template's dialog
// within 20 s, the test fails and the run ends with -1; the guard goes with its scope.
class ModalDeadline {
  public:
    // Has to exist before DialogBoxParam is called, since that call returns only when the dialog
    // has ended; the timer fires from the events served during the run. The template reference is
    // captured by value because the parameter is gone by then. If no such dialog is open, the
    // callback does nothing.
    explicit ModalDeadline(TemplateRef ref)
        : timer_(events::StartTimer(20000, [ref] {
              if (HWND d = headless::dialog(ref)) {
                  ADD_FAILURE() << "the modal run did not end within 20 s";
                  EndDialog(d, -1);
              }
          })) {}
    // After a run that ended in time the timer is still pending; left alone, it could end another
    // dialog of the same template.
    ~ModalDeadline() { events::CancelTimer(timer_); }

  private:
    events::TimerId timer_;
};

// Records before it acts, so the command that ends the run is in received() as well. The 42 given
// to EndDialog comes back as the result of DialogBoxParam.
BOOL EndOnCommandProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    RecordingProc(dialog, message, wParam, lParam);
    if (message == WM_COMMAND && wParam == kIdEnd)
        EndDialog(dialog, 42);
    return FALSE;
}

TEST_F(DialogTest, ModalRunServesTheQueueEndsAtEndDialogAndReenablesTheOwner) {
    HWND owner = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    bool ownerDisabledMeanwhile = false;
    bool clickOnOwnerRefused = false;
    // Set before the run, as the test gets no control back until the dialog has ended. The owner's
    // state is kept in flags because the owner is enabled again by the time the checks below are
    // reached.
    headless::whenDialogOpens(kCalibrationDialogId, [&](HWND d) {
        ownerDisabledMeanwhile = !IsWindowEnabled(owner);
        clickOnOwnerRefused = !click(owner, kIdSaveData);
        // A posted message reaches the procedure only if the modal loop serves the queue; if it
        // did not, the run would last until the deadline.
        PostMessage(d, WM_COMMAND, kIdEnd, 0); // the loop dispatches it
    });
    // The dialog procedure of 183 ends on id 1122 here only because the test says so.
    ModalDeadline deadline(kCalibrationDialogId);
    int result = DialogBoxParam(kCalibrationDialogId, owner, EndOnCommandProc, 0);
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(clickOnOwnerRefused);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(headless::dialog(kCalibrationDialogId)); // destroyed after the run
    // The owner records into the same list, so this also shows that it gets no recorded message
    // after the modal dialog's WM_DESTROY.
    EXPECT_EQ(received().back().message, WM_DESTROY);
}

int nestedResult = 0;
// Starts a modal run inside a command handler: the click that sent WM_COMMAND is still on the call
// stack while the nested loop runs. The result goes into a global, since the procedure's own
// return value is already its answer to the message.
BOOL OpensChartOnSave(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && wParam == kIdSaveData)
        nestedResult = DialogBoxParam(kChartDialogId, dialog, RecordingProc, 0);
    return FALSE;
}

TEST_F(DialogTest, AModalRunInsideAUserActionEndsAndTheActionReturns) {
    HWND main = CreateDialogParam(kMainDialogId, kNoWindow, OpensChartOnSave, 0);
    std::vector<int> order;
    headless::whenDialogOpens(kChartDialogId, [&](HWND chart) {
        order.push_back(1);
        // Ends the dialog from the idle hook rather than at its opening, so that the nested loop
        // has really run. The chart handle is copied because the outer lambda's parameter is gone
        // by then; order can be a reference, as it outlives the run.
        headless::whenIdle([&order, chart] {
            order.push_back(2);
            EndDialog(chart, 7);
        });
    });
    ModalDeadline deadline(kChartDialogId);
    // Returns only after the whole nested run: the click sends the command, the chart opens (1),
    // the idle hook ends it with 7 (2), and then the handler and the click return.
    EXPECT_TRUE(click(main, kIdSaveData));
    EXPECT_EQ(nestedResult, 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(DialogTest, ResetForgetsWindowsQueueAndRecords) {
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    // Leaves one trace of each kind for the reset to remove: a window, a queued message, a beep
    // and a message box.
    PostMessage(d, WM_COMMAND, 1, 0);
    MessageBeep(0);
    MessageBox(d, "x", "y", MB_OK);
    headless::reset();
    EXPECT_FALSE(IsWindow(d));
    EXPECT_EQ(DispatchPending(), 0);
    EXPECT_EQ(headless::beeps(), 0);
    EXPECT_TRUE(headless::messageBoxes().empty());
    EXPECT_NE(FindDialogTemplate(kMainDialogId), nullptr); // the templates stay
}

TEST_F(DialogTest, ModelessDialogIsDestroyedWithItsOwner) {
    HWND owner = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    HWND calibration = CreateDialogParam(kCalibrationDialogId, owner, RecordingProc, 0);
    // Fetched while the dialog lives, because GetDlgItem could not find it afterwards. It shows
    // that destruction goes on from the owner to the owned dialog and to that dialog's controls.
    HWND sample = GetDlgItem(calibration, kIdCalibSample);
    EXPECT_TRUE(IsWindowVisible(calibration));
    EXPECT_EQ(GetParent(calibration), owner);
    DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(calibration));
    EXPECT_FALSE(IsWindow(sample));
    // A late write through a stale handle is refused with FALSE, so a handle that outlives its
    // dialog does no harm here.
    EXPECT_FALSE(SetDlgItemText(calibration, kIdCalibSample, "late"));
}

// ---- The dialog manager's messages for each user action ---------------------------------

struct ActionCase {
    const char* name;
    int dialog;
    // Does the action on a newly created dialog and tells whether it was accepted.
    std::function<bool(HWND)> act;
    // In order of arrival and compared as a whole, so an extra command fails too. A click on a
    // button from an edit field, for one, must give EN_KILLFOCUS first and BN_CLICKED second.
    std::vector<std::pair<int, int>> expected; // WM_COMMAND (id, notification)
};

TEST_F(DialogTest, UserActionsBecomeTheDialogManagersCommands) {
    const ActionCase cases[] = {
        {"button",
         kMainDialogId,
         [](HWND d) { return click(d, kIdSaveData); },
         {{kIdSaveData, BN_CLICKED}}},
        {"list row",
         kMainDialogId,
         [](HWND d) { return headless::select(d, kIdTypeList, 1); },
         {{kIdTypeList, LBN_SELCHANGE}}},
        {"escape",
         kMainDialogId,
         [](HWND d) { return headless::pressEscape(d); },
         {{IDCANCEL, BN_CLICKED}}},
        {"close box",
         kMainDialogId,
         [](HWND d) { return headless::closeBox(d); },
         {{IDCANCEL, BN_CLICKED}}},
        {"enter",
         kMainDialogId,
         [](HWND d) { return headless::pressEnter(d); },
         {{kIdEnd, BN_CLICKED}}},
        {"check box",
         kCalibrationDialogId,
         [](HWND d) { return click(d, kIdCalibHex); },
         {{kIdCalibHex, BN_CLICKED}}},
        {"leave field",
         kChartDialogId,
         [](HWND d) {
             // Typing alone adds no command to the expected list; only losing the focus does.
             return headless::type(d, kIdChartStep, "5") && headless::leaveField(d, kIdChartStep);
         },
         {{kIdChartStep, EN_KILLFOCUS}}},
        {"field to field",
         kChartDialogId,
         [](HWND d) {
             // Typing into the second field takes the focus from the first, which gives one
             // EN_KILLFOCUS for the step. The scale field still has the focus at the end and so
             // reports nothing.
             return headless::type(d, kIdChartStep, "5") && headless::type(d, kIdChartScale, "0,5");
         },
         {{kIdChartStep, EN_KILLFOCUS}}},
        {"field to button",
         kChartDialogId,
         [](HWND d) { return headless::type(d, kIdChartScale, "2") && click(d, kIdChartChannel); },
         {{kIdChartScale, EN_KILLFOCUS}, {kIdChartChannel, BN_CLICKED}}},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty window model, so a field left focused by the row before
        // cannot add its own EN_KILLFOCUS.
        headless::reset();
        RegisterProgramDialogs();
        HWND d = CreateDialogParam(c.dialog, kNoWindow, RecordingProc, 0);
        // The "list row" case selects index 1 and therefore needs at least two rows.
        for (const char* row : {"one", "two"})
            SendDlgItemMessage(d, kIdTypeList, LB_ADDSTRING, 0, row);
        // Drops WM_INITDIALOG and whatever else was recorded during creation, leaving the messages
        // of the action itself.
        received().clear();
        EXPECT_TRUE(c.act(d));
        EXPECT_EQ(commands(), c.expected);
        for (const MSG& m : received()) {
            // The parameters are packed as in 16-bit Windows: wParam is the bare control id, the
            // low word of lParam is the control's handle and the high word the notification.
            // IDCANCEL is left out because Escape and the close box send it without a control
            // being clicked.
            if (m.message == WM_COMMAND && m.wParam != IDCANCEL) {
                EXPECT_EQ(LOWORD(m.lParam), GetDlgItem(d, m.wParam).id & 0xFFFF);
            }
        }
    }
}

TEST_F(DialogTest, ScrollBarSendsHScrollWithCodePositionAndHandle) {
    HWND d = CreateDialogParam(kChartDialogId, kNoWindow, RecordingProc, 0);
    received().clear();
    // For WM_HSCROLL the 16-bit packing puts the code in wParam, the position in the low word of
    // lParam and the bar's handle in the high word, which the four checks below take apart.
    ASSERT_TRUE(headless::scroll(d, kIdChartScroll, SB_THUMBPOSITION, 5000));
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].message, WM_HSCROLL);
    EXPECT_EQ(received()[0].wParam, SB_THUMBPOSITION);
    EXPECT_EQ(LOWORD(received()[0].lParam), 5000);
    EXPECT_EQ(HIWORD(received()[0].lParam), GetDlgItem(d, kIdChartScroll).id & 0xFFFF);
    // The bar does not move itself: the program sets the position.
    EXPECT_EQ(headless::scrollState(d, kIdChartScroll).pos, 0);
    SetScrollRange(GetDlgItem(d, kIdChartScroll), SB_CTL, 0, 10000, TRUE);
    // SetScrollPos returns the position before the call, still 0 because the user's scroll to 5000
    // was only reported. The 20000 asked for is cut to the upper end of the range, 10000.
    EXPECT_EQ(SetScrollPos(GetDlgItem(d, kIdChartScroll), SB_CTL, 20000, TRUE), 0);
    EXPECT_EQ(GetScrollPos(GetDlgItem(d, kIdChartScroll), SB_CTL), 10000); // kept in range
}

TEST_F(DialogTest, AutoCheckBoxTogglesBeforeItNotifies) {
    HWND d = CreateDialogParam(kCalibrationDialogId, kNoWindow, RecordingProc, 0);
    EXPECT_FALSE(IsDlgButtonChecked(d, kIdCalibHex));
    // RecordingProc never sets the check mark itself, so the new state can only come from the
    // control.
    click(d, kIdCalibHex);
    EXPECT_TRUE(IsDlgButtonChecked(d, kIdCalibHex));
    click(d, kIdCalibHex);
    EXPECT_FALSE(headless::checked(d, kIdCalibHex));
    CheckDlgButton(d, kIdCalibHex, 1);
    EXPECT_TRUE(headless::checked(d, kIdCalibHex));
}

TEST_F(DialogTest, DisabledControlsAndWindowsTakeNoUserAction) {
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    // With a row present, the refused selection of row 0 below is due to the disabled list and not
    // to an empty one.
    SendDlgItemMessage(d, kIdTypeList, LB_ADDSTRING, 0, "row");
    received().clear();
    EXPECT_FALSE(click(d, kIdBreak)); // disabled in the template
    EnableWindow(GetDlgItem(d, kIdTypeList), FALSE);
    EXPECT_FALSE(headless::select(d, kIdTypeList, 0));
    EXPECT_EQ(headless::selection(d, kIdTypeList), -1);
    EnableWindow(GetDlgItem(d, kIdEnd), FALSE);
    EXPECT_FALSE(headless::pressEnter(d)); // the default button is disabled
    // From here the dialog itself is disabled, which is enough to refuse a click on kIdSaveData
    // although that button is still enabled.
    EnableWindow(d, FALSE);
    EXPECT_FALSE(click(d, kIdSaveData));
    EXPECT_FALSE(headless::pressEscape(d));
    EXPECT_FALSE(headless::closeBox(d));
    EXPECT_FALSE(click(d, 9999));                      // no such control
    EXPECT_FALSE(headless::select(d, kIdSaveData, 0)); // no list
    // One check for the whole series: neither the refused actions nor the EnableWindow calls
    // reached the dialog procedure.
    EXPECT_TRUE(received().empty());

    // A control takes a click only when both it and its dialog are enabled, so both are switched
    // on before the click refused at first is tried again.
    EnableWindow(d, TRUE);
    EnableWindow(GetDlgItem(d, kIdBreak), TRUE);
    EXPECT_TRUE(click(d, kIdBreak));
    EXPECT_EQ(commands(), (std::vector<std::pair<int, int>>{{kIdBreak, BN_CLICKED}}));
}

TEST_F(DialogTest, ProgressWindowHasNoCloseBox) {
    HWND d = CreateDialogParam(kProgressDialogName, kNoWindow, RecordingProc, 0);
    ASSERT_TRUE(d);
    // Checked first so that the refusal below cannot come from a hidden window. On the main dialog
    // the same closeBox call is accepted and sends IDCANCEL.
    EXPECT_TRUE(headless::visible(d));
    EXPECT_FALSE(headless::closeBox(d));
}

TEST_F(DialogTest, ListBoxMessages) {
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    // LB_ERR is -1 and stands for "no selection" here; below it also answers a row index past the
    // end.
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_GETCURSEL, 0, 0), LB_ERR);
    // The result is the index of the new row, counted from 0, not the number of rows.
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_ADDSTRING, 0, "first"), 0);
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_ADDSTRING, 0, "second"), 1);
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_GETCOUNT, 0, 0), 2);
    char row[16];
    // Returns the length without the terminator, 6 for "second". The message carries no buffer
    // size, so the caller must provide room for the text and its terminator.
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_GETTEXT, 1, row), 6);
    EXPECT_STREQ(row, "second");
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_GETTEXT, 2, row), LB_ERR);
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_GETCURSEL, 0, 0), 1);
    received().clear();
    // An index of -1 clears the selection. Windows answers LB_ERR to this even on success, so the
    // result is not checked and the selection is asked for instead.
    SendDlgItemMessage(d, kIdTypeList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(SendDlgItemMessage(d, kIdTypeList, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(received().empty()); // the program's selection notifies nobody
    EXPECT_EQ(headless::rows(d, kIdTypeList), (std::vector<std::string>{"first", "second"}));
}

TEST_F(DialogTest, TextIsCutToTheBufferAndTerminated) {
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    SetDlgItemText(d, kIdStatusLine, "Waiting...");
    char buffer[5];
    // Filled with a visible character so that a missing terminator would show. Of the 5 bytes, 4
    // take "Wait" and the last takes the terminator; the window keeps all 10 characters.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetDlgItemText(d, kIdStatusLine, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "Wait");
    EXPECT_EQ(GetWindowTextLength(GetDlgItem(d, kIdStatusLine)), 10);
    // The smallest usable buffer has room for the terminator alone, so no characters are copied
    // and the count is 0.
    char one[1] = {'x'};
    EXPECT_EQ(GetWindowText(d, one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    // Code page 1250 bytes pass as they are.
    SetWindowText(d, "Prosz\xEA");
    char caption[32];
    // Five ASCII letters and the single byte 0xEA make 6; a conversion to UTF-8 would have made
    // the text longer.
    EXPECT_EQ(GetWindowText(d, caption, sizeof caption), 6);
    EXPECT_STREQ(caption, "Prosz\xEA");
}

TEST_F(DialogTest, ARewriteOfTheSameLengthReplacesEveryCharacter) {
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    HWND status = GetDlgItem(d, kIdStatusLine);
    // The lengths lie on and around 16 and 32, with a very short one and two longer ones, so a
    // copy that works in blocks has to get its remainder right. The old text is all 'a' and the
    // new one all capitals, so a character left over from before is noticed.
    for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 65u, 104u}) {
        std::string before(length, 'a');
        std::string after;
        for (size_t i = 0; i < length; ++i)
            after += static_cast<char>('A' + i % 26);
        SetWindowText(status, before.c_str());
        SetWindowTextOfLength(status, after.c_str(), length);
        EXPECT_EQ(ui::FindWindowState(status)->text, after) << length << " characters";
        // The window's own text as the new one.
        const std::string& own = ui::FindWindowState(status)->text;
        // Source and target are the same string here, so the rewrite must not destroy its input
        // before it has read it.
        SetWindowTextOfLength(status, own.c_str(), own.size());
        EXPECT_EQ(ui::FindWindowState(status)->text, after) << length << " characters, own text";
    }
}

// Counts the text changes the model announces, passing everything on.
class TextChangeCounter : public ui::Renderer {
  public:
    // Does not own the inner renderer, which must outlive the counter.
    explicit TextChangeCounter(ui::Renderer* inner) : inner_(inner) {}
    void changed(HWND window, ui::Change what) override {
        if (what == ui::Change::Text)
            ++textChanges;
        inner_->changed(window, what);
    }
    // This and the two overrides below only pass on, so that the headless renderer goes on
    // answering while the counter is in front of it.
    int messageBox(const ui::MessageBoxRecord& box) override { return inner_->messageBox(box); }
    bool chooseOpenFile(const ChooseFileRequest& request, std::string& path) override {
        return inner_->chooseOpenFile(request, path);
    }
    void repaintNow(HWND control) override { inner_->repaintNow(control); }

    int textChanges = 0;

  private:
    ui::Renderer* inner_;
};

TEST_F(DialogTest, QuietTextChangesKeepsRewritesOfOneLengthFromTheRenderer) {
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    HWND status = GetDlgItem(d, kIdStatusLine);
    // Kept to be put back at the end: the counter is a local variable, and the model must not hold
    // a pointer to it after the test.
    ui::Renderer* headlessRenderer = ui::CurrentRenderer();
    TextChangeCounter counter(headlessRenderer);
    ui::SetRenderer(&counter);
    char text[16];

    // Announcement number 1. The dialog was created before the counter was installed, so its own
    // texts are not in the count.
    SetWindowText(status, "count 0001");
    // "count 0001" has 10 characters, the length made quiet from here on; the next two texts have
    // it too.
    ui::QuietTextChanges(status, 10);
    SetWindowText(status, "count 0002");
    SetWindowText(status, "count 0003");
    EXPECT_EQ(counter.textChanges, 1) << "rewrites of the quiet length are not announced";
    GetWindowText(status, text, sizeof text);
    EXPECT_STREQ(text, "count 0003") << "but the model has them at once";

    // Four characters instead of 10, so the quiet length does not cover it and the count goes to
    // 2.
    SetWindowText(status, "End!");
    EXPECT_EQ(counter.textChanges, 2) << "another length is announced";
    ui::ResumeTextChanges(status);
    SetWindowText(status, "count 0004");
    EXPECT_EQ(counter.textChanges, 3);

    // A quiet length goes with its window: a new one is told everything.
    ui::QuietTextChanges(status, 10);
    // Destroyed with the quiet length still set; the same control of the new dialog then gets a
    // text of exactly 10 characters, and it is announced as number 4.
    DestroyWindow(d);
    HWND again =
        GetDlgItem(CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0), kIdStatusLine);
    SetWindowText(again, "count 0005");
    EXPECT_EQ(counter.textChanges, 4);
    ui::SetRenderer(headlessRenderer);
}

TEST_F(DialogTest, DialogItemIntegers) {
    HWND d = CreateDialogParam(kChartDialogId, kNoWindow, RecordingProc, 0);
    struct Case {
        const char* text;
        BOOL isSigned;
        UINT value;
        BOOL ok;
    };
    // Blanks around the number are skipped, but a trailing letter spoils the whole. "-3" fails as
    // unsigned and as signed comes back as the UINT with the same bits. "65536" is one more than
    // 16 bits can hold, and each failure gives the value 0.
    const Case cases[] = {{"12", FALSE, 12, TRUE},    {" 7 ", FALSE, 7, TRUE},
                          {"abc", FALSE, 0, FALSE},   {"", FALSE, 0, FALSE},
                          {"-3", FALSE, 0, FALSE},    {"-3", TRUE, static_cast<UINT>(-3), TRUE},
                          {"65536", FALSE, 0, FALSE}, {"12x", FALSE, 0, FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetDlgItemText(d, kIdChartStep, c.text);
        // Neither TRUE nor FALSE, so a call that leaves the flag untouched fails the check.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(d, kIdChartStep, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    // 40000 is above 32767, the largest signed 16-bit number, and must come back positive. The
    // last call also shows that the success flag may be left out with a null pointer.
    SetDlgItemInt(d, kIdChartStep, 40000, FALSE);
    EXPECT_EQ(headless::text(d, kIdChartStep), "40000");
    EXPECT_EQ(GetDlgItemInt(d, kIdChartStep, nullptr, FALSE), 40000);
}

TEST_F(DialogTest, WindowPlacesAndTheScreen) {
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 768);
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    EXPECT_EQ(screen, (RECT{0, 0, 1024, 768}));
    HWND d = CreateDialogParam(kMainDialogId, kNoWindow, RecordingProc, 0);
    RECT before = headless::windowRect(d);
    RECT list = headless::windowRect(GetDlgItem(d, kIdTypeList));
    // SWP_NOSIZE makes the two zeros for width and height count for nothing, and SWP_NOZORDER does
    // the same for the window to insert after.
    SetWindowPos(d, kNoWindow, 100, 50, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    RECT after = headless::windowRect(d);
    EXPECT_EQ(after.left, 100);
    EXPECT_EQ(after.top, 50);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // The list must have moved by the same distance as its dialog, 100 - before.left across and 50
    // - before.top down.
    RECT moved = headless::windowRect(GetDlgItem(d, kIdTypeList));
    EXPECT_EQ(moved.left - list.left, 100 - before.left); // the controls go along
    EXPECT_EQ(moved.top - list.top, 50 - before.top);
}

TEST_F(DialogTest, VisibilityAndOrder) {
    ASSERT_NE(RegisterClass("Main", DefWindowProc), 0);
    HWND main = CreateWindow("Main", "NUV KV318", WS_OVERLAPPED | WS_SYSMENU, 0, 0,
                             GetSystemMetrics(SM_CXFULLSCREEN) - 1,
                             GetSystemMetrics(SM_CYFULLSCREEN) - 1, kNoWindow);
    EXPECT_FALSE(IsWindowVisible(main)); // no WS_VISIBLE: never shown
    EXPECT_EQ(headless::windowRect(main), (RECT{0, 0, 1023, 767}));
    HWND first = CreateDialogParam(kCalibrationDialogId, main, RecordingProc, 0);
    HWND second = CreateDialogParam(kDtrDialogId, main, RecordingProc, 0);
    // The newest window is on top at first. Raising the first dialog reverses the two, and hiding
    // it makes the second the top again, so a hidden window does not count.
    EXPECT_EQ(ui::TopWindow(), second);
    BringWindowToTop(first);
    EXPECT_EQ(ui::TopWindow(), first);
    ShowWindow(first, SW_HIDE);
    EXPECT_FALSE(headless::visible(first));
    EXPECT_EQ(ui::TopWindow(), second);
    ShowWindow(main, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(main));
}

TEST_F(DialogTest, EffectsAreRecorded) {
    MessageBeep(0);
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_EQ(headless::beeps(), 2);
    EXPECT_EQ(headless::lastBeep(), MB_ICONEXCLAMATION);

    // SetCursor returns the cursor it replaces, so the caller can put it back; after a reset that
    // is the arrow.
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    EXPECT_EQ(old, IDC_ARROW);
    EXPECT_EQ(headless::cursor(), IDC_WAIT);
    SetCursor(old);
    EXPECT_EQ(headless::cursor(), IDC_ARROW);

    std::vector<std::string> printed;
    // The hook is told of the box and the box is recorded as well; both are checked below.
    headless::setMessageBoxHook(
        [&](const ui::MessageBoxRecord& box) { printed.push_back("error: " + box.text); });
    // The literal is split before the d because a hex escape takes in as many hex digits as
    // follow, and d is one.
    EXPECT_EQ(MessageBox(kNoWindow,
                         "B\xB3\xB9"
                         "d",
                         "Title", MB_OK | MB_ICONSTOP),
              IDOK);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].caption, "Title");
    EXPECT_EQ(headless::messageBoxes()[0].type, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(printed, (std::vector<std::string>{"error: B\xB3\xB9"
                                                 "d"}));

    // The low bit tells of a press since the last query, and the query clears it: 0 before the
    // press, 1 once, then 0 again.
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 1, 0);
    headless::pressAsyncEscape();
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 1, 1);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 1, 0); // seen once
}

TEST_F(DialogTest, AsyncEscapeArrivesFromAnEventSourceInALoopThatDispatchesNothing) {
    events::StartTimer(30, [] { headless::pressAsyncEscape(); });
    uint64_t start = events::NowUs();
    bool pressed = false;
    // Neither DispatchPending nor PeekMessage is called here, so the press has to get from the
    // timer to GetAsyncKeyState without the message queue. The limit of 5 s ends the loop if it
    // never comes.
    while (!pressed && events::NowUs() - start < 5'000'000u) {
        events::RunOnce(10); // stands in for the loop's wait on its port
        pressed = (GetAsyncKeyState(VK_ESCAPE) & 1) != 0;
    }
    EXPECT_TRUE(pressed);
}

TEST_F(DialogTest, FileChooserAnswersFromTheTest) {
    ChooseFileRequest request{
        kNoWindow, "Odczyt pliku do bufora", "Bufor Transmisji (*.log)", "*.log", "log", ""};
    std::string chosen;
    EXPECT_FALSE(ChooseOpenFile(request, chosen)); // cancelled by default
    // The chooser's return value becomes that of ChooseOpenFile and its path becomes the chosen
    // one: "/tmp/x." and the extension "log" give "/tmp/x.log".
    headless::setFileChooser([](const ChooseFileRequest& r, std::string& path) {
        path = "/tmp/x." + r.defaultExtension;
        return r.filterPattern == "*.log";
    });
    EXPECT_TRUE(ChooseOpenFile(request, chosen));
    EXPECT_EQ(chosen, "/tmp/x.log");
}

} // namespace
} // namespace nuv::testing
