/*
 * Exercises the chart's channel, scrolling, scale and sample functions without opening a dialog.
 * Most tests put values into the globals chartView, valueScale or commLink, call one function and
 * check its return value or those same globals; a few call functions that need only their
 * arguments. Because the globals outlive a test, the fixture resets the chart view before and
 * after each one. The scroll results depend on the extent that SelectChannel copies and on the
 * page width, so those tests call select() first.
 */
#include "viewer/chart_view.h"

#include <gtest/gtest.h>

#include <cstring>

#include "records/records.h"
#include "resources/program_texts.h"

using namespace nuv;

namespace {

class ChartViewTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetChartView(); }
    void TearDown() override { ResetChartView(); }

    // A failed ASSERT_EQ leaves only this helper, not the test that called it, so the page width
    // then stays unset while the test runs on.
    static void select(int16_t index, int16_t pageWidth = 400) {
        chartView.channelIndex = index;
        ASSERT_EQ(SelectChannel(), 1);
        chartView.pageWidth = pageWidth;
    }
};

// The first three channels lie end to end, 32768 apart. The last starts at 131072 = 4 * 32768, so
// no row here begins at 98304, where index 3 would fall; asking for 3 gives row 4.
TEST_F(ChartViewTest, SelectChannelCopiesTheRowAndSkipsIndexThree) {
    struct Case {
        int16_t index, selected;
        const char* name;
        int32_t offset, extent;
        bool markers;
        COLORREF colour;
    } cases[] = {
        {0, 0, texts::kChartVol, 0, 32768, true, RGB(0, 0, 0)},
        {1, 1, texts::kChartCo2, 32768, 32768, true, RGB(128, 0, 0)},
        {2, 2, texts::kChartO2, 65536, 32768, true, RGB(0, 128, 0)},
        {3, 4, texts::kChartEkg, 131072, 327680, false, RGB(0, 0, 128)},
        {4, 4, texts::kChartEkg, 131072, 327680, false, RGB(0, 0, 128)},
    };
    for (const Case& c : cases) {
        // channelIndex is input and output at once: SelectChannel reads the wanted row from it and
        // writes back the row it took.
        chartView.channelIndex = c.index;
        EXPECT_EQ(SelectChannel(), 1) << c.index;
        EXPECT_EQ(chartView.channelIndex, c.selected);
        EXPECT_STREQ(chartView.channelName, c.name);
        EXPECT_EQ(chartView.channelOffset, c.offset) << c.index;
        EXPECT_EQ(chartView.channelExtent, c.extent) << c.index;
        EXPECT_EQ(chartView.showMarkers, c.markers) << c.index;
        EXPECT_EQ(chartView.penColour, c.colour) << c.index;
    }
}

TEST_F(ChartViewTest, SelectChannelRefusesIndexesOutsideTheTable) {
    // Channel 1 has a nonzero offset, so an untouched 32768 cannot be mistaken for cleared state.
    select(1);
    for (int16_t index : {int16_t{-1}, int16_t{5}, int16_t{32767}}) {
        chartView.channelIndex = index;
        EXPECT_EQ(SelectChannel(), 0) << index;
        EXPECT_EQ(chartView.channelOffset, 32768) << "nothing changes";
        EXPECT_STREQ(chartView.channelName, texts::kChartCo2);
    }
}

// An index already past the count also goes to 0. A plain modulo would fail here: (7 + 1) % 5 is
// 3.
TEST_F(ChartViewTest, NextIndexWrapsAtTheCount) {
    EXPECT_EQ(NextIndex(0, 5), 1);
    EXPECT_EQ(NextIndex(3, 5), 4);
    EXPECT_EQ(NextIndex(4, 5), 0);
    EXPECT_EQ(NextIndex(7, 5), 0);
    EXPECT_EQ(NextIndex(0, 1), 0);
}

// A line moves by 2 and a page by pageWidth, here 400. A result below 0 becomes the last page,
// extent - 400, and one above the extent becomes 0; the extent itself is still allowed. The check
// also applies to codes that do not move.
TEST_F(ChartViewTest, ScrollCodesAndTheirWrapOnEveryChannel) {
    // Index 3 is left out because it selects channel 4 and would only repeat that round.
    for (int16_t index : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{4}}) {
        select(index);
        const int32_t e = chartView.channelExtent;
        // Thumb positions run from 0 to 10000 over the extent. On channel 4, extent times thumb
        // reaches 327680 * 10000 = 3276800000, more than a signed 32-bit integer holds, so the
        // scaling needs a wider type.
        struct Case {
            int32_t from;
            WPARAM code;
            int thumb;
            int32_t to;
        } cases[] = {
            {0, SB_LINEUP, 0, e - 400}, // left from the start: the last page
            {1, SB_LINEUP, 0, e - 400}, // -1 is below 0 too
            {2, SB_LINEUP, 0, 0},
            {100, SB_LINEDOWN, 0, 102},
            {e - 2, SB_LINEDOWN, 0, e}, // the extent itself stays
            {e, SB_LINEDOWN, 0, 0},     // past the end: the start
            {e - 1, SB_LINEDOWN, 0, 0},
            {399, SB_PAGEUP, 0, e - 400},
            {400, SB_PAGEUP, 0, 0},
            {1000, SB_PAGEDOWN, 0, 1400},
            {e - 400, SB_PAGEDOWN, 0, e},
            {e - 399, SB_PAGEDOWN, 0, 0},
            {0, SB_THUMBPOSITION, 5000, e / 2},
            {0, SB_THUMBPOSITION, 10000, e},
            {0, SB_THUMBPOSITION, 65535, 0}, // a thumb past the range lands past the end
            {0, SB_THUMBPOSITION, 1, e / 10000},
            {777, SB_TOP, 0, 0},
            {0, SB_BOTTOM, 0, e - 400},
            {1234, SB_THUMBTRACK, 9000, 1234},
            {1234, SB_ENDSCROLL, 0, 1234},
            {e + 2, SB_ENDSCROLL, 0, 0}, // a position past the extent from another channel
        };
        for (const Case& c : cases)
            EXPECT_EQ(ScrolledX(c.from, c.code, c.thumb), c.to)
                << "channel " << index << " from " << c.from << " code " << c.code;
    }
}

