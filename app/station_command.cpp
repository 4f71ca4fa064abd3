/*
 * Receives transmissions one after another without an operator, by driving the program's own main
 * dialog with posted commands and clicks under a headless renderer. RunStation parses the words
 * and routes diary, message boxes and signals; runLoop then pumps messages until a stop. One
 * Station record carries the state between callbacks: openPort leads to Waiting or Away, the first
 * byte to Receiving, and finishReception saves, runs the follow-up program and goes back to
 * waiting. The device watch and the retry timers come back through openPort, which acts only in
 * Opening or Away, so the state must be set before either is armed.
 */
#include "app/station_command.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/idle_stop.h"
#include "app/main_dialog.h"
#include "app/on_saved.h"
#include "app/receive_command.h"
#include "app/reception_catalogue.h"
#include "app/startup.h"
#include "app/station_diary.h"
#include "files/kept_data.h"
#include "files/output_files.h"
#include "platform/comm/comm.h"
#include "platform/comm/device_watch.h"
#include "platform/console/line_output.h"
#include "platform/events/reactor.h"
#include "platform/fs/settings.h"
#include "platform/headless/headless.h"
#include "platform/text/cp1250.h"
#include "platform/ui/model.h"
#include "platform/ui/ui.h"
#include "reception/transmission.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

constexpr int kExitStopped = 0;
constexpr int kExitCannotRun = 1;
constexpr int kExitUsage = 2;
// Pause before the next attempt on a port that refuses, and also when no device watch could be set
// up.
constexpr int64_t kBusyRetryMs = 1000;
constexpr const char kOnSavedKey[] = "OnSaved";
constexpr const char kStationClass[] = "NUV Station";

const char kUsage[] =
    "usage: kv318com station TYPE [--idle-stop SECONDS] [--on-saved PROGRAM]\n"
    "  Receives transmission after transmission from the analyser on the configured\n"
    "  port, saves each as `receive --save` does and waits for the next, without end;\n"
    "  an unplugged adapter is waited for until it is back. TYPE is kv318, kv146 or\n"
    "  ardo (any case); the options may stand before or after it.\n"
    "  --idle-stop SECONDS  an Ardo transmission ends after SECONDS without a byte\n"
    "                       (else at the full buffer)\n"
    "  --on-saved PROGRAM   run PROGRAM after each save with the saved files as its\n"
    "                       arguments (no shell); else the settings key OnSaved of\n"
    "                       [Communication]\n"
    "  Each event is a line on standard output: local time, event, details.\n"
    "  SIGTERM, SIGINT or Ctrl-C stop it: at once between transmissions, after\n"
    "  \"Break\" and the save during one.\n"
    "exit status: 0 stopped, 1 it cannot run (data directory, memory), 2 wrong arguments\n";

struct Options {
    // Index into kTransferTypes; -1 until a TYPE is accepted, so it must not be used after a bare
    // --help.
    int row = -1;
    bool help = false;
    double idleStopSeconds = 0; // 0: none
    // Empty: onSavedProgram looks in the settings file instead.
    std::string onSaved;
};

// "" when the words make a command, else what was wrong with them.
std::string parse(int argc, const char* const* args, Options& options) {
    // Checked before row is assigned, so a second TYPE is refused without overwriting the first
    // one's row.
    bool typeGiven = false;
    for (int i = 0; i < argc; ++i) {
        std::string_view word = args[i];
        std::string value;
        if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (TakeOptionValue("--idle-stop", argc, args, i, value)) {
            if (std::string why = ParseIdleStopSeconds(value, options.idleStopSeconds);
                !why.empty())
                return why;
        } else if (TakeOptionValue("--on-saved", argc, args, i, value)) {
            if (value.empty())
                return "--on-saved wants a program";
            options.onSaved = value;
        } else if (word.starts_with("-")) {
            return "unknown option '" + std::string(word) + "'";
        } else if (typeGiven) {
            return "one TYPE only, got a second one: '" + std::string(word) + "'";
        } else if ((options.row = TransferTypeRowNamed(word)) < 0) {
            return "unknown type '" + std::string(word) + "' (kv318, kv146 or ardo)";
        } else {
            typeGiven = true;
        }
    }
    // --help excuses a missing TYPE but not a wrong word: "--help --foo" is still reported as an
    // error.
    if (!typeGiven && !options.help)
        return "TYPE missing (kv318, kv146 or ardo)";
    return "";
}

