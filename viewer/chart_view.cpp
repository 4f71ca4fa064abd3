/*
 * Draws one channel of the transfer buffer as a curve and works out the numbers behind scrolling
 * and scaling it. SelectChannel copies a table row into the shared chartView; DrawCurve then walks
 * the samples from scrollX, turning each into a pixel row through ReadSample and SampleY, and
 * leaves its stopping point in visibleEnd for the range text. A channel has to be selected and
 * plotRect and chartControl set before drawing. ScrolledX, StepFromField and ScaleFromText only
 * return new values, which the caller stores in scrollX, sampleStep and valueScale.
 */
#include "viewer/chart_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/real.h"
#include "common/text.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/program_texts.h"

namespace nuv {

// Offsets and extents are in bytes, so 32768 is 16384 samples. The first three rows lie back to
// back up to byte 98304; the EKG row starts at 131072, leaving a stretch that no row covers.
const ChannelRow kChannels[4] = {
    {0, texts::kChartVol, 0, 32768, true, RGB(0, 0, 0)},
    {1, texts::kChartCo2, 32768, 32768, true, RGB(128, 0, 0)},
    {2, texts::kChartO2, 65536, 32768, true, RGB(0, 128, 0)},
    {4, texts::kChartEkg, 131072, 327680, false, RGB(0, 0, 128)},
};

ChartView chartView;
uint32_t sampleStep = 1;
double valueScale = 1.0;

namespace {

constexpr int16_t kSkippedIndex = 3;
constexpr int16_t kEkgIndex = 4;
constexpr int kPenWidth = 1;
// Heights are cut to this many pixels either side before they become coordinates;
// the clip to the plot hides everything that far out anyway.
constexpr double kHeightLimit = 1e6;
constexpr int32_t kBufferSamples = static_cast<int32_t>(kTransferBufferSize / 2);
constexpr int kRangeTextSize = 64;

// Matches the index field, not the array position: the row with index 4 is the fourth element.
// Index 3 gives nullptr.
const ChannelRow* rowOf(int16_t index) {
    for (const ChannelRow& row : kChannels)
        if (row.index == index)
            return &row;
    return nullptr;
}

// The first sample index past the channel, or past the buffer when the channel
// reaches beyond it (EKG).
int64_t channelEnd(int32_t base, int32_t count) {
    int64_t end = static_cast<int64_t>(base) + count;
    return end < kBufferSamples ? end : kBufferSamples;
}

// Extends the curve from the current position, which the caller must have set with MoveTo before
// the first point.
void drawPoint(HDC dc, int x, int y) {
    LineTo(dc, x, y);
    if (!chartView.showMarkers)
        return;
    FrameBox(dc, x - kMarkerHalfSize, y - kMarkerHalfSize, x + kMarkerHalfSize, y + kMarkerHalfSize,
             kPenWidth, chartView.penColour);
    MoveTo(dc, x, y); // the next segment starts at the point, not at a corner
}

// Needs visibleEnd from the drawing just finished. scrollX is halved because the text counts
// samples, not bytes.
void drawRangeText() {
    HWND control = GetDlgItem(GetParent(chartView.chartControl), kIdChartRange);
    if (!control)
        return;
    HDC dc = GetDC(control);
    RECT client;
    GetClientRect(control, &client);
    FillBox(dc, client, kChartBackground);
    SetBkMode(dc, TRANSPARENT);
    char text[kRangeTextSize];
    std::snprintf(text, sizeof text, texts::kChartRange, static_cast<long>(chartView.scrollX / 2),
                  static_cast<long>(chartView.visibleEnd));
    DrawText(dc, text, -1, &client, DT_CENTER | DT_VCENTER);
    ReleaseDC(control, dc);
}

} // namespace

int16_t SelectChannel() {
    if (chartView.channelIndex < 0 || chartView.channelIndex >= kChannelCount)
        return 0;
    // Rewritten before the lookup, so every index that gets this far has a row and the result of
    // rowOf needs no null check.
    if (chartView.channelIndex == kSkippedIndex)
        chartView.channelIndex = kEkgIndex;
    const ChannelRow* row = rowOf(chartView.channelIndex);
    chartView.channelOffset = row->offset;
    chartView.channelExtent = row->extent;
    chartView.channelName = row->name;
    chartView.showMarkers = row->markers;
    chartView.penColour = row->colour;
    return 1;
}

// With n = 5, index 4 wraps to 0, while 2 gives 3, which SelectChannel then turns into 4.
int16_t NextIndex(int16_t value, int16_t n) {
    if (value < n - 1)
        return static_cast<int16_t>(value + 1);
    return 0;
}

int16_t FillBox(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush == 0)
        return 0;
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    return 1;
}

void FrameBox(HDC dc, int left, int top, int right, int bottom, int penWidth, COLORREF colour) {
    HPEN pen = CreatePen(PS_SOLID, penWidth, colour);
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveTo(dc, left, top);
    LineTo(dc, right, top);
    LineTo(dc, right, bottom);
    LineTo(dc, left, bottom);
    LineTo(dc, left, top);
    // The pen has to be out of the device context before it is deleted. The current position is
    // left at the top left corner.
    SelectObject(dc, previous);
    DeleteObject(pen);
}

bool ReadSample(int32_t index, int16_t* value) {
    if (commLink.bufferAddress == nullptr || index < 0 || index >= kBufferSamples)
        return false;
    // Put together byte by byte, so the host's byte order does not matter: bytes 34 FF (hex) give
    // FF34, which is -204.
    const uint8_t* at = commLink.bufferAddress + 2 * static_cast<uint32_t>(index);
    *value = static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
    return true;
}