TEST_F(ChartViewTest, APageWiderThanTheChannelNeverGivesANegativePosition) {
    select(0, 32767);
    // Set after select(), which would overwrite it. The last page would start at 1000 - 32767 =
    // -31767, and the result must be held at 0.
    chartView.channelExtent = 1000; // a channel narrower than one page
    EXPECT_EQ(ScrolledX(0, SB_LINEUP, 0), 0);
    EXPECT_EQ(ScrolledX(0, SB_BOTTOM, 0), 0);
}

TEST_F(ChartViewTest, StepOfZeroBecomesOne) {
    EXPECT_EQ(StepFromField(0), 1u);
    EXPECT_EQ(StepFromField(1), 1u);
    EXPECT_EQ(StepFromField(65535), 65535u);
}

// The number is read from the front of the text and whatever follows is ignored. Out-of-range
// values are held at plus or minus kMaxValueScale, and the result is rounded to six decimals,
// which turns 1e-300 into 0.
TEST_F(ChartViewTest, ScaleTexts) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"0,5", 0.5},
        {"0.25", 0.25},
        {"  2,5 pikseli", 2.5},
        {"1,2,3", 1.2}, // only the first comma is a decimal one
        {"-0,5", -0.5},
        {"", 3.0}, // no number: the previous scale stays
        {"abc", 3.0},
        {",", 3.0},
        {"nan", 3.0},
        {"1e308", kMaxValueScale},
        {"-1e308", -kMaxValueScale},
        {"inf", kMaxValueScale},
        {"0.1234567", 0.123457}, // what the field shows afterwards
        {"1e-300", 0.0},
    };
    // The previous scale passed in is 3.0, a value no readable text in the table yields, so a
    // fallback is recognisable.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ScaleFromText(c.text, 3.0), c.expected) << '"' << c.text << '"';
}

TEST_F(ChartViewTest, SamplesAreReadOnlyInsideTheBuffer) {
    ASSERT_EQ(AllocateTransferBuffer(), 1);
    std::memset(commLink.bufferAddress, 0, kTransferBufferSize);
    // Samples are 16-bit words with the low byte first: 0x34, 0x12 reads as 0x1234, and the last
    // two bytes 0xFE, 0xFF read as 0xFFFE, which is -2 when signed.
    commLink.bufferAddress[0] = 0x34;
    commLink.bufferAddress[1] = 0x12;
    commLink.bufferAddress[kTransferBufferSize - 2] = 0xFE;
    commLink.bufferAddress[kTransferBufferSize - 1] = 0xFF;
    int16_t value = 99;
    EXPECT_TRUE(ReadSample(0, &value));
    EXPECT_EQ(value, 0x1234);
    EXPECT_TRUE(ReadSample(kTransferBufferSize / 2 - 1, &value));
    EXPECT_EQ(value, -2);
    // Set again so that the check below proves a refused read leaves the output alone.
    value = 99;
    EXPECT_FALSE(ReadSample(kTransferBufferSize / 2, &value));
    EXPECT_FALSE(ReadSample(-1, &value));
    EXPECT_EQ(value, 99);
    FreeTransferBuffer();
    EXPECT_FALSE(ReadSample(0, &value)) << "no buffer, no sample";
}

TEST_F(ChartViewTest, HeightsAroundTheMiddleLine) {
    chartView.plotRect = RECT{8, 8, 392, 292}; // half = 142, middle line at 150
    valueScale = 1.0;
    EXPECT_EQ(SampleY(0), 150);
    EXPECT_EQ(SampleY(100), 50);
    EXPECT_EQ(SampleY(-100), 250);
    valueScale = 0.5;
    // 3 * 0.5 = 1.5 is cut to 1, giving 150 - 1 = 149. For -3 the cut gives -1 and 151; rounding
    // down would give 152.
    EXPECT_EQ(SampleY(3), 149) << "the product is cut toward zero";
    EXPECT_EQ(SampleY(-3), 151);
    // Only the side is checked: a huge product must stay above or below the plot and not wrap
    // round to the opposite side.
    valueScale = kMaxValueScale;
    EXPECT_LT(SampleY(32767), 8);
    EXPECT_GT(SampleY(-32768), 292);
}

} // namespace
