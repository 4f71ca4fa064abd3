// Every control kind on a template of the test's own: what the widgets show,
// and the messages real user input gives the dialog procedure.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/reactor.h"
#include "platform/text/cp1250.h"
#include "qt_environment.h"
#include "tests/support/cpu_time.h"
#include "tests/support/temp_dir.h"
#include "viewer/chart_view.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

constexpr UINT kFloodMessage = 0x0400;
// The ids tie the parts together: the template gives them to the controls, the helpers find the
// widgets by them, and wParam of a WM_COMMAND brings them back.
constexpr int kButton = 10, kDefault = 11, kAutoCheck = 12, kCheck = 13, kList = 14, kEdit = 15,
              kOtherEdit = 16, kScroll = 17, kSurface = 18, kLabel = 19, kGroup = 20, kFrame = 21;
constexpr uint16_t kTemplateId = 900;

// Places and sizes are in dialog units, texts in code page 1250. Some literals are split because a
// hex escape takes in all hex digits that follow: the c of "czny" would otherwise become part of
// \xEA. The last entry, with id -1, is a separator one unit high that cannot be looked up by an
// id.
constexpr ControlTemplate kControls[] = {
    {kGroup, ControlKind::GroupBox, "Grupa", 2, 2, 196, 120, 0},
    {kButton, ControlKind::PushButton, "&Przycisk", 6, 10, 50, 14, CTL_TABSTOP},
    {kDefault, ControlKind::DefPushButton, "OK", 60, 10, 50, 14, CTL_TABSTOP},
    {kAutoCheck, ControlKind::AutoCheckBox, "&Hex", 114, 10, 40, 12, CTL_TABSTOP},
    {kCheck, ControlKind::CheckBox,
     "R\xEA"
     "czny",
     156, 10, 40, 12, CTL_TABSTOP},
    {kList, ControlKind::ListBox, "", 6, 28, 90, 40, CTL_TABSTOP | CTL_NOTIFY | CTL_VSCROLL},
    {kEdit, ControlKind::Edit, "", 100, 28, 60, 12, CTL_TABSTOP | CTL_BORDER},
    {kOtherEdit, ControlKind::Edit, "", 100, 44, 60, 12, CTL_TABSTOP | CTL_BORDER},
    {kScroll, ControlKind::HScrollBar, "", 6, 72, 190, 10, CTL_TABSTOP},
    {kSurface, ControlKind::Static, "", 6, 86, 120, 30, CTL_BORDER},
    {kLabel, ControlKind::Static, "Etykieta", 130, 86, 66, 8, CTL_CENTER},
    {kFrame, ControlKind::BlackFrame, "", 164, 44, 32, 24, 0},
    {-1, ControlKind::BlackFrame, "", 0, 124, 200, 1, 0},
};
const DialogTemplate kTemplates[] = {
    {kTemplateId, nullptr, "Kontrolki \xB9\xE6\xEA", 10, 10, 200, 130, 8, "MS Sans Serif",
     DLG_POPUP | DLG_CAPTION | DLG_SYSMENU | DLG_VISIBLE, kControls},
};

// The dialog procedure is a plain function without access to the fixture, so what it records lives
// at file level. SetUp() empties it before each test.
std::vector<MSG> received;
bool endOnDefault = false;

// Records the messages the tests compare and acts on none of them, save for the default button
// when endOnDefault is set. So IDCANCEL leaves the dialog open, check boxes other than automatic
// ones keep their state and the scroll thumb stays where it was.
BOOL recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND || message == WM_HSCROLL)
        received.push_back(MSG{dialog, message, wParam, lParam});
    if (message == WM_COMMAND && endOnDefault && wParam == kDefault)
        EndDialog(dialog, 42);
    // By the Win32 convention TRUE for WM_INITDIALOG leaves the first focus to the dialog manager,
    // and FALSE means the message was not handled here.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

class Controls : public ::testing::Test {
  protected:
    // Starts from a clean model, puts the Qt side on it, then builds the dialog. The record is
    // emptied before the dialog is created and not after, so a notification caused by the set-up
    // would show in the tests that compare the whole list.
    void SetUp() override {
        ui::ResetForTests();
        qt::Install();
        RegisterDialogTemplates(kTemplates);
        received.clear();
        endOnDefault = false;
        dialog_ = CreateDialog(TemplateRef(kTemplateId), HWND{}, recordingProc);
        ASSERT_TRUE(dialog_);
        SendDlgItemMessage(dialog_, kList, LB_ADDSTRING, 0, "pierwszy");
        SendDlgItemMessage(dialog_, kList, LB_ADDSTRING, 0, "drugi");
        SendDlgItemMessage(dialog_, kList, LB_ADDSTRING, 0, "trzeci");
        SetScrollRange(GetDlgItem(dialog_, kScroll), SB_CTL, 0, 10000, TRUE);
        // The thumb starts in the middle of 0 to 10000, which leaves room for a step, a page or a
        // jump in either direction.
        SetScrollPos(GetDlgItem(dialog_, kScroll), SB_CTL, 5000, TRUE);
        DispatchPending();
        waitForWindow(dialog_);
    }
    // The dialog goes while the Qt side is still installed, and the model is reset last, so the
    // next test finds nothing of this one.
    void TearDown() override {
        DestroyWindow(dialog_);
        qt::Uninstall();
        ui::ResetForTests();
    }

    // The WM_COMMAND notifications received, as (id, code).
    std::vector<std::pair<int, int>> commands() const {
        std::vector<std::pair<int, int>> all;
        // In these messages wParam is the bare control id and the high word of lParam the
        // notification code. Scroll messages are passed over.
        for (const MSG& m : received)
            if (m.message == WM_COMMAND)
                all.emplace_back(static_cast<int>(m.wParam), HIWORD(m.lParam));
        return all;
    }

