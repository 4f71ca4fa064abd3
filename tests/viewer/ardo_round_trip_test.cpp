// An Ardo reception from the simulated device, saved as a log, reloaded through
// the chart's load button and drawn: the curves are the ones drawn from the
// buffer the log was saved from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/content.h"
#include "devices/sim_stream.h"
#include "platform/fs/paths.h"
#include "records/transfer_vocabulary.h"
#include "tests/desktop/desktop_fixture.h"
#include "viewer/chart_dialog.h"
#include "viewer/chart_view.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

int ardoRow() {
    for (int row = 0; row < kTransferTypeRows; ++row)
        if (kTransferTypes[row].type == kTypeArdo)
            return row;
    return -1;
}

// The display list of the plot on each channel, VOL, CO2, O2 and EKG, at the step
// in use; the button brings the view back to VOL.
std::vector<std::vector<ui::DrawItem>> allChannels(HWND chart) {
    std::vector<std::vector<ui::DrawItem>> lists;
    for (int channel = 0; channel < 4; ++channel) {
        InvalidateRect(chart, nullptr, FALSE);
        UpdateWindow(chart);
        lists.push_back(headless::drawing(chart, kIdChartPlot));
        headless::click(chart, kIdChartChannel);
    }
    return lists;
}

bool sameLines(const std::vector<ui::DrawItem>& a, const std::vector<ui::DrawItem>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].from != b[i].from || a[i].to != b[i].to ||
            a[i].rect != b[i].rect || a[i].colour != b[i].colour)
            return false;
    return true;
}

class ArdoRoundTrip : public DesktopTest {};

TEST_F(ArdoRoundTrip, AReloadedLogDrawsTheCurvesOfTheReception) {
    const std::string spec = "ardo?pace=fast&seed=3";
    const std::vector<uint8_t> stream = sim::StreamOf(spec);
    ASSERT_EQ(stream.size(), kTransferBufferSize);
    setPort(1, "sim:" + spec);
    ResetChartView();

    ASSERT_TRUE(receive(ardoRow(), 120000));
    ASSERT_EQ(commLink.receivedCount, kTransferBufferSize);
    ASSERT_EQ(std::memcmp(commLink.bufferAddress, stream.data(), stream.size()), 0);
    ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
    ASSERT_STREQ(ardoLogName, "C:\\NUV\\ARDO000W.LOG");
    EXPECT_EQ(dataFile("ARDO000W.LOG"), stream);

    bool ran = false;
    headless::whenDialogOpens(TemplateRef(kChartDialogId), [&](HWND chart) {
        ran = true;
        for (const char* step : {"1", "37"}) {
            SCOPED_TRACE(std::string("step ") + step);
            headless::type(chart, kIdChartStep, step);
            headless::leaveField(chart, kIdChartStep);
            std::vector<std::vector<ui::DrawItem>> received = allChannels(chart);

            // The first VOL point is the stream's first sample.
            const RECT& r = chartView.plotRect;
            int32_t middle = r.bottom - (r.bottom - r.top) / 2;
            std::vector<ui::DrawItem> lines;
            for (const ui::DrawItem& item : received[0])
                if (item.kind == ui::DrawKind::Line)
                    lines.push_back(item);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0].to.y, middle - sim::ArdoSampleAt(0, 3));

            std::memset(commLink.bufferAddress, 0, kTransferBufferSize);
            headless::setFileChooser([this](const ChooseFileRequest&, std::string& chosen) {
                chosen = HostPath("c:\\nuv\\ardo000w.log");
                return true;
            });
            ASSERT_TRUE(headless::click(chart, kIdChartLoad));
            std::vector<std::vector<ui::DrawItem>> reloaded = allChannels(chart);
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_GT(received[channel].size(), 100u) << channel;
                EXPECT_TRUE(sameLines(received[channel], reloaded[channel]))
                    << "channel " << channel;
            }
        }
        headless::click(chart, IDOK);
    });
    ASSERT_TRUE(headless::click(dialog_, kIdEditData)); // type 144: the chart
    EXPECT_TRUE(ran);
    EXPECT_EQ(commLink.receivedCount, kTransferBufferSize);
}

} // namespace
