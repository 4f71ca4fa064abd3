// How long one repaint of the chart takes at sample steps from 1 to 65535.
//
// The curve reads one sample per pixel column, so a repaint costs the same
// whatever the step. For comparison the bench also times what a drawing that
// looked at every sample of the view (an average or a min/max per column) would
// read: its cost grows with the step.
//
// Each repaint is DrawCurve into the plot control of a headless dialog 190 on the
// EKG channel (the longest one) of a simulated Ardo reception, with the display
// list cleared before each repaint.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/sim_stream.h"
#include "platform/headless/headless.h"
#include "platform/ui/ui.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/dialogs.h"
#include "viewer/chart_dialog.h"
#include "viewer/chart_view.h"

using namespace nuv;

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    uint32_t step;
    double repaintMicros;
    int32_t points;
    double everySampleMicros;
};

int32_t repaintOnce(HWND plot) {
    InvalidateRect(plot, nullptr, FALSE); // clears the display list
    HDC dc = GetDC(plot);
    DrawCurve(dc);
    ReleaseDC(plot, dc);
    return static_cast<int32_t>(chartView.visibleEnd);
}

// What a per-column scan of every sample in the view would read: the sum keeps
// the compiler from dropping the loop.
int64_t everySample(uint32_t step) {
    int32_t base = chartView.channelOffset / 2;
    int32_t columns = chartView.plotRect.right - chartView.plotRect.left + 1;
    int64_t end = std::min<int64_t>(base + chartView.channelExtent / 2, kTransferBufferSize / 2);
    int64_t last = std::min<int64_t>(base + int64_t{columns} * step, end);
    int64_t sum = 0;
    int16_t value = 0;
    for (int64_t j = base; j < last; ++j) {
        ReadSample(static_cast<int32_t>(j), &value);
        sum += value;
    }
    return sum;
}

Result measure(HWND plot, uint32_t step, int repaints) {
    sampleStep = step;
    repaintOnce(plot); // warm up
    Clock::time_point start = Clock::now();
    for (int i = 0; i < repaints; ++i)
        repaintOnce(plot);
    double repaint =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repaints;

    int64_t sink = 0;
    start = Clock::now();
    for (int i = 0; i < repaints; ++i)
        sink += everySample(step);
    double scan =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repaints;
    if (sink == 42)
        std::printf(" ");

    int32_t columns = chartView.plotRect.right - chartView.plotRect.left + 1;
    int32_t points = 0;
    for (int32_t n = 0; n < columns; ++n)
        if (chartView.channelOffset / 2 + int64_t{n} * step < kTransferBufferSize / 2)
            ++points;
    return Result{step, repaint, points, scan};
}

} // namespace

int main(int argc, char** argv) {
    int repaints = 300;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--repaints") == 0)
            repaints = std::max(1, std::atoi(argv[i + 1]));

    headless::Install();
    RegisterDialogTemplates(ProgramDialogTemplates());
    if (AllocateTransferBuffer() != 1)
        return 1;
    std::vector<uint8_t> stream = sim::streamOf("ardo?pace=fast&seed=1");
    std::memcpy(commLink.bufferAddress, stream.data(),
                std::min<size_t>(stream.size(), kTransferBufferSize));

    HWND chart = CreateDialog(TemplateRef(kChartDialogId), kNoWindow, ChartDialogProc);
    if (!chart)
        return 1;
    chartView.channelIndex = 4; // EKG
    SelectChannel();
    chartView.scrollX = 0;
    HWND plot = chartView.chartControl;

    std::printf("chart repaint, EKG channel, plot %d px wide, %d repaints each (%s build)\n",
                chartView.plotRect.right - chartView.plotRect.left, repaints, NUV_BUILD_TYPE);
    std::printf("%8s %8s %12s %10s %14s %12s %16s\n", "step", "points", "repaint us", "vs step 1",
                "us per point", "vs step 1", "every-sample us");
    const uint32_t steps[] = {1, 2, 16, 100, 256, 1000, 4096, 65535};
    double first = 0;
    double firstPerPoint = 0;
    for (uint32_t step : steps) {
        Result r = measure(plot, step, repaints);
        double perPoint = r.repaintMicros / r.points;
        if (step == 1) {
            first = r.repaintMicros;
            firstPerPoint = perPoint;
        }
        std::printf("%8u %8d %12.2f %9.2fx %14.3f %11.2fx %16.2f\n", r.step, r.points,
                    r.repaintMicros, r.repaintMicros / first, perPoint, perPoint / firstPerPoint,
                    r.everySampleMicros);
    }
    std::printf("points: pixel columns drawn; the EKG channel ends at the buffer's end, so large\n"
                "steps draw fewer columns. every-sample: reading all samples the view spans.\n");
    FreeTransferBuffer();
    return 0;
}