    HWND dialog_{};
};

} // namespace

TEST_F(Controls, BuiltFromTheTemplateInDialogUnitsOfTheDialogFont) {
    QWidget* window = qt::WidgetOf(dialog_);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Kontrolki ąćę"));
    QSize base = qt::BaseUnits(window->font());
    ASSERT_GT(base.width(), 0);
    // Horizontal units are quarters and vertical ones eighths of the font's base size. Adding half
    // the divisor rounds to the nearest pixel: with a base height of 15, 130 units are 1950 / 8 =
    // 243.75, and (1950 + 4) / 8 gives 244.
    EXPECT_EQ(window->size(), QSize((200 * base.width() + 2) / 4, (130 * base.height() + 4) / 8));
    for (const ControlTemplate& t : kControls) {
        if (t.id < 0)
            continue;
        SCOPED_TRACE("control " + std::to_string(t.id));
        QWidget* w = widget(dialog_, t.id);
        ASSERT_NE(w, nullptr);
        // A half is rounded up here: x = 6 with a base width of 7 is 10.5 and becomes 11. Plain
        // conversion to int would cut it to 10.
        EXPECT_EQ(w->x(), static_cast<int>(std::lround(t.x * base.width() / 4.0)));
        EXPECT_EQ(w->y(), static_cast<int>(std::lround(t.y * base.height() / 8.0)));
        // The model answers the sizes the screen shows.
        RECT client{};
        // The program lays out its drawing by GetClientRect(), so a model size that differs from
        // the widget's by a pixel would shift or cut what is drawn.
        ASSERT_TRUE(GetClientRect(GetDlgItem(dialog_, t.id), &client));
        EXPECT_EQ(client.right, w->width());
        EXPECT_EQ(client.bottom, w->height());
    }
    EXPECT_NE(widgetAs<QPushButton>(dialog_, kButton), nullptr);
    EXPECT_TRUE(widgetAs<QPushButton>(dialog_, kDefault)->isDefault());
    EXPECT_NE(widgetAs<QCheckBox>(dialog_, kAutoCheck), nullptr);
    EXPECT_NE(widgetAs<QGroupBox>(dialog_, kGroup), nullptr);
    EXPECT_NE(widgetAs<QLineEdit>(dialog_, kEdit), nullptr);
    EXPECT_NE(widgetAs<QScrollBar>(dialog_, kScroll), nullptr);
    EXPECT_EQ(widgetAs<QCheckBox>(dialog_, kCheck)->text(), QString::fromUtf8("Ręczny"));
    EXPECT_EQ(widgetAs<QListWidget>(dialog_, kList)->count(), 3);
    EXPECT_EQ(widgetAs<QScrollBar>(dialog_, kScroll)->value(), 5000);
    saveScreenshot(dialog_, "controls");
}

TEST_F(Controls, ClicksAreTheDialogManagersCommands) {
    // The three clicks are compared as one list, so the order counts and a second notification
    // from any of them would fail the test too.
    clickWidget(dialog_, kButton);
    clickWidget(dialog_, kAutoCheck);
    clickWidget(dialog_, kCheck);
    using C = std::vector<std::pair<int, int>>;
    EXPECT_EQ(commands(),
              (C{{kButton, BN_CLICKED}, {kAutoCheck, BN_CLICKED}, {kCheck, BN_CLICKED}}));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kAutoCheck), 1u) << "an auto check box toggles itself";
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheck), 0u) << "a plain one leaves it to its dialog";
    // The widgets take over the model's state with the next frame. Qt ticks a check box by itself
    // on a click, so the plain one has to be set back to what the model says.
    qt::FlushFrame();
    EXPECT_TRUE(widgetAs<QCheckBox>(dialog_, kAutoCheck)->isChecked());
    EXPECT_FALSE(widgetAs<QCheckBox>(dialog_, kCheck)->isChecked()) << "the widget shows the model";

    EnableWindow(GetDlgItem(dialog_, kButton), FALSE);
    EXPECT_FALSE(widgetEnabled(dialog_, kButton));
    // Emptied so that only the click on the disabled button can fill it.
    received.clear();
    clickWidget(dialog_, kButton);
    EXPECT_TRUE(commands().empty()) << "a disabled button gives nothing";
}