// Opening lasts until the first attempt has succeeded or failed. Away covers both an absent device
// and one that refuses to open. Saving keeps receptionOver false and makes a stop wait for the
// save.
enum class State { Opening, Waiting, Receiving, Saving, Away };

struct Station {
    Options options;
    HWND dialog{};
    HWND window{}; // told of the first byte of each transmission
    State state = State::Opening;
    bool stopNow = false;       // the loop ends
    bool stopAfter = false;     // ... once the running transmission is saved
    bool abandonOutput = false; // a second stop: the last lines are not waited for
    bool breakPosted = false;
    bool busySaid = false;
    bool awaySaid = false;
    bool begunSaid = false;
    std::string devicePath; // what COMn stood for at the start: the device waited for
    // -1 when no retry is pending; the timer's callback resets it before anything else, so that
    // runLoop cancels only a timer that has not fired.
    events::TimerId retryTimer = -1;
    // The three counters as they stood when the reception began; a difference later means that
    // this reception ended, failed to connect or failed to save.
    uint32_t endsBefore = 0;
    uint32_t connectErrorsBefore = 0;
    uint32_t savesFailedBefore = 0;
};
// At namespace scope because timers, the window procedure and the signal handler reach it without
// captures; so one station runs at a time.
Station station;

// Both point at locals of RunStation and are null outside its run.
console::LineOutput* standardOutput = nullptr;
console::LineOutput* standardError = nullptr;

// Needs a parsed TYPE: row indexes the table unchecked.
uint16_t transferType() {
    return kTransferTypes[station.options.row].type;
}

const char* typeName() {
    switch (transferType()) {
    case kTypeKv318:
        return "KV318";
    case kTypeKv146:
        return "KV146";
    default:
        return "Ardo";
    }
}

// The idle stop and a termination signal may both ask for the end of the same reception; the flag
// lets one "Break" through, and beginReception clears it for the next.
void postBreak() {
    if (station.breakPosted)
        return;
    station.breakPosted = true;
    PostMessage(station.dialog, WM_COMMAND, kIdBreak, 0);
}

// Set only while an Ardo reception with --idle-stop runs; finishReception asks it how the
// reception ended and then drops it.
std::unique_ptr<IdleStop> idleStop;

void openPort();

// The device is away: what COMn stood for at the start is watched until it is
// there again (at the start, the name may stand for nothing yet).
// lookAtOnce: the device may be back already (not after an attempt that failed).
void away(const std::string& reason, bool lookAtOnce) {
    // A port still open on the lost device is let go first, so that the next attempt opens it
    // anew.
    if (commLink.portOpen)
        ReleasePort();
    station.state = State::Away;
    // One "device gone" line per absence: failed attempts come through here again, and the flag
    // falls only when openPort succeeds.
    if (!station.awaySaid)
        Diary("device gone", reason);
    station.awaySaid = true;
    // Before the first opening: what the name stands for now (a path that does
    // not exist yet), or any new port when it stands for nothing.
    std::string path =
        station.devicePath.empty() ? CommDevicePath(commLink.portName) : station.devicePath;
    std::string why;
    // When the watch cannot be set up, a timer takes its place and calls the same openPort.
    if (!comm::WatchForDevice(path, openPort, why, lookAtOnce)) {
        Diary("error", why + "; the station looks again every second");
        station.retryTimer = events::StartTimer(kBusyRetryMs, [] {
            station.retryTimer = -1;
            openPort();
        });
    }
}

// Used after each successful opening and after a reception that left the port usable. The state
// comes before the notification, since stationProc ignores one in any other state.
void waitForTransmission() {
    station.state = State::Waiting;
    Diary("waiting", PortInUseText());
    // The first byte (or the device's loss) is told to the station's window.
    EnableCommNotification(commLink.portId, station.window, 1, -1);
}

// After a failed opening portId holds the error code instead of a port number, so this is
// meaningful only then.
bool portBusy() {
    return commLink.portId == IE_OPEN;
}

