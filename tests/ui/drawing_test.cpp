// Device contexts record into the control's display list; setting the text,
// invalidating or uncovering clears it and the dialog paints again.
#include "resources/controls.h"
#include "tests/ui/ui_fixture.h"

namespace nuv::testing {
namespace {

using ui::DrawKind;

// Shared by the dialog procedure, a plain function with no access to the fixture, and the tests
// that read it. It outlives each test, so SetUp sets it back to zero.
int paints = 0;
BOOL CountPaintsProc(HWND, UINT message, WPARAM, LPARAM) {
    // Answering FALSE after counting leaves every message, the paint included, to the default
    // handling.
    if (message == WM_PAINT)
        ++paints;
    return FALSE;
}

class DrawingTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        paints = 0;
        // Creation only leaves the first WM_PAINT waiting: the count is still 0 afterwards and
        // becomes 1 when a test calls DispatchPending.
        dialog = CreateDialogParam(kChartDialogId, kNoWindow, CountPaintsProc, 0);
        ASSERT_TRUE(dialog);
        plot = GetDlgItem(dialog, kIdChartPlot);
    }
    // The reference follows the live list, so a test that holds it sees items recorded or cleared
    // later.
    const std::vector<ui::DrawItem>& plotList() { return headless::drawing(dialog, kIdChartPlot); }

    HWND dialog;
    HWND plot;
};

TEST_F(DrawingTest, TextOutRecordsColourAlignmentAndBackgroundMode) {
    HDC dc = GetDC(plot);
    ASSERT_TRUE(dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    // SetTextColor answers the colour it replaces. A fresh context starts with black, and the next
    // call gets back the white set here, which is how the setter is checked without a getter.
    EXPECT_EQ(SetTextColor(dc, RGB(255, 255, 255)), RGB(0, 0, 0));
    TextOut(dc, 12, 0, "User break!", 11);
    EXPECT_EQ(SetTextColor(dc, RGB(128, 0, 0)), RGB(255, 255, 255));
    TextOut(dc, 10, 0, "User break!xyz", 11); // the length counts, not the terminator
    ReleaseDC(plot, dc);

    ASSERT_EQ(plotList().size(), 2u);
    const ui::DrawItem& shadow = plotList()[0];
    EXPECT_EQ(shadow.kind, DrawKind::Text);
    EXPECT_EQ(shadow.from, (POINT{12, 0}));
    EXPECT_EQ(shadow.colour, RGB(255, 255, 255));
    // TA_TOP adds no bit of its own, so TA_CENTER alone is what the item holds.
    EXPECT_EQ(shadow.align, TA_CENTER);
    EXPECT_EQ(shadow.bkMode, TRANSPARENT);
    EXPECT_EQ(plotList()[1].colour, RGB(128, 0, 0));
    EXPECT_EQ(plotList()[1].text, "User break!");
    // A released context must refuse to draw. Otherwise a stale handle could still add items to
    // the control's list.
    EXPECT_FALSE(TextOut(dc, 0, 0, "released", 8));
}

TEST_F(DrawingTest, LinesFillsClipAndDrawTextCarryTheirState) {
    HDC dc = GetDC(plot);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 128));
    // The previous pen is kept so that it can be selected again before the new one is deleted; a
    // GDI object must not be deleted while a context holds it.
    HGDIOBJ oldPen = SelectObject(dc, pen);
    EXPECT_NE(oldPen, 0);
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
    RECT area{8, 8, 100, 50};
    FillRect(dc, &area, grey);
    HRGN clip = CreateRectRgn(8, 8, 100, 50);
    SelectClipRgn(dc, clip);
    DeleteObject(clip); // the context keeps its copy
    MoveTo(dc, 8, 20);
    LineTo(dc, 9, 30);
    LineTo(dc, 10, 25);
    // A null region takes the clip away, so the text below is recorded unclipped while the two
    // lines before it keep their clip.
    SelectClipRgn(dc, 0);
    RECT text{0, 0, 200, 20};
    // Length -1 means the text runs to its terminator.
    DrawText(dc, "Zakres", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(SelectObject(dc, oldPen), pen);
    DeleteObject(pen);
    DeleteObject(grey);
    ReleaseDC(plot, dc);

    // The list is read after the pen, brush and region are gone, so each item has to carry its
    // colour, width and clip as values and not as handles.
    const auto& list = plotList();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].kind, DrawKind::Fill);
    EXPECT_EQ(list[0].rect, area);
    EXPECT_EQ(list[0].colour, RGB(192, 192, 192));
    EXPECT_FALSE(list[0].clipped);
    EXPECT_EQ(list[1].kind, DrawKind::Line);
    EXPECT_EQ(list[1].from, (POINT{8, 20}));
    EXPECT_EQ(list[1].to, (POINT{9, 30}));
    EXPECT_EQ(list[1].colour, RGB(0, 0, 128));
    EXPECT_EQ(list[1].penWidth, 2);
    EXPECT_TRUE(list[1].clipped);
    EXPECT_EQ(list[1].clip, area);
    EXPECT_EQ(list[2].from, (POINT{9, 30})); // the next segment starts where the last ended
    EXPECT_EQ(list[3].kind, DrawKind::TextRect);
    EXPECT_EQ(list[3].text, "Zakres");
    EXPECT_EQ(list[3].format, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_FALSE(list[3].clipped);
}