// The selection moves from row 1 to row 1 to row 2, yet three LBN_SELCHANGE must come. A list that
// reports only real changes would drop the second, and with it the user's wish to start the same
// row again.
TEST_F(Controls, ListRowsChosenByMouseOrKeysNotifyEachTime) {
    clickRow(dialog_, kList, 1);
    EXPECT_EQ(SendDlgItemMessage(dialog_, kList, LB_GETCURSEL, 0, 0), 1);
    clickRow(dialog_, kList, 1); // the same row again: another start, as the dialog manager has it
    auto* list = widgetAs<QListWidget>(dialog_, kList);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(SendDlgItemMessage(dialog_, kList, LB_GETCURSEL, 0, 0), 2);
    using C = std::vector<std::pair<int, int>>;
    EXPECT_EQ(commands(),
              (C{{kList, LBN_SELCHANGE}, {kList, LBN_SELCHANGE}, {kList, LBN_SELCHANGE}}));

    received.clear();
    // An index of -1 takes the selection away. The frame has to run before the check, because a
    // notification could also come from the widget being brought in line with the model.
    SendDlgItemMessage(dialog_, kList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    qt::FlushFrame();
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(commands().empty()) << "the program's own selection is no user's";
}

// Enter means three things depending on the focus: an edit field reports EN_KILLFOCUS, a button
// presses itself, and the list hands it to the default button. The expected list holds the five
// inputs in the order they are given.
TEST_F(Controls, EscapeEnterAndTheCloseBox) {
    QTest::keyClick(widget(dialog_, kEdit), Qt::Key_Escape);
    QTest::keyClick(widget(dialog_, kEdit), Qt::Key_Return);   // applies the field, ends nothing
    QTest::keyClick(widget(dialog_, kButton), Qt::Key_Return); // a focused button takes Enter
    QTest::keyClick(widget(dialog_, kList), Qt::Key_Return);   // elsewhere the default button
    qt::WidgetOf(dialog_)->close();
    using C = std::vector<std::pair<int, int>>;
    EXPECT_EQ(commands(), (C{{IDCANCEL, BN_CLICKED},
                             {kEdit, EN_KILLFOCUS},
                             {kButton, BN_CLICKED},
                             {kDefault, BN_CLICKED},
                             {IDCANCEL, 0}}));
    EXPECT_TRUE(IsWindow(dialog_)) << "the procedure decides whether IDCANCEL closes";
    EXPECT_TRUE(qt::WidgetOf(dialog_)->isVisible());
    // The low bit tells of a press since the last question. Were it left set here, a reading loop
    // started later would take this old ESC for its own and stop at once.
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 1, 0)
        << "an ESC the dialog took is no press for a loop that asks later";
}

TEST_F(Controls, TypingReplacesTheTextAndLeavingTheFieldTellsTheDialog) {
    clickWidget(dialog_, kEdit);
    // The characters go in as text with no key code, since letters such as ż have no Qt key of
    // their own on a plain keyboard. The field inserts the event's text.
    for (QChar c : QString::fromUtf8("0,5 żółć"))
        QTest::sendKeyEvent(QTest::Click, widget(dialog_, kEdit), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    char text[64];
    GetDlgItemText(dialog_, kEdit, text, sizeof text);
    // The eight characters are eight bytes in the model, while the same text takes twelve in
    // UTF-8. The comparison fails if the widget's text is stored unconverted.
    EXPECT_STREQ(text, "0,5 \xBF\xF3\xB3\xE6") << "code page 1250 in the model";
    received.clear();
    // Taking the focus gives no message of its own: the one entry expected is the loss of focus in
    // the field that was left.
    clickWidget(dialog_, kOtherEdit);
    using C = std::vector<std::pair<int, int>>;
    EXPECT_EQ(commands(), (C{{kEdit, EN_KILLFOCUS}}));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, kOtherEdit));

    // A text set by the program replaces what the user typed, and reaches the widget with the next
    // frame.
    SetDlgItemText(dialog_, kEdit, "1.000000");
    qt::FlushFrame();
    EXPECT_EQ(widgetAs<QLineEdit>(dialog_, kEdit)->text(), QStringLiteral("1.000000"));
}

// Covers the way from Qt's slider to WM_HSCROLL. The bar reports what the user wants and keeps its
// value until SetScrollPos() moves it, so a dialog can refuse or limit a movement.
TEST_F(Controls, ScrollBarActionsAreHScrollCodes) {
    auto* bar = widgetAs<QScrollBar>(dialog_, kScroll);
    struct Case {
        QAbstractSlider::SliderAction action;
        WPARAM code;
    };
    const Case cases[] = {
        {QAbstractSlider::SliderSingleStepSub, SB_LINEUP},
        {QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
        {QAbstractSlider::SliderPageStepSub, SB_PAGEUP},
        {QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
        {QAbstractSlider::SliderToMinimum, SB_TOP},
        {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        received.clear();
        bar->triggerAction(c.action);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].message, WM_HSCROLL);
        EXPECT_EQ(received[0].wParam, c.code);
        // The high word of lParam names the bar that was moved, cut to 16 bits like the id it is
        // compared with.
        EXPECT_EQ(HIWORD(received[0].lParam), GetDlgItem(dialog_, kScroll).id & 0xFFFF);
        EXPECT_EQ(bar->value(), 5000) << "the thumb waits for the dialog to move it";
    }
    // A click in the trough pages; the real mouse on the real widget.
    received.clear();
    // 20 pixels from the right end lies in the trough beyond the thumb, which stands in the middle
    // at 5000. At least one message is asked for and not exactly one, and the first must be the
    // page.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      QPoint(bar->width() - 20, bar->height() / 2));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].wParam, SB_PAGEDOWN);

    // Dragging the thumb tracks, letting it go gives the position.
    received.clear();
    // Qt sends a drag as press, new position and release. The number of tracking messages in
    // between is left open; what counts is that tracking comes first and the final position last.
    bar->setSliderDown(true);
    bar->setSliderPosition(2500);
    bar->setSliderDown(false);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.front().wParam, SB_THUMBTRACK);
    EXPECT_EQ(received.back().wParam, SB_THUMBPOSITION);
    // The position travels in the 16 bits of the low word, which the range up to 10000 fits.
    EXPECT_EQ(LOWORD(received.back().lParam), 2500);

    SetScrollPos(GetDlgItem(dialog_, kScroll), SB_CTL, 7000, TRUE);
    qt::FlushFrame();
    EXPECT_EQ(bar->value(), 7000);
}

