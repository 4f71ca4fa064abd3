#include "app/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/main_dialog.h"
#include "app/reception_catalogue.h"
#include "platform/comm/comm.h"
#include "platform/events/reactor.h"
#include "platform/fs/journal.h"
#include "platform/fs/module.h"
#include "platform/fs/paths.h"
#include "platform/fs/settings.h"
#include "platform/text/cp1250.h"
#include "platform/text/system_reason.h"
#include "platform/ui/ui.h"
#include "records/module_description.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/dialogs.h"
#include "resources/program_texts.h"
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

// A termination signal came before the main dialog opened (while a start-up
// message was open): the program ends as "End" would.
bool endBeforeMainDialog = false;

UINT iconOf(KeptEvent event) {
    switch (event) {
    case KeptEvent::Kept:
    case KeptEvent::Recovered:
    case KeptEvent::AlreadySaved:
        return MB_ICONINFORMATION;
    case KeptEvent::KeepFailed:
    case KeptEvent::RecoveryFailed:
        return MB_ICONSTOP;
    default:
        return MB_ICONEXCLAMATION;
    }
}

// The window tells the operator of every kept or recovered reception, of one
// that could not be kept (it waits in its journal for the next start), of a
// journal of another data directory, and of a journal that cannot protect the
// reception. A box would hold the reception up: while one runs, the warning
// goes into the caption and the box comes when it has ended.
void showKeptData(const KeptDataReport& report) {
    if (endBeforeMainDialog)
        return; // a signal ended the start-up: the reports stand in the recovered folder
    std::string text = KeptDataWindowText(report);
    // Said at the start, where a box would keep the operator from the device:
    // the caption of the running reception says it.
    if (report.event == KeptEvent::JournalNotReserved) {
        char caption[kTextSize] = "";
        GetWindowText(commLink.mainDialog, caption, kTextSize);
        std::string noted = std::string(caption) + " - " + texts::kJournalNotReservedCaption;
        SetWindowText(commLink.mainDialog, noted.c_str());
        return;
    }
    if (report.event == KeptEvent::JournalFailed && IsRunning(commLink.status)) {
        WarnWhenReceptionEnds(text, texts::kJournalFailedCaption);
        return;
    }
    HWND owner = commLink.mainDialog ? commLink.mainDialog : appInfo.mainWindow;
    MessageBox(owner, text.c_str(), appInfo.title, MB_OK | iconOf(report.event));
}

// Another program opened the port's device: said at once in the caption, in a
// box when the reception has ended (a box now would hold the reception up).
void showOtherOpener(const std::string& port, const std::string& device, const std::string& who) {
    std::string polishWho = who.empty() ? texts::kUnknownProcess : Utf8ToCp1250(who);
    for (size_t at = 0; (at = polishWho.find("process ", at)) != std::string::npos; at += 6)
        polishWho.replace(at, 8, "proces ");
    char text[3 * kPathSize];
    std::snprintf(text, sizeof text, texts::kOtherOpener, port.c_str(),
                  Utf8ToCp1250(device).c_str(), polishWho.c_str());
    if (IsRunning(commLink.status)) {
        WarnWhenReceptionEnds(text, texts::kOtherOpenerCaption);
        return;
    }
    MessageBox(commLink.mainDialog, text, appInfo.title, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

bool PrepareProgram(bool recoverJournals) {
    appInfo.instance = 1;
    readTitle();
    RegisterClass(appInfo.className, DefWindowProc); // a second instance's registration fails
    std::snprintf(commLink.iniPath, sizeof commLink.iniPath, "%s", SettingsFilePath().c_str());
    connectPlatform();
    appInfo.mainWindow = CreateWindow(appInfo.className, appInfo.title, kMainWindowStyle, 0, 0,
                                      GetSystemMetrics(SM_CXFULLSCREEN) - 1,
                                      GetSystemMetrics(SM_CYFULLSCREEN) - 1, kNoWindow);
    CatalogueKeptData();
    if (recoverJournals)
        RecoverReceptionJournals();
    return AllocateTransferBuffer() != 0;
}

void FinishProgram(bool bufferAllocated) {
    LetGoOfUnsavedReception(); // to the recovered folder, or its journal stays for the next start
    JournalClose();
    if (bufferAllocated)
        FreeTransferBuffer();
    DestroyWindow(appInfo.mainWindow);
}

void ActOnTerminationSignals() {
    events::IgnoreBrokenPipe();
    events::WatchTerminationSignals([](int) {
        if (!commLink.mainDialog) {
            endBeforeMainDialog = true;
            EndMessageBoxes();
            return;
        }
        if (IsRunning(commLink.status)) {
            PostMessage(commLink.mainDialog, WM_COMMAND, kIdBreak, 0);
            return;
        }
        // The DTR mode holds the thread until its loop ends: its loop ends as
        // on ESC, and then "End" ends the program, asking nothing.
        StopDtrMode();
        EndMessageBoxes(); // a question open meanwhile goes back, and End asks nothing
        PostMessage(commLink.mainDialog, WM_COMMAND, kCmdEndWithoutQuestion, 0);
    });
}

int InstallWindowReports() {
    CommOnOtherOpener(showOtherOpener);
    return AddKeptDataListener(showKeptData);
}

void RemoveWindowReports(int id) {
    RemoveKeptDataListener(id);
    CommOnOtherOpener(nullptr);
}

int RunDesktopProgram() {
    SetMessageLanguage(Language::Polish); // the operator reads Polish; the command line English
    ActOnTerminationSignals();
    int reports = InstallWindowReports();
    bool allocated = PrepareProgram(true);
    if (allocated && !endBeforeMainDialog)
        DialogBoxParam(TemplateRef(kMainDialogId), appInfo.mainWindow, MainDialogProc,
                       reinterpret_cast<LPARAM>(appInfo.title));
    FinishProgram(allocated);
    RemoveWindowReports(reports);
    return 0;
}

} // namespace nuv
