#include "app/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/main_dialog.h"
#include "platform/comm/comm.h"
#include "platform/events/reactor.h"
#include "platform/fs/journal.h"
#include "platform/fs/module.h"
#include "platform/fs/paths.h"
#include "platform/fs/settings.h"
#include "platform/text/system_reason.h"
#include "platform/ui/ui.h"
#include "records/module_description.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/dialogs.h"
#include "samples/dtr_mode.h"

namespace nuv {
namespace {

constexpr uint32_t kMainWindowStyle =
    WS_OVERLAPPED | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

bool portAwaitsNextByte() {
    return CommWaitingForNextByte(commLink.portId);
}

void readTitle() {
    std::string module = GetModuleFileName();
    std::snprintf(commLink.modulePath, sizeof commLink.modulePath, "%s", module.c_str());
    if (!module.empty() &&
        ReadModuleDescription(commLink.modulePath, commLink.titleText, kTextSize) > 0)
        appInfo.title = commLink.titleText;
}

void connectPlatform() {
    RegisterProgramDialogs();
    CommSetSettingsFile(commLink.iniPath);
    SetCommNotifySink({PostMessage, MergeIntoQueuedMessage});
    SetYieldProbe(portAwaitsNextByte);
    SetWinExecPathMapper([](std::string_view name) { return HostPath(name); });
    SetWinExecDirectory(SettingsDirectory());
}

// The operator is told about every recovered reception, and about one that
// could not be recovered (it is offered again at the next start).
void showRecovery(const RecoveryReport& report) {
    std::string text = RecoveryText(report);
    MessageBox(appInfo.mainWindow, text.c_str(), appInfo.title,
               MB_OK | (report.saved ? MB_ICONINFORMATION : MB_ICONSTOP));
}

} // namespace

bool PrepareProgram(void (*report)(const RecoveryReport&)) {
    appInfo.instance = 1;
    readTitle();
    RegisterClass(appInfo.className, DefWindowProc); // a second instance's registration fails
    std::snprintf(commLink.iniPath, sizeof commLink.iniPath, "%s", SettingsFilePath().c_str());
    connectPlatform();
    appInfo.mainWindow = CreateWindow(appInfo.className, appInfo.title, kMainWindowStyle, 0, 0,
                                      GetSystemMetrics(SM_CXFULLSCREEN) - 1,
                                      GetSystemMetrics(SM_CYFULLSCREEN) - 1, kNoWindow);
    if (report != nullptr)
        RecoverReceptionJournals(report);
    return AllocateTransferBuffer() != 0;
}

void FinishProgram(bool bufferAllocated) {
    JournalClose(); // a reception no save holds whole stays for the next start
    if (bufferAllocated)
        FreeTransferBuffer();
    DestroyWindow(appInfo.mainWindow);
}

void ActOnTerminationSignals() {
    events::IgnoreBrokenPipe();
    events::WatchTerminationSignals([](int) {
        if (!commLink.mainDialog)
            return;
        if (IsRunning(commLink.status)) {
            PostMessage(commLink.mainDialog, WM_COMMAND, kIdBreak, 0);
            return;
        }
        // The DTR mode holds the thread until its loop ends: its loop ends as
        // on ESC, and then "End" ends the program.
        StopDtrMode();
        PostMessage(commLink.mainDialog, WM_COMMAND, kIdEnd, 0);
    });
}

int RunDesktopProgram() {
    SetMessageLanguage(Language::Polish); // the operator reads Polish; the command line English
    ActOnTerminationSignals();
    bool allocated = PrepareProgram(showRecovery);
    if (allocated)
        DialogBoxParam(TemplateRef(kMainDialogId), appInfo.mainWindow, MainDialogProc,
                       reinterpret_cast<LPARAM>(appInfo.title));
    FinishProgram(allocated);
    return 0;
}

} // namespace nuv