TEST_F(Controls, TextsOfEveryCodePageLetterAndOf255CharactersArriveWhole) {
    std::string every;
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
    // end. Bytes without a character in the code page are left out, and so is '&', which labels
    // take as the mark of a mnemonic and do not show as it stands.
    for (int byte = 0x20; byte <= 0xFF; ++byte)
        if (Cp1250ToCodePoint(static_cast<uint8_t>(byte)) != 0xFFFD && byte != '&')
            every += static_cast<char>(byte);
    // The length a single byte can still count, as a check that no buffer on the way cuts the
    // text.
    const std::string long255(255, 'x');
    for (const std::string& text : {every, long255,
                                    std::string("\xA3\xF3"
                                                "d\x9F"
                                                " \x8C"
                                                "wi\xEA"
                                                "ty")}) {
        SetDlgItemText(dialog_, kLabel, text.c_str());
        EXPECT_EQ(shownText(dialog_, kLabel), Cp1250ToUtf8(text));
        SetWindowText(dialog_, text.c_str());
        qt::FlushFrame();
        EXPECT_EQ(qt::WidgetOf(dialog_)->windowTitle().toStdString(), Cp1250ToUtf8(text));
        // Paints at once, so the drawing code also runs over each of these texts and not just the
        // conversion.
        widget(dialog_, kLabel)->repaint();
    }
}

// Fills the surface's display list with two texts, a line and a box, then follows it to the
// widget. The items are later addressed by this order: 1 is the second text, 2 the line.
TEST_F(Controls, DisplayListsReachTheSurfaceAndAreClearedWithTheText) {
    HWND surface = GetDlgItem(dialog_, kSurface);
    HDC dc = GetDC(surface);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER);
    SetTextColor(dc, RGB(255, 255, 255));
    // The length counts bytes of code page 1250: B, ł, ą, d and the exclamation mark make 5. With
    // TA_CENTER, x is the middle of the text and not its left end.
    TextOut(dc, 62, 0,
            "B\xB3\xB9"
            "d!",
            5);
    SetTextColor(dc, RGB(128, 0, 0));
    TextOut(dc, 60, 0,
            "B\xB3\xB9"
            "d!",
            5);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 128));
    HGDIOBJ old = SelectObject(dc, pen);
    HRGN clip = CreateRectRgn(8, 8, 100, 20);
    SelectClipRgn(dc, clip);
    MoveTo(dc, 8, 8);
    LineTo(dc, 200, 100);
    // Takes the clip region off again before the box is filled, so of the four items the line is
    // the one drawn under it.
    SelectClipRgn(dc, 0);
    RECT box{2, 2, 10, 10};
    HBRUSH brush = CreateSolidBrush(RGB(192, 192, 192));
    FillRect(dc, &box, brush);
    // The old pen is selected back before the new one is deleted, as GDI wants no object deleted
    // while a device context holds it. All of them are gone before the frame is shown, so the
    // shown items must carry their colour and clip with them.
    SelectObject(dc, old);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(clip);
    ReleaseDC(surface, dc);

    qt::FlushFrame();
    auto* s = widgetAs<qt::StaticWidget>(dialog_, kSurface);
    // The list is checked twice: first what was handed to the widget, then, after a repaint, how
    // many of the items were really painted.
    ASSERT_EQ(s->shownDrawing().size(), 4u);
    EXPECT_EQ(s->shownDrawing()[1].colour, RGB(128, 0, 0));
    EXPECT_TRUE(s->shownDrawing()[2].clipped);
    s->repaint();
    EXPECT_EQ(s->paintedItems(), 4u);
    saveScreenshot(dialog_, "controls-drawn");

    // Invalidating the whole surface drops the list, even though FALSE asks for no erasing.
    // Otherwise each redraw by the program would pile its items on the old ones.
    InvalidateRect(surface, nullptr, FALSE);
    qt::FlushFrame();
    EXPECT_TRUE(s->shownDrawing().empty());
}

TEST_F(Controls, ChangesReachTheScreenOncePerFrame) {
    int framesBefore = qt::FramesShown();
    auto* label = widgetAs<qt::StaticWidget>(dialog_, kLabel);
    int paintsBefore = label->paintCount();
    char text[32];
    // 20000 changes stand for a program that updates a label in a tight loop. If each one
    // repainted the widget, the work would be spent on texts nobody can see.
    for (int n = 0; n < 20000; ++n) {
        std::snprintf(text, sizeof text, "Test %d", n);
        SetDlgItemText(dialog_, kLabel, text);
    }
    EXPECT_EQ(qt::FramesShown(), framesBefore) << "the model changed at once, the screen not yet";
    // The condition stays false, so this runs the loop for the full 100 ms. Within it the label
    // must arrive at the last text in at most two frames.
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(label->shownText(), QStringLiteral("Test 19999"));
    EXPECT_LE(qt::FramesShown() - framesBefore, 2);
    EXPECT_LE(label->paintCount() - paintsBefore, 2);
}

// Whether the device pixel is dark: a frame's line, not the dialog's face.
bool dark(const QImage& image, int x, int y) {
    // The bounds come first, as pixel() may not be asked for a place outside the image. A grey
    // value under 64 is the darkest quarter of 0 to 255, which still admits a black line softened
    // a little by scaling.
    return image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 64;
}