// With plotRect from 8 to 208, half is 100; value 50 at scale 0.5 has height 25 and lands on row
// 208 - 25 - 100 = 83. The limits keep the cast to int32_t in range, and NaN is caught first
// because it would pass both comparisons.
int32_t SampleY(int16_t value) {
    const RECT& plot = chartView.plotRect;
    int32_t half = (plot.bottom - plot.top) / 2;
    double height = std::trunc(value * valueScale);
    if (std::isnan(height))
        height = 0;
    if (height > kHeightLimit)
        height = kHeightLimit;
    if (height < -kHeightLimit)
        height = -kHeightLimit;
    return plot.bottom - static_cast<int32_t>(height) - half;
}

void DrawCurve(HDC dc) {
    const RECT& plot = chartView.plotRect;
    HPEN pen = CreatePen(PS_SOLID, kPenWidth, chartView.penColour);
    HGDIOBJ previousPen = SelectObject(dc, pen);
    FillBox(dc, plot, kChartBackground);

    int32_t base = chartView.channelOffset / 2;
    int32_t count = chartView.channelExtent / 2;
    int32_t first = chartView.scrollX / 2;
    int64_t end = channelEnd(base, count);
    int64_t start = static_cast<int64_t>(base) + first;

    int16_t value = 0; // past the buffer's end the start lies on the middle line
    // When nothing can be read, value stays 0 and the curve starts on the middle line.
    if (start < end)
        ReadSample(static_cast<int32_t>(start), &value);
    MoveTo(dc, plot.left, SampleY(value));
    HRGN clip = CreateRectRgn(plot.left, plot.top, plot.right, plot.bottom);
    // Set after the background fill; it cuts off steep segments and markers that reach out of the
    // plot. The device context keeps its own copy of the region.
    SelectClipRgn(dc, clip);

    int32_t columns = plot.right - plot.left;
    int64_t j = start;
    // Ends at the channel's end or after columns + 1 points, the last of them just past the right
    // edge so that the line runs out of the plot. The position is computed in 64 bits, as a large
    // step times the column count may not fit in 32.
    for (int32_t n = 0;; ++n) {
        j = start + static_cast<int64_t>(n) * sampleStep;
        if (j >= end || n > columns)
            break;
        ReadSample(static_cast<int32_t>(j), &value);
        drawPoint(dc, plot.left + 1 + n, SampleY(value));
    }
    // j is the first position not drawn. With scrollX 200, step 2 and 300 columns, drawing starts
    // at sample 100 and stops at n = 301, so visibleEnd is 100 + 602 = 702.
    chartView.visibleEnd = static_cast<int32_t>(j - base);

    SelectClipRgn(dc, 0);
    DeleteObject(clip);
    SelectObject(dc, previousPen);
    DeleteObject(pen);
    drawRangeText();
}

void UpdateScrollBar(HWND scrollBar) {
    SetScrollRange(scrollBar, SB_CTL, 0, kScrollRange, TRUE);
    int64_t position = 0;
    // The product needs 64 bits: 327680 * 10000 is beyond int32_t. For example, 8192 in an extent
    // of 32768 gives position 2500.
    if (chartView.channelExtent > 0)
        position = static_cast<int64_t>(chartView.scrollX) * kScrollRange / chartView.channelExtent;
    SetScrollPos(scrollBar, SB_CTL, static_cast<int>(position), TRUE);
}

// With extent 32768 and page 400, a page up from 100 gives -300 and wraps to 32368; a page down
// from 32600 gives 33000 and wraps to 0. A thumb position of 5000 gives 16384.
int32_t ScrolledX(int32_t scrollX, WPARAM code, int thumbPosition) {
    int64_t extent = chartView.channelExtent;
    int64_t page = chartView.pageWidth;
    int64_t x = scrollX;
    switch (code) {
    case SB_LINEUP:
        // One sample is two X units, so a line step moves by exactly one sample.
        x -= 2;
        break;
    case SB_LINEDOWN:
        x += 2;
        break;
    case SB_PAGEUP:
        x -= page;
        break;
    case SB_PAGEDOWN:
        x += page;
        break;
    case SB_THUMBPOSITION:
        x = static_cast<int64_t>(thumbPosition) * extent / kScrollRange;
        break;
    case SB_TOP:
        x = 0;
        break;
    case SB_BOTTOM:
        x = extent - page;
        break;
    default:
        break;
    }
    if (x < 0)
        x = extent - page; // left from the start: the last page
    if (x > extent)
        x = 0; // right past the end: the start
    // Must follow the wrap to the last page, since extent - page is itself negative for such a
    // channel.
    if (x < 0)
        x = 0; // a page wider than the channel
    return static_cast<int32_t>(x);
}

uint32_t StepFromField(UINT fieldValue) {
    // A step of 0 would make DrawCurve read the same sample for every column.
    if (fieldValue == 0)
        return 1;
    return fieldValue;
}

double ScaleFromText(const char* text, double previous) {
    char number[kTextSize];
    std::snprintf(number, sizeof number, "%s", text);
    // Lets a decimal comma through: "1,5" is parsed as 1.5.
    ReplaceFirst(number, ",", ".");
    double value = 0;
    if (!ParseRealStrict(number, &value) || std::isnan(value))
        return previous;
    if (value > kMaxValueScale)
        value = kMaxValueScale;
    if (value < -kMaxValueScale)
        value = -kMaxValueScale;
    // Formatting and parsing again makes the stored scale equal to the number the field displays,
    // without hidden extra digits.
    char shown[kRealTextSize];
    FormatReal(value, shown, -1, -1);
    return ParseReal(shown);
}

void ResetChartView() {
    chartView = ChartView{};
    // The step and scale live outside ChartView, so assigning a fresh view does not reset them.
    sampleStep = 1;
    valueScale = 1.0;
}

} // namespace nuv
