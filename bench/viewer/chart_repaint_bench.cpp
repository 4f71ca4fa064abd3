// How long one repaint of the chart takes at sample steps from 1 to 65535. No
// peer tool draws this chart: the benchmark checks that a repaint's cost does
// not grow with the step (at most 1.5 x the cost at step 1, per round).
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

#include "bench/ratios.h"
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

// A repaint may cost this much more at any step than at step 1 (the same
// columns, other cache lines); a cost that grows with the step is far above.
constexpr double kMostGrowth = 1.5;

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
    int repaints = 100;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--repaints") == 0)
            repaints = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }

    headless::Install();
    RegisterDialogTemplates(ProgramDialogTemplates());
    if (AllocateTransferBuffer() != 1)
        return 1;
    std::vector<uint8_t> stream = sim::StreamOf("ardo?pace=fast&seed=1");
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
    std::printf("No peer tool draws this chart: the check is that a repaint does not cost more\n"
                "at larger steps, the steps measured one after the other in each of %d rounds.\n",
                rounds);
    std::printf("%8s %8s %12s %10s %14s %12s %16s\n", "step", "points", "repaint us", "vs step 1",
                "us per point", "vs step 1", "every-sample us");
    const std::vector<uint32_t> steps = {1, 2, 16, 100, 256, 1000, 4096, 65535};
    std::vector<std::vector<double>> repaintVsFirst(steps.size());
    for (int round = 0; round < rounds; ++round) {
        double firstPerPoint = 0;
        double first = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            Result r = measure(plot, steps[i], repaints);
            double perPoint = r.repaintMicros / r.points;
            if (i == 0) {
                first = r.repaintMicros;
                firstPerPoint = perPoint;
            }
            repaintVsFirst[i].push_back(r.repaintMicros / first);
            if (round == 0)
                std::printf("%8u %8d %12.2f %9.2fx %14.3f %11.2fx %16.2f\n", r.step, r.points,
                            r.repaintMicros, r.repaintMicros / first, perPoint,
                            perPoint / firstPerPoint, r.everySampleMicros);
        }
    }
    std::printf("points: pixel columns drawn; the EKG channel ends at the buffer's end, so large\n"
                "steps draw fewer columns. every-sample: reading all samples the view spans.\n");
    bool met = true;
    for (size_t i = 1; i < steps.size(); ++i) {
        std::string label = "  repaint at step " + std::to_string(steps[i]) + " / at step 1";
        met = bench::reportRatio(label.c_str(), repaintVsFirst[i], bench::Goal::AtMost,
                                 kMostGrowth) &&
              met;
    }
    FreeTransferBuffer();
    return met ? 0 : 1;
}