// Every device pixel column (across: row) of a line band has a pixel of the
// line's ink (dark: a frame's black).
bool wholeLine(const QImage& image, QRect band, bool horizontal,
               const std::function<bool(QRgb)>& ink = nullptr) {
    // Without an ink test of the caller's the line is taken to be black. Places outside the image
    // count as not inked, so a line cut off by the edge fails.
    auto inked = [&](int x, int y) {
        return ink ? image.rect().contains(x, y) && ink(image.pixel(x, y)) : dark(image, x, y);
    };
    // Walks along the line and searches across it, so one inked pixel in the thickness is enough
    // at each step while a gap of a single pixel fails. A band of no length would pass without a
    // look at the image; the caller must give a real one.
    for (int along = horizontal ? band.left() : band.top();
         along <= (horizontal ? band.right() : band.bottom()); ++along) {
        bool found = false;
        for (int across = horizontal ? band.top() : band.left();
             !found && across <= (horizontal ? band.bottom() : band.right()); ++across)
            found = horizontal ? inked(along, across) : inked(across, along);
        if (!found)
            return false;
    }
    return true;
}

// The band of device pixels that a logical line of one pixel at this edge of r
// covers at the screen's scale, one pixel shorter at each end for the rounding
// of the corners.
QRect deviceBand(QRect r, char edge, double scale) {
    // Outer edges are rounded outwards, and since QRect's right is the last pixel inside, 1 is
    // added before scaling. For left 10, right 20 at scale 1.25: floor(12.5) = 12, ceil(26.25) - 1
    // = 26, and a thickness of ceil(1.25) = 2. The left edge is then columns 12 to 13, the right
    // one 25 to 26.
    int left = static_cast<int>(std::floor(r.left() * scale));
    int top = static_cast<int>(std::floor(r.top() * scale));
    int right = static_cast<int>(std::ceil((r.right() + 1) * scale)) - 1;
    int bottom = static_cast<int>(std::ceil((r.bottom() + 1) * scale)) - 1;
    int thick = static_cast<int>(std::ceil(scale));
    switch (edge) {
    case 't':
        // The band leaves out the corners by the line's thickness. In the example above the top
        // edge runs from column 14 to 24, clear of the columns that belong to the two upright
        // lines.
        return QRect(QPoint(left + thick, top), QPoint(right - thick, top + thick - 1));
    case 'b':
        return QRect(QPoint(left + thick, bottom - thick + 1), QPoint(right - thick, bottom));
    case 'l':
        return QRect(QPoint(left, top + thick), QPoint(left + thick - 1, bottom - thick));
    default:
        return QRect(QPoint(right - thick + 1, top + thick), QPoint(right, bottom - thick));
    }
}

// Black frames and one-unit separators keep all their lines at every scale of the
// screen (ctest runs this at 1, 1.25, 1.5 and 2 with QT_SCALE_FACTOR).
TEST_F(Controls, ScaledFramesAndSeparatorsAreDrawnWhole) {
    QWidget* window = qt::WidgetOf(dialog_);
    qt::FlushFrame();
    QImage image = window->grab().toImage();
    const double scale = window->devicePixelRatioF();
    // Shows that the image is in device pixels, which the bands rely on. At 1.25 a window 350 wide
    // must give 438 columns, 437.5 rounded up.
    ASSERT_EQ(image.width(), static_cast<int>(std::ceil(window->width() * scale)));
    QWidget* frame = widget(dialog_, kFrame);
    ASSERT_NE(frame, nullptr);
    for (char edge : {'t', 'b', 'l', 'r'}) {
        SCOPED_TRACE(std::string("frame edge ") + edge + " at scale " + std::to_string(scale));
        EXPECT_TRUE(wholeLine(image, deviceBand(frame->geometry(), edge, scale),
                              edge == 't' || edge == 'b'));
    }
    QWidget* separator = nullptr;
    // The separator has no id to find it by, so its shape is used: at most 2 pixels high and over
    // 100 wide. No other static in the template is that flat.
    for (auto* w : window->findChildren<qt::StaticWidget*>())
        if (w->height() <= 2 && w->width() > 100)
            separator = w;
    ASSERT_NE(separator, nullptr);
    QRect line = separator->geometry();
    // The full thickness is kept and one device pixel is left out at each end. A line from 0 to
    // 349 at scale 1.5 is looked at from column 1 to 523 of the 0 to 524 it covers.
    QRect devices(QPoint(static_cast<int>(std::floor(line.left() * scale)) + 1,
                         static_cast<int>(std::floor(line.top() * scale))),
                  QPoint(static_cast<int>(std::ceil((line.right() + 1) * scale)) - 2,
                         static_cast<int>(std::ceil((line.bottom() + 1) * scale)) - 1));
    EXPECT_TRUE(wholeLine(image, devices, true)) << "the separator at scale " << scale;
}

