/*
 * Drives the chart dialog through headless controls and checks the lines it draws, its texts and
 * its scroll bar. A test changes samples, a field or the scroll position, has the window painted,
 * then reads the recorded display list; samples written straight into the buffer show only after
 * an InvalidateRect and a paint. The view lives in the global chartView, with sampleStep and
 * valueScale beside it, and some tests set its fields directly. Scroll positions and channel
 * extents count two units to a sample, so scrollX 32768 is sample 16384, while the range text and
 * visibleEnd count samples from the channel's start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/real.h"
#include "platform/fs/settings.h"
#include "resources/program_texts.h"
#include "viewer_fixture.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

// Each test starts with a freshly opened chart on VOL. The helpers that act on the chart paint it
// before they return, so plot() and points() can be read straight after them.
class ChartDialogTest : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        chart_ = openChart();
    }

    // Refers to the recorded list itself; a test that compares two moments must take a copy first.
    const std::vector<ui::DrawItem>& plot() const {
        return headless::drawing(chart_, kIdChartPlot);
    }
    // Markers add four lines to each point, so curvePoints has to be told whether they are in the
    // list.
    std::vector<POINT> points() const { return curvePoints(plot(), chartView.showMarkers); }
    // The y of a sample of 0. Screen y grows downwards, so a sample of 100 at scale 1 lies at
    // middle() - 100. For a plot from 8 to 292 this is 292 - 142 = 150.
    int32_t middle() const {
        const RECT& r = chartView.plotRect;
        return r.bottom - (r.bottom - r.top) / 2;
    }
    // The plot's width in pixels; a full plot holds one point more than this.
    int32_t columns() const { return chartView.plotRect.right - chartView.plotRect.left; }

    // A failed ASSERT in this helper ends only the helper; the test itself runs on.
    void setField(int id, const std::string& text) {
        ASSERT_TRUE(headless::type(chart_, id, text));
        ASSERT_TRUE(headless::leaveField(chart_, id));
        paint(chart_);
    }
    // The position matters for the thumb codes; the line, page and end codes are sent with 0.
    void scrollTo(WPARAM code, int pos = 0) {
        ASSERT_TRUE(headless::scroll(chart_, kIdChartScroll, code, pos));
        paint(chart_);
    }
    void nextChannel() {
        ASSERT_TRUE(headless::click(chart_, kIdChartChannel));
        paint(chart_);
    }

    HWND chart_{};
};

TEST_F(ChartDialogTest, OpeningShowsTheFirstChannelAndTheSettingsInUse) {
    EXPECT_EQ(headless::text(chart_, kIdChartStep), "1");
    EXPECT_EQ(headless::text(chart_, kIdChartScale), "1.000000");
    EXPECT_EQ(headless::text(chart_, kIdChartChannel), texts::kChartVol);
    // The literal is split before "bek" because b is a hex digit and would be read as part of the
    // escape. The number shown is the channel's extent, two units for each of VOL's 16384 samples.
    EXPECT_EQ(headless::text(chart_, kIdChartTotal), "Liczba wszystkich pr\xF3"
                                                     "bek X: 32768.");
    EXPECT_EQ(headless::caption(chart_), "Wykres danych Ardo") << "no log saved or loaded yet";
    headless::ScrollState bar = headless::scrollState(chart_, kIdChartScroll);
    EXPECT_EQ(bar.min, 0);
    EXPECT_EQ(bar.max, 10000);
    EXPECT_EQ(bar.pos, 0);

    RECT client = headless::clientRect(chart_, kIdChartPlot);
    EXPECT_GE(client.right - client.left, 600);
    EXPECT_GE(client.bottom - client.top, 300);
    // A page is the whole client width, whereas the plot is 8 pixels narrower on each side.
    EXPECT_EQ(chartView.pageWidth, client.right - client.left);
    EXPECT_EQ(chartView.plotRect,
              (RECT{client.left + 8, client.top + 8, client.right - 8, client.bottom - 8}));
    EXPECT_EQ(rangeText(chart_), "Zakres widocznych X: <0," + std::to_string(columns() + 1) + ">");
}

TEST_F(ChartDialogTest, SamplesAreDrawnAroundTheMiddleLineWithMarkers) {
    setSample(0, 100);
    setSample(1, -100);
    setSample(2, 0);
    setSample(3, 32767); // far above the plot: clipped
    InvalidateRect(chart_, nullptr, FALSE);
    paint(chart_);

    const RECT& r = chartView.plotRect;
    ASSERT_FALSE(plot().empty());
    EXPECT_EQ(plot().front().kind, ui::DrawKind::Fill) << "the background comes first";
    EXPECT_EQ(plot().front().rect, r);
    EXPECT_EQ(plot().front().colour, RGB(192, 192, 192));

    // Each point gives five lines: the segment that reaches it, then the four sides of its marker.
    // Segments are therefore at 0, 5, 10 and 15, and four points need the 20 lines asked for.
    std::vector<ui::DrawItem> lines = linesOf(plot());
    ASSERT_GE(lines.size(), 20u);
    // The first segment is level: it leads from the left edge to the first point, one pixel in, at
    // that point's own height.
    EXPECT_EQ(lines[0].from, (POINT{r.left, middle() - 100})) << "the start, at the left edge";
    EXPECT_EQ(lines[0].to, (POINT{r.left + 1, middle() - 100})) << "100 pixels above the middle";
    // The marker square around the first point, then the segment from its centre.
    EXPECT_EQ(lines[1].from, (POINT{r.left + 1 - 3, middle() - 100 - 3}));
    EXPECT_EQ(lines[2].to, (POINT{r.left + 1 + 3, middle() - 100 + 3}));
    EXPECT_EQ(lines[5].from, (POINT{r.left + 1, middle() - 100}));
    EXPECT_EQ(lines[5].to, (POINT{r.left + 2, middle() + 100}));
    EXPECT_EQ(lines[10].to, (POINT{r.left + 3, middle()}));
    // The y is not held to the plot; the clip rectangle checked below keeps the line inside.
    EXPECT_LT(lines[15].to.y, r.top);
    for (const ui::DrawItem& line : lines) {
        ASSERT_TRUE(line.clipped);
        EXPECT_EQ(line.clip, r);
        EXPECT_EQ(line.colour, RGB(0, 0, 0));
        EXPECT_EQ(line.penWidth, 1);
    }
    std::vector<POINT> curve = points();
    ASSERT_EQ(curve.size(), static_cast<size_t>(columns() + 1)) << "one point per column";
    EXPECT_EQ(curve.back().x, r.right + 1) << "the last column lies at the clip's edge";
}

// Sets the plot by hand and calls DrawCurve directly, so the numbers do not depend on the dialog's
// real size: 392 - 8 = 384 columns, hence 385 points at step 1.
TEST_F(ChartDialogTest, RangeTextOfAFourHundredPixelControl) {
    chartView.plotRect = RECT{8, 8, 392, 292}; // a 400 x 300 client area less the margins
    HDC dc = GetDC(chartView.chartControl);
    InvalidateRect(chartView.chartControl, nullptr, FALSE);
    InvalidateRect(GetDlgItem(chart_, kIdChartRange), nullptr, FALSE);
    DrawCurve(dc);
    ReleaseDC(chartView.chartControl, dc);
    EXPECT_EQ(rangeText(chart_), "Zakres widocznych X: <0,385>");
    EXPECT_EQ(chartView.visibleEnd, 385);
    EXPECT_EQ(points().size(), 385u);
    const ui::DrawItem& text = headless::drawing(chart_, kIdChartRange).back();
    EXPECT_EQ(text.format, DT_CENTER | DT_VCENTER);
    EXPECT_EQ(text.bkMode, TRANSPARENT);
    EXPECT_EQ(headless::drawing(chart_, kIdChartRange).front().kind, ui::DrawKind::Fill);
}

TEST_F(ChartDialogTest, ScrollingMovesTheViewAndTheThumb) {
    chartView.pageWidth = 400;
    // A line up from 0 wraps round to the last page, 32768 - 400 = 32368. The thumb goes to 32368
    // * 10000 / 32768 = 9877, and the range starts at sample 32368 / 2 = 16184.
    scrollTo(SB_LINEUP);
    EXPECT_EQ(chartView.scrollX, 32768 - 400);
    EXPECT_EQ(headless::scrollState(chart_, kIdChartScroll).pos, (32768 - 400) * 10000 / 32768);
    EXPECT_EQ(rangeText(chart_).rfind("Zakres widocznych X: <16184,", 0), 0u) << rangeText(chart_);

    // Thumb positions are parts of 10000 of the extent: 5000 gives 16384, which is sample 8192.
    scrollTo(SB_THUMBPOSITION, 5000);
    EXPECT_EQ(chartView.scrollX, 32768 / 2);
    EXPECT_EQ(headless::scrollState(chart_, kIdChartScroll).pos, 5000);
    EXPECT_EQ(rangeText(chart_).rfind("Zakres widocznych X: <8192,", 0), 0u) << rangeText(chart_);
    EXPECT_EQ(points().size(), static_cast<size_t>(columns() + 1));

    scrollTo(SB_TOP);
    EXPECT_EQ(chartView.scrollX, 0);
    scrollTo(SB_BOTTOM);
    EXPECT_EQ(chartView.scrollX, 32768 - 400);
    EXPECT_EQ(chartView.visibleEnd, 16384) << "the last page stops at the channel's end";
    // From sample 16184 to the end at 16384 only 200 are left, fewer than the plot has columns.
    EXPECT_EQ(points().size(), 200u);
}

TEST_F(ChartDialogTest, AScrollThatChangesNothingDoesNotRepaint) {
    // A copy, since plot() returns a reference that would follow any change.
    std::vector<ui::DrawItem> before = plot();
    // Tracking the thumb is ignored; the view moves only once SB_THUMBPOSITION arrives.
    ASSERT_TRUE(headless::scroll(chart_, kIdChartScroll, SB_THUMBTRACK, 3000));
    EXPECT_EQ(plot().size(), before.size());
    paint(chart_);
    EXPECT_EQ(plot().size(), before.size()) << "no paint was asked for";
    EXPECT_EQ(chartView.scrollX, 0);
}

TEST_F(ChartDialogTest, TheChannelButtonCyclesBackToVol) {
    struct Step {
        const char* name;
        const char* total;
        COLORREF colour;
        // VOL comes last because the chart opens on it and the first press already leads to CO2.
        bool markers;
    } steps[] = {
        {texts::kChartCo2, "32768.", RGB(128, 0, 0), true},
        {texts::kChartO2, "32768.", RGB(0, 128, 0), true},
        {texts::kChartEkg, "327680.", RGB(0, 0, 128), false},
        {texts::kChartVol, "32768.", RGB(0, 0, 0), true},
    };
    for (const Step& s : steps) {
        nextChannel();
        EXPECT_EQ(headless::text(chart_, kIdChartChannel), s.name);
        EXPECT_EQ(headless::text(chart_, kIdChartTotal),
                  std::string("Liczba wszystkich pr\xF3") + "bek X: " + s.total);
        std::vector<ui::DrawItem> lines = linesOf(plot());
        // EKG is drawn without markers, which leaves the one segment per point.
        size_t perPoint = s.markers ? 5 : 1;
        EXPECT_EQ(lines.size(), perPoint * static_cast<size_t>(columns() + 1)) << s.name;
        for (const ui::DrawItem& line : lines)
            ASSERT_EQ(line.colour, s.colour) << s.name;
    }
}

TEST_F(ChartDialogTest, EachChannelDrawsItsOwnStretch) {
    // VOL, CO2 and O2 follow each other in stretches of 16384 samples. O2 ends at 49152, and EKG
    // begins only at 65536.
    const int32_t starts[] = {0, 16384, 32768, 65536}; // sample indexes
    // Each channel gets its own height, 10 to 40, in its second sample, so a plot that read
    // another channel's stretch would show the wrong one.
    for (int n = 0; n < 4; ++n)
        setSample(starts[n] + 1, static_cast<int16_t>(10 * (n + 1)));
    setSample(49152, 77); // between O2 and EKG: never shown
    InvalidateRect(chart_, nullptr, FALSE);
    paint(chart_);
    for (int n = 0; n < 4; ++n) {
        if (n > 0)
            nextChannel();
        std::vector<POINT> curve = points();
        ASSERT_GE(curve.size(), 3u);
        EXPECT_EQ(curve[0].y, middle());
        EXPECT_EQ(curve[1].y, middle() - 10 * (n + 1)) << "channel " << n;
        EXPECT_EQ(curve[2].y, middle());
    }
}

TEST_F(ChartDialogTest, ADecimalCommaInTheScaleHalvesTheCurve) {
    for (int32_t i = 0; i < 16384; ++i)
        setSample(i, 100);
    // The comma is taken as a decimal point, and the field is rewritten with a point and six
    // decimals. Samples of 100 then lie 50 pixels above the middle.
    setField(kIdChartScale, "0,5");
    EXPECT_EQ(headless::text(chart_, kIdChartScale), "0.500000");
    EXPECT_DOUBLE_EQ(valueScale, 0.5);
    for (const POINT& p : points())
        ASSERT_EQ(p.y, middle() - 50);
}

TEST_F(ChartDialogTest, ScaleTextsThatAreNoNumberKeepTheScaleInUse) {
    for (int32_t i = 0; i < 16384; ++i)
        setSample(i, 10);
    // Starts from 2, not from the opening value 1, so that keeping the scale can be told from
    // resetting it.
    setField(kIdChartScale, "2");
    struct Case {
        const char* text;
        const char* shown;
        // The cases run in order on one chart, so the first two keep the 2. At -0.5 a sample of 10
        // lies 5 pixels below the middle; 1e308 is held to 1000000. A height of 0 marks the case
        // where only "above the plot" is checked.
        int32_t height; // of a sample of 10
    } cases[] = {
        {"", "2.000000", 20},
        {"abc", "2.000000", 20},
        {"-0,5", "-0.500000", -5},
        {"1e308", "1000000.000000", 0}, // far above the plot: every point clipped
    };
    for (const Case& c : cases) {
        setField(kIdChartScale, c.text);
        EXPECT_EQ(headless::text(chart_, kIdChartScale), c.shown) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(valueScale, ParseReal(c.shown)) << "the field shows the scale in use";
        std::vector<POINT> curve = points();
        ASSERT_FALSE(curve.empty());
        if (c.height != 0)
            EXPECT_EQ(curve[0].y, middle() - c.height) << c.text;
        else
            EXPECT_LT(curve[0].y, chartView.plotRect.top) << c.text;
    }
}

// Unlike the scale, a step that cannot be used does not keep the one before: "0", "-5", "abc" and
// 99999999 all give 1, even after the 7. 65535 is still accepted.
TEST_F(ChartDialogTest, StepTexts) {
    struct Case {
        const char* text;
        uint32_t step;
    } cases[] = {{"7", 7}, {"0", 1}, {"-5", 1}, {"abc", 1}, {"99999999", 1}, {"65535", 65535}};
    for (const Case& c : cases) {
        setField(kIdChartStep, c.text);
        EXPECT_EQ(headless::text(chart_, kIdChartStep), std::to_string(c.step)) << c.text;
        EXPECT_EQ(sampleStep, c.step) << c.text;
        // The end is the step times the number of points, limited by the plot's width or by the
        // channel. It may pass the last sample: at step 65535 one point covers VOL, and the end is
        // 65535, not 16384.
        int64_t end = std::min<int64_t>(int64_t{c.step} * (columns() + 1),
                                        ((16384 + c.step - 1) / c.step) * int64_t{c.step});
        EXPECT_EQ(chartView.visibleEnd, end) << c.text;
    }
}

TEST_F(ChartDialogTest, EkgStopsAtTheEndOfTheBuffer) {
    for (int i = 0; i < 3; ++i)
        nextChannel();
    // EKG has index 4, not 3: its stretch starts at 4 * 16384 = 65536.
    ASSERT_EQ(chartView.channelIndex, 4);
    const int32_t lastSample = kTransferBufferSize / 2 - 1;
    setSample(lastSample, 55);
    // The offset is taken from EKG's first sample and doubled into scroll units. It is set
    // directly because one thumb position here spans 327680 / 10000, nearly 33 units, too coarse
    // to hit a given sample.
    chartView.scrollX = 2 * (lastSample - 65536 - 9); // ten samples before the buffer ends
    InvalidateRect(chart_, nullptr, FALSE);
    paint(chart_);
    std::vector<POINT> curve = points();
    ASSERT_EQ(curve.size(), 10u);
    EXPECT_EQ(curve.back().y, middle() - 55);
    EXPECT_EQ(chartView.visibleEnd, kTransferBufferSize / 2 - 65536);

    setField(kIdChartStep, "65535"); // from the start: three points, then past the buffer
    scrollTo(SB_TOP);
    // The points are samples 0, 65535 and 131070 of the channel; the next, 196605, would lie past
    // the buffer, yet it is what visibleEnd shows.
    EXPECT_EQ(points().size(), 3u);
    EXPECT_EQ(chartView.visibleEnd, 3 * 65535);

    scrollTo(SB_THUMBPOSITION, 10000); // at the extent: nothing to draw, nothing read
    EXPECT_EQ(chartView.scrollX, 327680);
    EXPECT_TRUE(linesOf(plot()).empty());
    // An empty range has the same number at both ends, here 327680 / 2.
    EXPECT_EQ(rangeText(chart_), "Zakres widocznych X: <163840,163840>");
}

TEST_F(ChartDialogTest, VolAfterEkgKeepsAPositionPastItsEnd) {
    for (int i = 0; i < 3; ++i)
        nextChannel();
    scrollTo(SB_THUMBPOSITION, 5000);
    EXPECT_EQ(chartView.scrollX, 327680 / 2);
    EXPECT_EQ(rangeText(chart_).rfind("Zakres widocznych X: <81920,", 0), 0u);
    nextChannel();
    ASSERT_EQ(chartView.channelIndex, 0);
    // Changing the channel does not bring scrollX back into the new extent: 163840 stays although
    // VOL ends at 32768, and the drawing has to cope with it.
    EXPECT_EQ(chartView.scrollX, 327680 / 2);
    EXPECT_TRUE(linesOf(plot()).empty()) << "beyond VOL's extent nothing is drawn";
    EXPECT_EQ(rangeText(chart_), "Zakres widocznych X: <81920,81920>");
    // Any line down from beyond the extent wraps to the start, which makes the curve visible
    // again.
    scrollTo(SB_LINEDOWN);
    EXPECT_EQ(chartView.scrollX, 0);
    EXPECT_FALSE(linesOf(plot()).empty());
}

TEST_F(ChartDialogTest, ScrollingAtAndPastBothEndsOnEveryChannel) {
    for (int channel = 0; channel < 4; ++channel) {
        if (channel > 0)
            nextChannel();
        const int32_t extent = chartView.channelExtent;
        const int32_t page = chartView.pageWidth;
        scrollTo(SB_TOP);
        // Paging up from 0 wraps to the last full page; paging down from there lands exactly on
        // the extent, where nothing is drawn, and only the next step down wraps to 0.
        scrollTo(SB_PAGEUP);
        EXPECT_EQ(chartView.scrollX, extent - page);
        scrollTo(SB_PAGEDOWN);
        EXPECT_EQ(chartView.scrollX, extent);
        EXPECT_TRUE(linesOf(plot()).empty());
        scrollTo(SB_LINEDOWN);
        EXPECT_EQ(chartView.scrollX, 0);
        // A thumb position above the bar's 10000 leads past the extent, so it too ends at the
        // start.
        scrollTo(SB_THUMBPOSITION, 65535);
        EXPECT_EQ(chartView.scrollX, 0);
        // The last position before the end: on VOL 9999 * 32768 / 10000 = 32764, which is sample
        // 16382.
        scrollTo(SB_THUMBPOSITION, 9999);
        EXPECT_GT(chartView.visibleEnd, 0);
    }
}

TEST_F(ChartDialogTest, EditStartsTheLogEditorWithTheLogName) {
    ASSERT_TRUE(headless::click(chart_, kIdChartEdit));
    EXPECT_TRUE(headless::commands().empty()) << "no editor on the unnumbered template";
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, texts::kNothingSavedYet);

    // Puts a numbered name where a saved log would leave its own; that alone makes the button
    // start the editor.
    std::snprintf(ardoLogName, kNameAreaSize, "C:\\NUV\\ARDO003W.LOG");
    ASSERT_TRUE(headless::click(chart_, kIdChartEdit));
    ASSERT_EQ(headless::commands().size(), 1u);
    EXPECT_EQ(headless::commands().back(), "notepad C:\\NUV\\ARDO003W.LOG");

    // The setting takes effect with the dialog still open, so it is read at the click. Only %s is
    // replaced; %d goes through as plain text.
    WritePrivateProfileString("Communication", "LOG_Edit", "hexed -w %s %d", commLink.iniPath);
    std::snprintf(ardoLogName, kNameAreaSize, "C:\\NUV\\ARDO004W.LOG");
    ASSERT_TRUE(headless::click(chart_, kIdChartEdit));
    EXPECT_EQ(headless::commands().back(), "hexed -w C:\\NUV\\ARDO004W.LOG %d");
}

// Step and scale outlive the dialog, while the channel and the scroll position start again at VOL
// and 0.
TEST_F(ChartDialogTest, SettingsStayForTheNextOpening) {
    setField(kIdChartStep, "3");
    setField(kIdChartScale, "0,25");
    for (int i = 0; i < 2; ++i)
        nextChannel();
    scrollTo(SB_PAGEDOWN);
    EndDialog(chart_, 1);
    HWND again = openChart();
    EXPECT_EQ(headless::text(again, kIdChartStep), "3");
    EXPECT_EQ(headless::text(again, kIdChartScale), "0.250000");
    EXPECT_EQ(headless::text(again, kIdChartChannel), texts::kChartVol);
    EXPECT_EQ(chartView.scrollX, 0);
}

TEST_F(ChartDialogTest, ShowChartRunsModallyUntilClosed) {
    DestroyWindow(chart_); // only the modal one exists
    for (int result : {IDOK, IDCANCEL}) {
        // Emptied for each round, so the check after ShowChart also proves that the callback ran.
        std::string caption;
        // Has to be set up before ShowChart, which returns only once the dialog is closed; the
        // click inside the callback is what closes it.
        headless::whenDialogOpens(TemplateRef(kChartDialogId), [&](HWND dialog) {
            caption = headless::caption(dialog);
            headless::click(dialog, result);
        });
        ShowChart(owner_);
        EXPECT_EQ(caption, "Wykres danych Ardo");
    }
}

} // namespace
