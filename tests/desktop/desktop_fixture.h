// A desktop program started headless, with a temporary data directory and
// settings file, and its ports set through NUV_COMn.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/startup.h"
#include "files/output_files.h"
#include "platform/comm/comm.h"
#include "platform/comm/sim_port.h"
#include "platform/events/reactor.h"
#include "platform/headless/headless.h"
#include "platform/text/system_reason.h"
#include "platform/ui/model.h"
#include "platform/ui/ui.h"
#include "records/records.h"
#include "resources/controls.h"
#include "tests/support/main_dialog_view.h"
#include "tests/support/program_directories.h"

namespace nuv::testing {

using testsupport::ReadFile;

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dirs_.emplace("desktop", "", filesBase_);
        root_ = dirs_->root();
        dataDir_ = dirs_->data();
        testsupport::SetNoPorts();
        headless::reset();
        CommResetForTests();
        ResetRecords();
        ResetOutputFiles();
        SetMessageLanguage(Language::Polish); // as the window program speaks
        ASSERT_TRUE(PrepareProgram());
        headless::setFileChooser(nullptr);
        ui::SetWinExecStartsPrograms(false);
        dialog_ = CreateDialogParam(TemplateRef(kMainDialogId), appInfo.mainWindow, MainDialogProc,
                                    reinterpret_cast<LPARAM>(appInfo.title));
        ASSERT_TRUE(dialog_);
    }

    void TearDown() override {
        CommResetForTests();
        headless::reset();
        FinishProgram(true);
        SetMessageLanguage(Language::English);
        events::ResetForTests();
        dirs_.reset();
    }

    // Port n (COMn) of the program is the device named.
    static void setPort(int n, const std::string& device) { testsupport::SetPort(n, device); }

    // Chooses a row of the type list as a click would and runs the loop until the
    // end handling has run (or the timeout).
    bool receive(int row, int timeoutMs = 20000) {
        uint32_t before = EndHandlingCount();
        headless::select(dialog_, kIdTypeList, row);
        return PumpUntil([before] { return EndHandlingCount() != before; }, timeoutMs);
    }

    std::string statusText() const { return testsupport::StatusLineShown(dialog_); }

    // Names of the files in the data directory, sorted.
    std::vector<std::string> dataFiles() const { return testsupport::DataEntryNames(dataDir_); }
    std::vector<std::string> keptFiles() const { return testsupport::KeptNames(dataDir_); }

    std::vector<uint8_t> dataFile(const std::string& name) const {
        return ReadFile(dataDir_ + "/" + name);
    }

    // A data file as the window names it: on Linux its host path.
    std::string shownFile(const std::string& name) const {
#ifdef _WIN32
        return "C:\\NUV\\" + name;
#else
        return dataDir_ + "/" + name;
#endif
    }
    std::optional<testsupport::ProgramDirectories> dirs_;
    std::string filesBase_; // where the directories go; "" = the temporary directory
    std::string root_;
    std::string dataDir_;
    HWND dialog_{};
};

} // namespace nuv::testing