// The chart's markers, each a small square in its channel's colour around a
// point, keep their four sides at every scale of the screen, each on its own
// over the plot's grey (ctest runs this at 1, 1.25, 1.5 and 2). The squares'
// places come from what the chart's own routine put into the display list.
TEST_F(Controls, ScaledChartMarkersAreDrawnWhole) {
    HWND surface = GetDlgItem(dialog_, kSurface);
    HDC dc = GetDC(surface);
    RECT client;
    GetClientRect(surface, &client);
    // The background goes in first, so each marker edge is painted over the same grey the ink test
    // below compares with.
    FillBox(dc, client, kChartBackground);
    const int y = 3 * kMarkerHalfSize; // inside the control's border
    int x = 2 * kMarkerHalfSize + 4;
    for (const ChannelRow& row : kChannels) {
        if (!row.markers)
            continue;
        FrameBox(dc, x - kMarkerHalfSize, y - kMarkerHalfSize, x + kMarkerHalfSize,
                 y + kMarkerHalfSize, 1, row.colour);
        // Four half sizes are even, so adding 3 makes the step odd. At scale 1.5 an odd step ends
        // on half a device pixel, and neighbouring squares thus meet the pixel grid in different
        // ways.
        x += 4 * kMarkerHalfSize + 3; // one odd step apart: squares on odd device pixels too
    }
    ReleaseDC(surface, dc);
    qt::FlushFrame();
    auto* s = widgetAs<qt::StaticWidget>(dialog_, kSurface);
    ASSERT_NE(s, nullptr);
    QImage image = s->grab().toImage();
    const double scale = s->devicePixelRatioF();
    struct Square {
        QRect box;
        COLORREF colour;
    };
    std::vector<Square> squares;
    for (const ui::DrawItem& item : s->shownDrawing()) {
        // The background is a fill and is passed over; the squares' sides are in the list as
        // lines.
        if (item.kind != ui::DrawKind::Line)
            continue;
        // A side may have been drawn from right to left or upwards. Its ends are put in order so
        // that the union below works on a proper rectangle.
        QRect span =
            QRect(QPoint(item.from.x, item.from.y), QPoint(item.to.x, item.to.y)).normalized();
        // Lines of one colour in a row make up one square and a new colour starts the next. This
        // needs neighbouring markers to differ in colour; two alike would merge and fail the count
        // of three.
        if (squares.empty() || squares.back().colour != item.colour)
            squares.push_back({span, item.colour});
        else
            squares.back().box |= span;
    }
    ASSERT_EQ(squares.size(), 3u) << "VOL, CO2 and O2 have markers";
    for (const Square& square : squares) {
        // From the centre minus the half size to the centre plus it, both ends included: a half
        // size of 2 would make 5 pixels.
        ASSERT_EQ(square.box.width(), 2 * kMarkerHalfSize + 1);
        QColor pen(GetRValue(square.colour), GetGValue(square.colour), GetBValue(square.colour));
        QColor grey(GetRValue(kChartBackground), GetGValue(kChartBackground),
                    GetBValue(kChartBackground));
        // At a broken scale a line is blended with the grey around it, and coloured ink is not
        // dark. A pixel counts as ink when it is nearer to the pen than to the grey, by the sum of
        // the three channel differences. For a black pen on a grey of 192, a pixel of 90 in each
        // channel counts: 270 against 306.
        auto ink = [&](QRgb pixel) {
            auto distance = [pixel](const QColor& c) {
                return std::abs(qRed(pixel) - c.red()) + std::abs(qGreen(pixel) - c.green()) +
                       std::abs(qBlue(pixel) - c.blue());
            };
            return distance(pen) < distance(grey);
        };
        for (char edge : {'t', 'b', 'l', 'r'}) {
            SCOPED_TRACE(std::string("marker edge ") + edge + " at scale " + std::to_string(scale));
            EXPECT_TRUE(wholeLine(image, deviceBand(square.box, edge, scale),
                                  edge == 't' || edge == 'b', ink));
        }
    }
}