void openPort() {
    // A timer or watch may fire when the station is stopping or already has its port; such a late
    // call must not open it again.
    if (station.stopNow || (station.state != State::Opening && station.state != State::Away))
        return;
    PrepareLink(transferType(), station.dialog);
    if (OpenForReception() >= 0) {
        comm::StopWatchingForDevice();
        // Taken from the first successful opening and never replaced, so later waits are for that
        // same device even if the name comes to stand for another.
        if (station.devicePath.empty()) {
            station.devicePath = CommOpenDevicePath(commLink.portId);
            CommKeepDevicePath(commLink.portName, station.devicePath);
        }
        // The first opening, if nothing went wrong before it, writes only "waiting"; "device back"
        // needs an earlier absence or refusal in the diary.
        if (station.awaySaid || station.busySaid)
            Diary("device back", PortInUseText());
        station.awaySaid = false;
        station.busySaid = false;
        waitForTransmission();
        return;
    }
    std::string reason = PortFailureReason();
    // A device that is there but refuses (busy, no permission yet) is tried each
    // second; one that is not there is watched for.
    bool busy = portBusy();
    // Busy is tested first, because a busy device is there by definition. Only a device that is
    // neither busy nor shown goes to the watch, without an immediate look, as the attempt has just
    // failed.
    if (!busy && !comm::DeviceShown(station.devicePath.empty() ? CommDevicePath(commLink.portName)
                                                               : station.devicePath)) {
        away(reason, false);
        return;
    }
    comm::StopWatchingForDevice();
    if (!station.busySaid)
        Diary(busy ? "device busy" : "device refused", reason + "; tried again each second");
    station.busySaid = true;
    // Away also while the device is merely busy: the timer's openPort would return at once in
    // another state.
    station.state = State::Away;
    station.retryTimer = events::StartTimer(kBusyRetryMs, [] {
        station.retryTimer = -1;
        openPort();
    });
}

void beginReception() {
    station.state = State::Receiving;
    station.breakPosted = false;
    station.begunSaid = false;
    // Taken before the start command is posted; a count taken later could already include this
    // reception's end, and receptionOver would never see a change.
    station.endsBefore = EndHandlingCount();
    station.connectErrorsBefore = ConnectErrorCount();
    station.savesFailedBefore = FailedSaveCount();
    // As a click in the type list: the line settings, then the start command.
    PrepareLink(transferType(), station.dialog);
    PostMessage(station.dialog, WM_COMMAND, transferType(), 0);
    // Other types get no idle stop even when the option is given.
    if (station.options.idleStopSeconds > 0 && transferType() == kTypeArdo)
        idleStop = std::make_unique<IdleStop>(station.options.idleStopSeconds, postBreak);
}

LRESULT stationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A notification for another port, or one still queued after the state has changed, is left to
    // the default procedure.
    if (message != WM_COMMNOTIFY || static_cast<int16_t>(wParam) != commLink.portId ||
        station.state != State::Waiting)
        return DefWindowProc(window, message, wParam, lParam);
    // Switched off before the cause is examined, so that the station's window gets no further
    // notifications during the reception. It is armed again below if there was neither a byte nor
    // a loss.
    EnableCommNotification(commLink.portId, kNoWindow, -1, -1);
    if (CommInputCount(commLink.portId) > 0)
        beginReception();
    else if (!PortLossReason().empty())
        away(PortLossReason(), true);
    else
        EnableCommNotification(commLink.portId, station.window, 1, -1);
    return 0;
}

std::string testsText(const CatalogueRow& row) {
    // A negative count means no number of tests was announced; otherwise 3 received of 5 give ",
    // tests 3 of 5".
    if (row.testsAnnounced < 0)
        return "";
    return ", tests " + std::to_string(row.testsReceived) + " of " +
           std::to_string(row.testsAnnounced);
}

// Outside finishReception because the callback that fills it captures nothing; emptied for each
// reception, so the program run after a save gets only that reception's files.
std::vector<std::string> savedFiles;

// Saves as `receive --save` does, writes the catalogue's row and the diary's.
void finishReception() {
    // From here a stop only sets stopAfter, so the save and the follow-up program's start are not
    // cut off.
    station.state = State::Saving;
    // Asked before the reset, which destroys the answer.
    bool endedByIdleStop = idleStop && idleStop->stoppedWithData();
    idleStop.reset();
    // A disabled button means there is nothing to save; the catalogue row and the "ended" line are
    // written all the same.
    if (IsWindowEnabled(GetDlgItem(station.dialog, kIdSaveData))) {
        headless::click(station.dialog, kIdSaveData);
        DispatchPending();
    }
    // Must come before the row is written, so that the row can show a reception ended by the idle
    // limit as complete.
    if (endedByIdleStop)
        CountBreakAsComplete();
    WriteReceptionRow(FailedSaveCount() > station.savesFailedBefore);
    const CatalogueRow& row = ReceptionRow();
    Diary("ended",
          row.outcome + ", " + row.kind + ", " + std::to_string(row.bytes) + " B" + testsText(row));
    savedFiles.clear();
    TakeWrittenFiles([](const char* path) {
        savedFiles.push_back(path);
        Diary("saved", path);
    });
    RunOnSaved(savedFiles);
    ui::ForgetRecordedEffects();
    // Tested after saving and before waiting again: a stop asked for during the reception takes
    // effect here, without arming the port once more.
    if (station.stopAfter) {
        station.stopNow = true;
        return;
    }
    // An open port alone is not enough, since the device may have gone during the reception; then
    // the absence is handled at once, with an immediate look for its return.
    if (commLink.portOpen && PortLossReason().empty()) {
        waitForTransmission();
        return;
    }
    std::string reason = CommLastOpenError(commLink.portName);
    away(reason.empty() ? "the device went away" : reason, true);
}

