// How long one repaint of the chart takes per drawn point, at sample steps from
// 1 to the largest step at which the channel still fills every pixel column. No
// peer tool draws this chart: the benchmark checks that the cost of a drawn
// point does not grow with the step (at most 1.5 x the cost at step 1, per
// round).
//
// The curve reads one sample per pixel column, so a repaint costs the same
// whatever the step. For comparison the bench also times what a drawing that
// looked at every sample of the view (an average or a min/max per column) would
// read: its cost grows with the step.
//
// Each repaint is DrawCurve into the plot control of a headless dialog 190 on the
// EKG channel (the longest one) of a simulated Ardo reception, with the display
// list cleared before each repaint. A larger step would run out of samples
// before the plot's right edge and draw fewer points: its repaint is cheaper,
// but not comparable, so it is not measured.
//
//   chart_repaint_bench [--repaints N] [--rounds N]
#include <algorithm>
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

// The points DrawCurve draws at a step: one a pixel column while samples last.
int32_t pointsAt(uint32_t step) {
    int32_t columns = chartView.plotRect.right - chartView.plotRect.left;
    int64_t start = chartView.channelOffset / 2;
    int64_t end = std::min<int64_t>(start + chartView.channelExtent / 2, kTransferBufferSize / 2);
    int32_t points = 0;
    for (int32_t n = 0; n <= columns && start + int64_t{n} * step < end; ++n)
        ++points;
    return points;
}

// The largest step at which the channel fills every column of the plot.
uint32_t largestFullStep() {
    int32_t columns = chartView.plotRect.right - chartView.plotRect.left;
    uint32_t step = 1;
    while (pointsAt(step + 1) == columns + 1)
        ++step;
    return step;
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
    return Result{step, repaint, pointsAt(step), scan};
}

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "chart_repaint_bench: %s\nusage: chart_repaint_bench [--repaints N] "
                 "[--rounds N]\n",
                 problem);
    std::exit(2);
}

int countArgument(const char* name, const char* value) {
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || n < 1 || n > 1000000)
        usage((std::string(name) + " takes a count from 1 on, not " + value).c_str());
    return static_cast<int>(n);
}

} // namespace

int main(int argc, char** argv) {
    int repaints = 100;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        bool known =
            std::strcmp(argv[i], "--repaints") == 0 || std::strcmp(argv[i], "--rounds") == 0;
        if (!known)
            usage((std::string("unknown argument ") + argv[i]).c_str());
        if (i + 1 == argc)
            usage((std::string(argv[i]) + " needs a count").c_str());
        int n = countArgument(argv[i], argv[i + 1]);
        (std::strcmp(argv[i], "--repaints") == 0 ? repaints : rounds) = n;
        ++i;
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

    const uint32_t largest = largestFullStep();
    std::printf("chart repaint, EKG channel of %d samples, plot %d px wide, %d repaints each "
                "(%s build)\n",
                chartView.channelExtent / 2, chartView.plotRect.right - chartView.plotRect.left,
                repaints, NUV_BUILD_TYPE);
    std::printf("No peer tool draws this chart: the check is that a drawn point does not cost\n"
                "more at larger steps, the steps measured one after the other in each of %d "
                "rounds,\nup to %u, the largest at which the channel fills every column.\n",
                rounds, largest);
    std::printf("%8s %8s %12s %14s %12s %16s\n", "step", "points", "repaint us", "us per point",
                "vs step 1", "every-sample us");
    std::vector<uint32_t> steps;
    for (uint32_t step : {1u, 2u, 16u, 100u})
        if (step < largest)
            steps.push_back(step);
    steps.push_back(largest);
    std::vector<std::vector<double>> perPointVsFirst(steps.size());
    for (int round = 0; round < rounds; ++round) {
        double firstPerPoint = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            Result r = measure(plot, steps[i], repaints);
            double perPoint = r.repaintMicros / r.points;
            if (i == 0)
                firstPerPoint = perPoint;
            perPointVsFirst[i].push_back(perPoint / firstPerPoint);
            if (round == 0)
                std::printf("%8u %8d %12.2f %14.3f %11.2fx %16.2f\n", r.step, r.points,
                            r.repaintMicros, perPoint, perPoint / firstPerPoint,
                            r.everySampleMicros);
        }
    }
    std::printf("points: pixel columns drawn, the same at every step. every-sample: reading all\n"
                "samples the view spans, as a drawing that averaged each column would.\n");
    bool met = true;
    for (size_t i = 1; i < steps.size(); ++i) {
        std::string label = "  per point at step " + std::to_string(steps[i]) + " / at step 1";
        met = bench::reportRatio(label.c_str(), perPointVsFirst[i], bench::Goal::AtMost,
                                 kMostGrowth) &&
              met;
    }
    FreeTransferBuffer();
    return met ? 0 : 1;
}