// Qt keeps override cursors as a stack, so the null at the end also shows that the wait cursor was
// not pushed twice.
TEST_F(Controls, WaitCursorFollowsTheModel) {
    SetCursor(LoadCursor(IDC_WAIT));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    SetCursor(LoadCursor(IDC_ARROW));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Controls, MessageBoxesShowTheTextWithTheirIconAndAnswer) {
    std::string shownText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The answer has to be arranged before the call: MessageBox() returns only after the box is
    // closed, so this code runs from inside its event loop. The text and icon are copied out
    // because the box may be gone afterwards.
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shownText = box->text().toStdString();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(MessageBox(dialog_,
                         "Brak pami\xEA"
                         "ci!",
                         "NUV", MB_OK | MB_ICONSTOP),
              IDOK);
    EXPECT_EQ(shownText, "Brak pamięci!");
    EXPECT_EQ(icon, QMessageBox::Critical);

    whenModalOpens([](QWidget* modal) {
        // The other button of a two-button box, so the result is shown to follow the click and not
        // to be a fixed answer.
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(MessageBox(dialog_, "Dalej?", "NUV", MB_YESNO | MB_ICONQUESTION), IDNO);
}

TEST_F(Controls, FileChooserOffersLogsAndAddsTheExtension) {
    TempDir dir("qt-chooser");
    std::string initial = dir / "poprzedni.log";
    QString title, filter, suffix, accept;
    whenModalOpens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        title = chooser->windowTitle();
        filter = chooser->nameFilters().join(u';');
        suffix = chooser->defaultSuffix();
        accept = chooser->labelText(QFileDialog::Accept);
        // Typed into the name field, which has the focus and shows the initial name
        // (selectFile() leaves a focused field as it is), without case or extension.
        auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(name->hasFocus());
        EXPECT_EQ(name->text(), QStringLiteral("poprzedni.log"));
        // The typed name and the file on disk differ in two ways. The default suffix makes POMIAR
        // into POMIAR.log, and the search without regard to case then has to arrive at pomiar.LOG.
        name->setText(QStringLiteral("POMIAR"));
        // Called by name through the meta-object, since accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    ChooseFileRequest request{
        dialog_, "Odczyt pliku do bufora", "Bufor Transmisji (*.log)", "*.log", "log", initial};
    std::string chosen;
    std::string target = dir / "pomiar.LOG";
    // Creates the empty file before the chooser opens, so there is something to be found. The
    // callback above has not run yet at this point; it waits for the dialog.
    std::fclose(std::fopen(target.c_str(), "w"));
    ASSERT_TRUE(ChooseOpenFile(request, chosen));
    EXPECT_EQ(title, QStringLiteral("Odczyt pliku do bufora"));
    EXPECT_EQ(filter, QStringLiteral("Bufor Transmisji (*.log)"));
    EXPECT_EQ(suffix, QStringLiteral("log"));
    EXPECT_EQ(accept, QString::fromUtf8("&Otwórz")) << "Qt's own Polish, with its mnemonic";
    EXPECT_EQ(chosen, target) << "found without regard to case, with the default extension";

    whenModalOpens([](QWidget* modal) { QMetaObject::invokeMethod(modal, "reject"); });
    // A cancelled chooser reports false, which is how the caller tells it from a choice.
    EXPECT_FALSE(ChooseOpenFile(request, chosen));
}

// Qt's own words come from its Polish translations and its sizes and dates
// from the Polish locale, whatever the host's locale; the size and date columns
// are as wide as what they show, whatever layout an earlier run saved.
TEST_F(Controls, TheOpenDialogSpeaksPolishAndShowsSizesAndDatesWhole) {
    TempDir dir("qt-columns");
    const std::string log = dir / "pomiar.log";
    // 409600 bytes are exactly 400 KiB. The unnamed stream closes at the end of the statement, so
    // the size on disk is final before a dialog lists the file.
    std::ofstream(log) << std::string(409600, 'x');
    ChooseFileRequest request{
        dialog_, "Odczyt pliku do bufora", "Bufor Transmisji (*.log)", "*.log", "log", log};
    std::string chosen;

    // An earlier run leaves narrow columns; Qt keeps the layout for the next dialog.
    whenModalOpens([](QWidget* modal) {
        auto* view = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        // Columns 1 to 3 are everything after the name. Interactive mode lets the 20 pixels stand,
        // where an automatic mode would widen them again before the layout is kept.
        for (int column = 1; column < 4; ++column) {
            view->header()->setSectionResizeMode(column, QHeaderView::Interactive);
            view->header()->resizeSection(column, 20);
        }
        QMetaObject::invokeMethod(modal, "reject");
    });
    EXPECT_FALSE(ChooseOpenFile(request, chosen));

    struct Column {
        int number;
        QString header, text;
        int width = 0, needed = 0;
    };
    // The size column and the date column; the type between them, column 2, is not measured.
    std::vector<Column> columns = {{1, {}, {}}, {3, {}, {}}};
    QString cancel;
    bool rowShown = false;
    int dateEnd = 0, viewWidth = 0;
    whenModalOpens([&](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(chooser, nullptr);
        auto* view = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* model = view->model();
        // The row is looked up afresh on every use, because a model index may no longer hold after
        // the model has taken in more of the directory.
        auto row = [&] {
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
                QModelIndex name = model->index(r, 0, view->rootIndex());
                if (name.data().toString() == QStringLiteral("pomiar.log"))
                    return name;
            }
            return QModelIndex();
        };
        // The file model reads the directory in a thread of its own.
        rowShown = QTest::qWaitFor([&] { return row().isValid(); }, 10000);
        QCoreApplication::processEvents(); // the header fits the rows that came in
        if (rowShown) {
            for (Column& c : columns) {
                c.header = model->headerData(c.number, Qt::Horizontal).toString();
                c.text = row().siblingAtColumn(c.number).data().toString();
                c.width = view->header()->sectionSize(c.number);
                // Called through the base class, where sizeHintForColumn() is public; QTreeView's
                // override is protected.
                c.needed = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c.number);
            }
            // Where the date column ends as seen in the viewport: its left edge there plus its
            // width. If that lies beyond the viewport's width, the user would have to scroll to
            // read the date.
            dateEnd = view->header()->sectionViewportPosition(3) + columns[1].width;
            viewWidth = view->viewport()->width();
        }
        auto* buttons = chooser->findChild<QDialogButtonBox*>();
        if (buttons != nullptr && buttons->button(QDialogButtonBox::Cancel) != nullptr)
            cancel = buttons->button(QDialogButtonBox::Cancel)->text();
        // Closes the dialog whether or not the row turned up. The values are only gathered in here
        // and judged after ChooseOpenFile() has returned.
        QMetaObject::invokeMethod(chooser, "reject");
    });
    EXPECT_FALSE(ChooseOpenFile(request, chosen));
    ASSERT_TRUE(rowShown) << "pomiar.log is listed";
    EXPECT_EQ(cancel, QStringLiteral("Anuluj"));
    EXPECT_EQ(columns[0].header, QStringLiteral("Rozmiar"));
    EXPECT_EQ(columns[1].header, QStringLiteral("Data modyfikacji"));
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    // Expected texts are built with an explicit Polish locale, so the test does not depend on the
    // settings of the machine it runs on.
    EXPECT_EQ(columns[0].text, polish.formattedDataSize(409600)) << "400,00 KiB";
    EXPECT_EQ(columns[1].text,
              polish.toString(QFileInfo(QString::fromStdString(log)).lastModified(),
                              QLocale::ShortFormat));
    for (const Column& c : columns) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_GE(c.width, c.needed) << "the column shows its text whole";
    }
    EXPECT_LE(dateEnd, viewWidth) << "the date column ends inside the view";
}

TEST_F(Controls, ModalRunEndsFromARealClickInsideQtsLoop) {
    // The modal dialog is built from the same template as the fixture's, and the callbacks look it
    // up by that template. With the first one still there they could find the wrong window.
    DestroyWindow(dialog_);
    endOnDefault = true;
    // DialogBoxParam() holds the test until the dialog ends, so the click has to come from a timer
    // that fires in its loop.
    QTimer::singleShot(50, [] {
        HWND modal = ui::FindDialog(TemplateRef(kTemplateId));
        clickWidget(modal, kDefault);
    });
    QTimer deadline; // goes with the test, so it cannot end a later test's dialog
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        ADD_FAILURE() << "the click did not end the modal run within 20 s";
        // Ends a run that hangs. The -1 differs from the 42 given by the dialog procedure, so the
        // comparison below fails as well.
        EndDialog(ui::FindDialog(TemplateRef(kTemplateId)), -1);
    });
    deadline.start(20000);
    EXPECT_EQ(DialogBoxParam(TemplateRef(kTemplateId), HWND{}, recordingProc, 0), 42);
    EXPECT_FALSE(ui::FindDialog(TemplateRef(kTemplateId)));
    // The fixture's window was destroyed at the start; the cleared handle keeps TearDown() from
    // destroying it by its old value.
    dialog_ = HWND{};
}