void noteBegun() {
    // The status line changes many times in a reception; only the first change with bytes writes
    // the line.
    if (station.state != State::Receiving || station.begunSaid)
        return;
    station.begunSaid = true;
    Diary("begun", RunningReceptionKind());
}

// Passes everything on to the headless renderer; the first progress of a
// transmission on the status line is the diary's "begun" (the kind is known by then).
class StationRenderer : public ui::Renderer {
  public:
    explicit StationRenderer(ui::Renderer* inner) : inner_(inner) {}
    void watch(HWND statusLine) { statusLine_ = statusLine; }

    void changed(HWND window, ui::Change what) override {
        inner_->changed(window, what);
        // Before the notification window exists the count is the last transmission's.
        if (window == statusLine_ && what == ui::Change::Text && commLink.notifyWindow &&
            commLink.receivedCount > 0)
            noteBegun();
    }
    int messageBox(const ui::MessageBoxRecord& box) override { return inner_->messageBox(box); }
    bool chooseOpenFile(const ChooseFileRequest& request, std::string& path) override {
        return inner_->chooseOpenFile(request, path);
    }
    void repaintNow(HWND control) override { inner_->repaintNow(control); }
    bool idle() override { return inner_->idle(); }

  private:
    // Not owned; it must outlive this renderer.
    ui::Renderer* inner_;
    HWND statusLine_{};
};

void onStop() {
    // The loop is already ending, so another stop can only mean that the remaining output is not
    // to be waited for.
    if (station.stopNow) {
        station.abandonOutput = true;
        return;
    }
    switch (station.state) {
    case State::Receiving:
        // Set even if the idle stop has already posted "Break": postBreak then does nothing, but
        // the station still ends after the save.
        station.stopAfter = true;
        postBreak();
        return;
    case State::Saving:
        station.stopAfter = true;
        return;
    default:
        station.stopNow = true;
        return;
    }
}

// Either count moving ends the reception: a handled end, or a connection that failed and so never
// reaches one. Comparing for inequality keeps this right if a counter wraps.
bool receptionOver() {
    return station.state == State::Receiving &&
           (EndHandlingCount() != station.endsBefore ||
            ConnectErrorCount() != station.connectErrorsBefore);
}

int runLoop(StationRenderer& renderer) {
    // Modeless, unlike the desktop program's dialog, so that this loop keeps control and can act
    // between messages.
    station.dialog = CreateDialogParam(TemplateRef(kMainDialogId), appInfo.mainWindow,
                                       MainDialogProc, reinterpret_cast<LPARAM>(appInfo.title));
    RegisterClass(kStationClass, stationProc);
    station.window =
        CreateWindow(kStationClass, kStationClass, WS_OVERLAPPED, 0, 0, 0, 0, kNoWindow);
    if (!station.dialog || !station.window) {
        Diary("error", "the main dialog cannot be built");
        return kExitCannotRun;
    }
    renderer.watch(GetDlgItem(station.dialog, kIdStatusLine));
    HoldPort(true);
    Diary("station", std::string(typeName()) + " on " + commLink.portName);
    openPort();
    while (!station.stopNow) {
        // Wakes for a stop or a finished reception; openings, retries and first bytes are handled
        // by callbacks inside the pump.
        PumpUntil([] { return station.stopNow || receptionOver(); }, -1);
        if (receptionOver())
            finishReception();
    }
    if (station.retryTimer >= 0)
        events::CancelTimer(station.retryTimer);
    comm::StopWatchingForDevice();
    StopOnSaved();
    HoldPort(false);
    ReleasePort();
    Diary("stopped");
    return kExitStopped;
}