// Three rounds record nine items in all, yet three remain: each full fill removes what the round
// before it left. Without that, a control repainted over and over would grow its list without end.
TEST_F(DrawingTest, AFillOverTheWholeControlDropsWhatItHides) {
    HWND range = GetDlgItem(dialog, kIdChartRange);
    RECT client;
    GetClientRect(range, &client);
    RECT part{0, 0, client.right / 2, client.bottom};
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
    for (int repaint = 0; repaint < 3; ++repaint) {
        HDC dc = GetDC(range);
        FillRect(dc, &client, grey);
        TextOut(dc, 0, 0, "range", 5);
        FillRect(dc, &part, grey); // hides only a part: the text stays listed
        ReleaseDC(range, dc);
    }
    const auto& list = headless::drawing(dialog, kIdChartRange);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].kind, DrawKind::Fill);
    EXPECT_EQ(list[1].kind, DrawKind::Text);
    EXPECT_EQ(list[2].rect, part);

    // Same full rectangle, but under a 2 by 2 clip, so the three items stay and the fill becomes
    // the fourth.
    HDC dc = GetDC(range);
    HRGN small = CreateRectRgn(0, 0, 2, 2);
    SelectClipRgn(dc, small);
    FillRect(dc, &client, grey); // clipped to a corner: nothing is hidden
    ReleaseDC(range, dc);
    DeleteObject(small);
    DeleteObject(grey);
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(DrawingTest, DialogFontIsAnswered) {
    HFONT font = static_cast<HFONT>(SendMessage(dialog, WM_GETFONT, 0, 0));
    EXPECT_NE(font, 0);
    HDC dc = GetDC(plot);
    // SelectObject answers the font it replaces, so a value other than 0 shows that the context
    // had one from the start and accepted the dialog's.
    EXPECT_NE(SelectObject(dc, font), 0);
    TextOut(dc, 0, 0, "x", 1);
    ReleaseDC(plot, dc);
    EXPECT_EQ(plotList()[0].font, font);
}

// Puts one item on a window's list, so that finding the list empty afterwards proves something
// cleared it.
void drawSomething(HWND window) {
    HDC dc = GetDC(window);
    TextOut(dc, 0, 0, "x", 1);
    ReleaseDC(window, dc);
}

TEST_F(DrawingTest, SettingTheTextOrInvalidatingClearsTheList) {
    drawSomething(plot);
    // Even an empty text counts as setting it.
    SetWindowText(plot, "");
    EXPECT_TRUE(plotList().empty());

    DispatchPending(); // the first paint after creation
    EXPECT_EQ(paints, 1);
    drawSomething(plot);
    // The second control is drawn on as a witness: invalidating the plot must leave its list
    // alone.
    drawSomething(GetDlgItem(dialog, kIdChartRange));
    InvalidateRect(plot, nullptr, FALSE);
    EXPECT_TRUE(plotList().empty());
    EXPECT_FALSE(headless::drawing(dialog, kIdChartRange).empty());
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE)); // the paint waits
    EXPECT_EQ(msg.message, WM_PAINT);
    DispatchPending();
    EXPECT_EQ(paints, 2);
    // One invalidation gives one paint; once that is dispatched the queue is empty again.
    EXPECT_FALSE(PeekMessage(&msg, kNoWindow, 0, 0, PM_NOREMOVE));

    // The dialog with the control's window rectangle: that control is cleared.
    drawSomething(plot);
    RECT frame;
    GetWindowRect(plot, &frame);
    InvalidateRect(dialog, &frame, FALSE);
    EXPECT_TRUE(plotList().empty());
    // UpdateWindow delivers the waiting paint directly, with no DispatchPending, and the count
    // goes from 2 to 3.
    UpdateWindow(dialog);
    EXPECT_EQ(paints, 3);

    drawSomething(plot);
    drawSomething(GetDlgItem(dialog, kIdChartRange));
    // A null rectangle means the whole dialog, so the lists of both controls go.
    InvalidateRect(dialog, nullptr, FALSE);
    EXPECT_TRUE(plotList().empty());
    EXPECT_TRUE(headless::drawing(dialog, kIdChartRange).empty());
}

TEST_F(DrawingTest, UncoveringWipesTheDrawingAndPaintsAtOnce) {
    // Takes the creation paint out of the way, leaving the count at 1. The 2 expected at the end
    // is then the paint made by uncovering, which no dispatch here could have delivered.
    DispatchPending();
    drawSomething(plot);
    headless::cover(dialog);
    EXPECT_TRUE(headless::covered(dialog));
    headless::uncover(dialog);
    EXPECT_TRUE(plotList().empty());
    EXPECT_EQ(paints, 2);
}

TEST_F(DrawingTest, RepaintNowReachesTheRenderer) {
    HWND block = plot;
    // Two calls in a row must count as two: requests to repaint now are not merged as pending
    // paints are.
    RepaintNow(block);
    RepaintNow(block);
    EXPECT_EQ(headless::repaintNowCount(block), 2);
}

} // namespace
} // namespace nuv::testing