// The pump waits out its 2 s with nothing to do. At most 0.1 s of CPU time, 5 %, may go into it,
// which a loop that polls without sleeping would far exceed.
TEST_F(Controls, IdleWindowUsesNoCpu) {
    double before = processCpuSeconds();
    PumpUntil([] { return false; }, 2000);
    double used = processCpuSeconds() - before;
    std::printf("CPU time of an idle window over 2 s: %.1f ms\n", used * 1000);
    EXPECT_LT(used, 0.1);
}

// A loop flooded with messages still lets a click through quickly.
TEST_F(Controls, ClickActsWithin100msWhileMessagesKeepComing) {
    // Static, because the window procedure is a lambda without captures and cannot reach a local
    // variable. It is set again below since a static keeps the false of an earlier run of this
    // test in the same process.
    static bool flooding = true;
    flooding = true;
    RegisterClass("FloodWindow", [](HWND w, UINT m, WPARAM, LPARAM) -> LRESULT {
        // Each message posts its successor, so the queue does not run dry while the flag is set. A
        // loop that turns to user input only when its queue is empty would not get to the click.
        if (m == kFloodMessage && flooding)
            PostMessage(w, kFloodMessage, 0, 0);
        return 0;
    });
    HWND flood = CreateWindow("FloodWindow", "", 0, 0, 0, 0, 0, HWND{});
    PostMessage(flood, kFloodMessage, 0, 0);
    std::optional<LatencyClock> sinceClick;
    QTimer::singleShot(200, [&] {
        // The clock starts right before the click, so the 200 ms of flooding before it are not
        // counted.
        sinceClick.emplace();
        clickWidget(dialog_, kButton);
    });
    ASSERT_TRUE(PumpUntil([] { return !received.empty(); }, 10000));
    ASSERT_TRUE(sinceClick.has_value());
    double latencyMs = sinceClick->elapsedMs();
    // The flood has to stop before the queue is drained: DispatchPending() would otherwise meet a
    // new message after each one it handles. The window goes after its last message.
    flooding = false;
    DispatchPending();
    DestroyWindow(flood);
    EXPECT_LT(latencyMs, 100.0);
}

// A loop that dispatches nothing (the DTR mode's) still gets its control on the
// screen at once and learns of ESC; what the user did meanwhile does not act
// after the loop.
TEST_F(Controls, LoopWithoutDispatchRepaintsItsControlAndSeesEscape) {
    // No event loop is run below, so this timer can fire only inside one of the calls the loop
    // makes. The test thereby shows that those calls let Qt take in the keyboard.
    QTimer::singleShot(300, [this] { QTest::keyClick(qt::WidgetOf(dialog_), Qt::Key_Escape); });
    auto* label = widgetAs<qt::StaticWidget>(dialog_, kLabel);
    // Ten seconds in microseconds, as a way out if ESC is not seen.
    uint64_t deadline = events::NowUs() + 10000000;
    int passes = 0;
    bool escaped = false;
    char text[32];
    while (!escaped && events::NowUs() < deadline) {
        std::snprintf(text, sizeof text, "Odczyt %d", ++passes);
        SetDlgItemText(dialog_, kLabel, text);
        RepaintNow(GetDlgItem(dialog_, kLabel));
        // Compares what was painted and not what was set. The text differs on each pass, so a
        // repaint that was put off would still show the one before.
        ASSERT_EQ(label->paintedText().toStdString(), text) << "painted at once";
        escaped = (GetAsyncKeyState(VK_ESCAPE) & 1) != 0;
        usleep(1000);
    }
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(commands().empty()) << "nothing is dispatched while the loop runs";
    // Gives a message left in the queue its chance to arrive. Without this step the second check
    // would merely repeat the first.
    DispatchPending();
    EXPECT_TRUE(commands().empty()) << "input during the loop is discarded, not queued";
}

// The close box of a loop's window ends the loop as ESC does; a click meanwhile
// (a row of the main dialog's list) is discarded.
TEST_F(Controls, CloseBoxDuringALoopIsEscapeAndClicksAreDiscarded) {
    // The click comes 200 ms before the close, so it has been made while the loop still runs. If
    // it were kept, it would be delivered by DispatchPending() below.
    QTimer::singleShot(100, [this] { clickWidget(dialog_, kButton); });
    QTimer::singleShot(300, [this] { qt::WidgetOf(dialog_)->close(); });
    uint64_t deadline = events::NowUs() + 10000000;
    bool escaped = false;
    while (!escaped && events::NowUs() < deadline) {
        // The one call in this loop that can let Qt's events in. It has to take both the click and
        // the close, and report the close as a press of ESC.
        escaped = (GetAsyncKeyState(VK_ESCAPE) & 1) != 0;
        usleep(1000);
    }
    EXPECT_TRUE(escaped) << "the close box ended the loop";
    DispatchPending();
    EXPECT_TRUE(commands().empty()) << "neither the click nor the close box acts afterwards";
}
