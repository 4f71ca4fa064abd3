// The desktop program started headless for the sample dialogs: a temporary
// settings file (CALIB.TXT and DTR2FILE.TXT lie beside it), a temporary data
// directory, COM1 set through NUV_COM1, and a renderer that records what the
// sample dialogs show as it changes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/startup.h"
#include "devices/device_model.h"
#include "files/output_files.h"
#include "platform/comm/comm.h"
#include "platform/comm/sim_port.h"
#include "platform/events/reactor.h"
#include "platform/fs/settings.h"
#include "platform/headless/headless.h"
#include "platform/text/system_reason.h"
#include "platform/ui/model.h"
#include "platform/ui/ui.h"
#include "records/calibration_state.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "samples/dtr_mode.h"
#include "tests/support/main_dialog_view.h"
#include "tests/support/program_directories.h"

namespace nuv::testing {

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Forwards everything to the headless renderer and records the texts one
// control takes, and calls a test's hook at each RepaintNow.
class RecordingRenderer : public ui::Renderer {
  public:
    explicit RecordingRenderer(ui::Renderer* inner) : inner_(inner) {}

    void watchText(int controlId) { watchedId_ = controlId; }
    void onRepaintNow(std::function<void(HWND control)> hook) { repaintHook_ = std::move(hook); }
    const std::vector<std::string>& texts() const { return texts_; }

    void changed(HWND window, ui::Change what) override {
        if (what == ui::Change::Text) {
            const ui::WindowState* state = ui::FindWindowState(window);
            if (state != nullptr && state->kind == ui::WindowKind::Control &&
                state->id == watchedId_)
                texts_.push_back(state->text);
        }
        inner_->changed(window, what);
    }
    int messageBox(const ui::MessageBoxRecord& box) override { return inner_->messageBox(box); }
    bool chooseOpenFile(const ChooseFileRequest& request, std::string& chosenPath) override {
        return inner_->chooseOpenFile(request, chosenPath);
    }
    void repaintNow(HWND control) override {
        inner_->repaintNow(control);
        if (repaintHook_)
            repaintHook_(control);
    }
    bool idle() override { return inner_->idle(); }

  private:
    ui::Renderer* inner_;
    int watchedId_ = -2;
    std::vector<std::string> texts_;
    std::function<void(HWND)> repaintHook_;
};

class SamplesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dirs_.emplace("samples", "settings");
        root_ = dirs_->root();
        iniPath_ = dirs_->settingsFile();
        testsupport::SetNoPorts();
        headless::reset();
        CommResetForTests();
        ResetRecords();
        ResetOutputFiles();
        ResetCalibrationState();
        SetMessageLanguage(Language::Polish); // as the window program speaks
        ASSERT_TRUE(PrepareProgram());
        ui::SetWinExecStartsPrograms(false);
        renderer_ = std::make_unique<RecordingRenderer>(ui::CurrentRenderer());
        ui::SetRenderer(renderer_.get());
        dialog_ = CreateDialogParam(TemplateRef(kMainDialogId), appInfo.mainWindow, MainDialogProc,
                                    reinterpret_cast<LPARAM>(appInfo.title));
        ASSERT_TRUE(dialog_);
    }

    void TearDown() override {
        // The sample dialogs close their files when destroyed.
        if (calibrationState.calibrationDialog)
            DestroyWindow(calibrationState.calibrationDialog);
        if (DtrWindow())
            DestroyWindow(DtrWindow());
        CommResetForTests();
        ui::SetRenderer(nullptr);
        headless::reset();
        FinishProgram(true);
        SetMessageLanguage(Language::English);
        events::ResetForTests();
        dirs_.reset();
    }

    // Port n (COMn) of the program is the device named.
    static void setPort(int n, const std::string& device) { testsupport::SetPort(n, device); }

    void setSetting(const char* key, const std::string& value) {
        ASSERT_TRUE(
            WritePrivateProfileString("Communication", key, value.c_str(), iniPath_.c_str()));
    }
    std::string setting(const char* key) const {
        char value[512];
        GetPrivateProfileString("Communication", key, "<missing>", value, sizeof value,
                                iniPath_.c_str());
        return value;
    }

    // The status line's text, or the error text drawn into it.
    std::string statusText() const { return testsupport::StatusLineShown(dialog_); }

    // As the program names it: with the system's own separators.
    std::string settingsFile(const char* name) const {
        return dirs_->settingsDir() + testing::HostSeparators("/") + name;
    }

    std::optional<testsupport::ProgramDirectories> dirs_;
    std::string root_;
    std::string iniPath_;
    HWND dialog_{};
    std::unique_ptr<RecordingRenderer> renderer_;
};

} // namespace nuv::testing
