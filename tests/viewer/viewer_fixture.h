// The chart dialog and the log loading run headless over a real transfer buffer,
// with a temporary data directory and settings file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/output_files.h"
#include "platform/headless/headless.h"
#include "platform/ui/model.h"
#include "platform/ui/ui.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/dialogs.h"
#include "tests/support/program_directories.h"
#include "viewer/chart_dialog.h"
#include "viewer/chart_view.h"
#include "viewer/log_loading.h"

namespace nuv::testing {

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<uint8_t> pattern(size_t size, uint8_t salt) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + salt) & 0xFF);
    return bytes;
}

// The lines of a display list, in order.
inline std::vector<ui::DrawItem> linesOf(const std::vector<ui::DrawItem>& drawing) {
    std::vector<ui::DrawItem> lines;
    for (const ui::DrawItem& item : drawing)
        if (item.kind == ui::DrawKind::Line)
            lines.push_back(item);
    return lines;
}

// The curve's points: the end of each line that is no side of a marker square.
// A curve segment ends where the next one starts; a marker's four sides come
// right after the segment that reached its centre.
inline std::vector<POINT> curvePoints(const std::vector<ui::DrawItem>& drawing, bool markers) {
    std::vector<ui::DrawItem> lines = linesOf(drawing);
    std::vector<POINT> points;
    size_t step = markers ? 5 : 1;
    for (size_t i = 0; i < lines.size(); i += step)
        points.push_back(lines[i].to);
    return points;
}

inline std::string rangeText(HWND dialog) {
    for (const ui::DrawItem& item : headless::drawing(dialog, kIdChartRange))
        if (item.kind == ui::DrawKind::TextRect)
            return item.text;
    return "";
}

class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dirs_.emplace("viewer");
        root_ = dirs_->root();
        dataDir_ = dirs_->data();
        headless::reset();
        RegisterDialogTemplates(ProgramDialogTemplates());
        ui::SetWinExecStartsPrograms(false);
        ResetRecords();
        ResetOutputFiles();
        ResetChartView();
        ResetOpenRequest();
        std::snprintf(commLink.iniPath, sizeof commLink.iniPath, "%s",
                      dirs_->settingsFile().c_str());
        ASSERT_EQ(AllocateTransferBuffer(), 1);
        std::memset(commLink.bufferAddress, 0, kTransferBufferSize);
        owner_ = CreateDialogParam(
            TemplateRef(kMainDialogId), kNoWindow,
            [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; }, 0);
        commLink.mainDialog = owner_;
    }

    void TearDown() override {
        headless::reset();
        FreeTransferBuffer();
        dirs_.reset();
    }

    // Dialog 190 modeless over the owner, opened and painted once.
    HWND openChart() {
        HWND chart = CreateDialog(TemplateRef(kChartDialogId), owner_, ChartDialogProc);
        EXPECT_TRUE(chart);
        UpdateWindow(chart);
        return chart;
    }

    static void paint(HWND chart) { UpdateWindow(chart); }

    void setSample(int32_t index, int16_t value) {
        auto word = static_cast<uint16_t>(value);
        commLink.bufferAddress[2 * index] = static_cast<uint8_t>(word & 0xFF);
        commLink.bufferAddress[2 * index + 1] = static_cast<uint8_t>(word >> 8);
    }

    std::string path(const std::string& name) const { return root_ + "/" + name; }

    // The chooser answers path and remembers what it was asked.
    void chooseAnswers(const std::string& answer) {
        headless::setFileChooser(
            [this, answer](const ChooseFileRequest& request, std::string& chosen) {
                requests_.push_back(request);
                chosen = answer;
                return true;
            });
    }

    std::optional<testsupport::ProgramDirectories> dirs_;
    std::string root_;
    std::string dataDir_;
    HWND owner_{};
    std::vector<ChooseFileRequest> requests_;
};

} // namespace nuv::testing