// The option wins over the settings key. Call it after PrepareProgram, which fills iniPath; an
// empty result means no program was named.
std::string onSavedProgram(const Options& options) {
    if (!options.onSaved.empty())
        return options.onSaved;
    char program[kPathSize] = "";
    GetPrivateProfileString(kCommSection, kOnSavedKey, "", program, kPathSize, commLink.iniPath);
    return program;
}

// The limit of a command after save; NUV_ON_SAVED_LIMIT_MS shortens it for tests.
int64_t onSavedLimitMs() {
    // Any positive number replaces the default: "250" gives 250 ms, while "abc", "0" and negative
    // values give kOnSavedLimitMs.
    const char* text = std::getenv("NUV_ON_SAVED_LIMIT_MS");
    long long ms = text != nullptr ? std::atoll(text) : 0;
    return ms > 0 ? ms : kOnSavedLimitMs;
}

void sayOnSaved(const std::string& details) {
    Diary("on-saved", details);
}

void drainOutputs() {
    standardOutput->sendWaiting();
    standardError->sendWaiting();
    // Each pass sleeps until an event, such as a writable output or a stop signal; a reader that
    // never takes its lines would hold the program here until such a stop.
    while (!(standardOutput->idle() && standardError->idle()) && !station.abandonOutput)
        events::RunOnce(-1);
}

int runStation() {
    if (std::string problem = DataDirectoryProblemText(); !problem.empty()) {
        Diary("error", Cp1250ToUtf8(problem));
        return kExitCannotRun;
    }
    // What became of unsaved data: "recovered: ...", "kept: ...", "error: ..." in the diary.
    int listener = AddKeptDataListener([](const KeptDataReport& report) {
        // Split at the first ": ", so "recovered: a: b" becomes the event "recovered" with details
        // "a: b"; a line without one is the event alone.
        std::string line = KeptDataLine(report);
        size_t colon = line.find(": ");
        Diary(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
    });
    // The listener must already be in place, since recovering the journals happens in this call.
    bool allocated = PrepareProgram(true);
    int status = kExitCannotRun;
    if (allocated) {
        SetOnSavedCommand(onSavedProgram(station.options), sayOnSaved, onSavedLimitMs());
        // Static because it stays installed as the current renderer after this function returns.
        static StationRenderer renderer(ui::CurrentRenderer());
        ui::SetRenderer(&renderer);
        status = runLoop(renderer);
    } else {
        Diary("error", "the transfer buffer cannot be had");
    }
    // Runs also when the buffer was refused, since the main window exists by then. The listener is
    // removed afterwards, as letting go of unsaved data here can still produce reports.
    FinishProgram(allocated);
    RemoveKeptDataListener(listener);
    return status;
}

} // namespace

int RunStation(int argc, const char* const* args) {
    Options options;
    if (std::string why = parse(argc, args, options); !why.empty()) {
        std::fprintf(stderr, "kv318com station: %s\n", why.c_str());
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitStopped;
    }
    // Clears what an earlier run in the same process left, such as its stop flags and device path.
    station = Station{};
    station.options = options;
    console::LineOutput out(1, "standard output");
    console::LineOutput err(2, "standard error");
    standardOutput = &out;
    standardError = &err;
    SetDiaryOutput(&out);
    events::IgnoreBrokenPipe();
    events::WatchTerminationSignals([](int) { onStop(); });
    headless::Install();
    headless::setMessageBoxHook([](const ui::MessageBoxRecord& box) {
        // The mask keeps the icon bits of the box type; an exclamation icon becomes a "warning"
        // line, any other an "error" line.
        bool warning = (box.type & 0x00F0) == MB_ICONEXCLAMATION;
        Diary(warning ? "warning" : "error", Cp1250ToUtf8(box.text));
    });
    SetCatalogueFrontEnd("kv318com station", true);
    int status = runStation();
    // Set even when the station never reached its loop, so that a single signal during the
    // draining below gives up the remaining lines.
    station.stopNow = true;
    drainOutputs();
    headless::setMessageBoxHook(nullptr);
    // The diary must lose its pointer before out is destroyed at the return.
    SetDiaryOutput(nullptr);
    standardOutput = nullptr;
    standardError = nullptr;
    return status;
}

void RequestStationStop() {
    // Touches no station state itself; the request takes the same way as a signal and ends in
    // onStop.
    events::RequestTermination();
}

} // namespace nuv
