// The chart view: which channel of the Ardo data is shown, where, and how, and the
// drawing of one channel of the transfer buffer as a curve.
//
// The Ardo data lie in the transfer buffer as signed 16-bit little-endian samples,
// each channel in a fixed stretch. Positions within a channel are X units: one X
// unit is one byte, so one sample spans two.
#pragma once

#include <cstdint>

#include "platform/ui/ui.h"

namespace nuv {

struct ChannelRow {
    int16_t index;
    const char* name; // shown on the channel button
    int32_t offset;   // start in the transfer buffer, bytes
    int32_t extent;   // X units
    bool markers;     // a small square at each point
    COLORREF colour;  // curve and markers
};

// The channels in the order the channel button cycles through. Index 3 has no
// row: selecting it moves on to index 4 (EKG).
inline constexpr int16_t kChannelCount = 5;
extern const ChannelRow kChannels[4];

struct ChartView {
    int16_t channelIndex = 0; // 0..4, never 3 after SelectChannel
    int32_t scrollX = 0;      // X position of the first drawn sample within the channel
    int32_t visibleEnd =
        0; // sample index (from the channel's start) where the last drawing stopped
    int32_t channelOffset = 0; // bytes
    int32_t channelExtent = 0; // X units
    const char* channelName = "";
    bool showMarkers = false;
    COLORREF penColour = 0;
    HWND chartControl{};   // control 1210, the drawing surface
    RECT chartFrame{};     // the area of control 1210 (screen)
    RECT plotRect{};       // client rectangle of control 1210 less 8 pixels each side
    int16_t pageWidth = 0; // client width of control 1210; one page scroll in X units
};

extern ChartView chartView;

// Samples one pixel column advances: 1..65535. Kept for the whole run.
extern uint32_t sampleStep;
// Pixels per unit of sample value. Kept for the whole run.
extern double valueScale;

inline constexpr int kPlotMargin = 8;
inline constexpr int kMarkerHalfSize = 3;
inline constexpr COLORREF kChartBackground = RGB(192, 192, 192);
inline constexpr int32_t kScrollRange = 10000;
// A scale beyond this puts every non-zero sample off the plot; larger ones are cut to it.
inline constexpr double kMaxValueScale = 1e6;

// Copies the row of chartView.channelIndex into the view (index 3 becomes 4).
// 0, changing nothing, for an index outside 0..4; 1 otherwise.
int16_t SelectChannel();

// value + 1 while value is below n - 1, else 0.
int16_t NextIndex(int16_t value, int16_t n);

// Fills rect with a solid brush of colour; 0 when no brush can be made.
int16_t FillBox(HDC dc, const RECT& rect, COLORREF colour);

// The outline of the rectangle with a solid pen; the previous pen is restored.
void FrameBox(HDC dc, int left, int top, int right, int bottom, int penWidth, COLORREF colour);

// The sample at index (counted in samples from the buffer's start); false, with
// *value untouched, for an index outside the transfer buffer.
bool ReadSample(int32_t index, int16_t* value);

// Height of a sample value on the plot: value 0 on the middle line, positive up.
int32_t SampleY(int16_t value);

// Draws the current channel into dc (a device context of chartView.chartControl)
// within plotRect, sets visibleEnd, then draws the range text into control 1218
// of the same dialog. One sample is read per pixel column, whatever sampleStep is.
void DrawCurve(HDC dc);

// Range 0..10000 and the position of scrollX within the channel, both redrawn.
void UpdateScrollBar(HWND scrollBar);

// The new scrollX for a scroll code (thumb: the thumb position), wrapped: below 0
// gives the last page, past the extent gives 0. Other codes leave it.
int32_t ScrolledX(int32_t scrollX, WPARAM code, int thumbPosition);

// The step and scale as read from their fields' texts: a step of 0 gives 1; a
// scale text that does not begin with a number keeps previous. The scale is
// limited to +-kMaxValueScale and rounded to what the field then shows.
uint32_t StepFromField(UINT fieldValue);
double ScaleFromText(const char* text, double previous);

// Back to the state before the first opening (tests).
void ResetChartView();

} // namespace nuv
