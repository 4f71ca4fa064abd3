#include "app/receive_command.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/idle_stop.h"
#include "app/main_dialog.h"
#include "app/reception_catalogue.h"
#include "app/startup.h"
#include "app/status_presentation.h"
#include "files/kept_data.h"
#include "files/output_files.h"
#include "platform/console/console.h"
#include "platform/console/line_output.h"
#include "platform/events/reactor.h"
#include "platform/fs/settings.h"
#include "platform/headless/headless.h"
#include "platform/text/cp1250.h"
#include "platform/ui/model.h"
#include "platform/ui/ui.h"
#include "reception/notify_window.h"
#include "reception/transmission.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

constexpr int kExitComplete = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBreak = 3;
constexpr int kExitCut = 4;

const char kUsage[] =
    "usage: kv318com receive TYPE [--save] [--idle-stop SECONDS]\n"
    "  Receives one transmission from the analyser on the configured port and\n"
    "  prints the status line as it changes. TYPE is kv318, kv146 or ardo (any case);\n"
    "  the options may stand before or after it.\n"
    "  --save               press \"Save data\" after the transmission\n"
    "  --idle-stop SECONDS  press \"Break\" after SECONDS without a byte: the normal\n"
    "                       end of an Ardo reception (also --idle-stop=SECONDS)\n"
    "  Ctrl-C presses \"Break\".\n"
    "exit status: 0 complete (an Ardo reception ended by --idle-stop too), 1 no port,\n"
    "  a receiver error or a failed save, 2 wrong arguments, 3 ended by \"Break\",\n"
    "  4 a KV318/KV146 transmission cut short by the full buffer\n";

} // namespace

std::string ParseReceiveArguments(int argc, const char* const* args, ReceiveOptions& options) {
    constexpr std::string_view kIdleStop = "--idle-stop";
    std::string typeWord;
    for (int i = 0; i < argc; ++i) {
        std::string_view word = args[i];
        if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--save") {
            options.save = true;
        } else if (word == kIdleStop) {
            if (i + 1 == argc)
                return "--idle-stop wants seconds";
            if (std::string why = ParseIdleStopSeconds(args[++i], options.idleStopSeconds);
                !why.empty())
                return why;
        } else if (word.starts_with(std::string(kIdleStop) + "=")) {
            std::string why =
                ParseIdleStopSeconds(args[i] + kIdleStop.size() + 1, options.idleStopSeconds);
            if (!why.empty())
                return why;
        } else if (word.starts_with("-")) {
            return "unknown option '" + std::string(word) + "'";
        } else if (!typeWord.empty()) {
            return "one TYPE only, got '" + typeWord + "' and '" + std::string(word) + "'";
        } else if ((options.row = TransferTypeRowNamed(word)) < 0) {
            return "unknown type '" + std::string(word) + "' (kv318, kv146 or ardo)";
        } else {
            typeWord = word;
        }
    }
    if (typeWord.empty() && !options.help)
        return "TYPE missing (kv318, kv146 or ardo)";
    return "";
}

namespace {

// Standard output and standard error: neither holds the reception up (a paused
// pager, Ctrl-S, a reader that has gone); see LineOutput.
console::LineOutput* standardOutput = nullptr;
console::LineOutput* standardError = nullptr;

void printError(const std::string& cp1250Text, const char* prefix = "error: ") {
    standardError->keep(prefix + Cp1250ToUtf8(cp1250Text) + "\n");
}

} // namespace

std::string KeptDataLine(const KeptDataReport& report) {
    std::string bytes = std::to_string(report.bytes) + " B";
    switch (report.event) {
    case KeptEvent::Kept:
        return "kept: " + report.hostPath + " (" + bytes + ", the stream as received)";
    case KeptEvent::KeepFailed:
        return "error: the unsaved data (" + bytes + ") could not be kept: " + report.reason +
               "; they stay in the journal " + report.journal + " for the next start";
    case KeptEvent::Recovered:
        return "recovered: " + report.hostPath + " (" + bytes + ", the stream as received from " +
               report.started + " by a run that ended)";
    case KeptEvent::RecoveryFailed:
        return "error: the journal " + report.journal +
               " could not be recovered: " + report.reason + "; it stays for the next start";
    case KeptEvent::AlreadySaved:
        return "recovered: " + report.hostPath + " (" + bytes + " from " + report.started +
               ", saved whole by a run that ended before it said so)";
    case KeptEvent::WaitingElsewhere:
        return "warning: the journal " + report.journal + " (" + bytes + " from " + report.started +
               ") belongs to the data directory " + report.dataDirectory +
               " and waits for a start with it";
    case KeptEvent::JournalNotReserved:
        return "warning: no room can be reserved on the disk for the journal (" + report.reason +
               "): on a full disk it may not hold the whole reception";
    case KeptEvent::JournalFailed:
        return "warning: the journal cannot be written (" + report.reason +
               "): the reception is no longer protected after " + bytes;
    }
    return "";
}

namespace {

// What a termination signal (SIGINT, SIGTERM, SIGHUP) does: "Break" while the
// reception runs, nothing while its data are saved, and once only the last lines
// wait for a reader that does not take them, it gives up on those lines.
enum class Phase { Receiving, Saving, Finishing };

struct Run {
    HWND dialog{};
    Phase phase = Phase::Receiving;
    bool breakWanted = false; // a signal came before the reception started
    bool breakPosted = false;
    bool outputAbandoned = false;
};
Run run;

// "Break", posted: acted on between receiver calls, never inside one (a
// receiver's look into the queue runs the reactor, where signals and timers come
// from). Once a reception, and only while it runs.
void requestBreak() {
    if (run.breakPosted)
        return;
    if (!IsRunning(commLink.status)) {
        run.breakWanted = true; // before the start: at the start
        return;
    }
    run.breakPosted = true;
    PostMessage(run.dialog, WM_COMMAND, kIdBreak, 0);
}

void onTerminationSignal() {
    switch (run.phase) {
    case Phase::Receiving:
        requestBreak();
        return;
    case Phase::Saving:
        return; // the files are written whole
    case Phase::Finishing:
        run.outputAbandoned = true;
        return;
    }
}

// The last lines get this long to go out once the files are written; a reader
// that takes none of them does not keep the program from ending.
constexpr int64_t kLastLinesMs = 5000;

bool outputsIdle() {
    return standardOutput->idle() && standardError->idle();
}

// The files are written: the lines still queued go out as the reader takes
// them, until the deadline (reactor time, microseconds). false when time ran out.
bool drainOutputs(uint64_t deadlineUs) {
    run.phase = Phase::Finishing;
    // The last progress does not wait out its frame: nothing follows it.
    standardOutput->sendWaiting();
    standardError->sendWaiting();
    bool timeUp = false;
    uint64_t now = events::NowUs();
    int64_t leftMs = deadlineUs > now ? static_cast<int64_t>((deadlineUs - now) / 1000) : 0;
    events::TimerId limit = events::StartTimer(leftMs, [&timeUp] { timeUp = true; });
    while (!outputsIdle() && !run.outputAbandoned && !timeUp)
        events::RunOnce(-1);
    if (!timeUp)
        events::CancelTimer(limit);
    return outputsIdle() || run.outputAbandoned;
}

// Said on standard error when it still takes a line: the reader of standard
// output took too little, and the status is the reception's all the same.
void sayLinesDropped() {
    if (standardOutput->idle() || !standardError->idle())
        return;
    standardError->keep("warning: standard output did not take the last lines within " +
                        std::to_string(kLastLinesMs / 1000) + " s; they were dropped\n");
    events::RunOnce(0);
}

// An output that has gone ends the printing, not the reception; the program
// says so where it still can, and fails.
int finishOutputs(int status) {
    uint64_t deadlineUs = events::NowUs() + static_cast<uint64_t>(kLastLinesMs) * 1000;
    if (!drainOutputs(deadlineUs)) {
        sayLinesDropped();
        return status;
    }
    if (!standardOutput->gone() && !standardError->gone())
        return status;
    if (standardOutput->gone()) {
        standardError->keep("error: " + standardOutput->goneReason() + "\n");
        drainOutputs(deadlineUs);
    }
    return kExitFailed;
}

// The Ardo statistics line changes with every byte; the terminal gets it at most
// once a frame, and always the last one before any other line and at the end.
constexpr int64_t kFrameMs = 20;

// The statistics line is the one text that begins with its format's fixed part.
constexpr size_t fixedPartOf(const char* format) {
    size_t n = 0;
    while (format[n] != '%')
        ++n;
    return n;
}
constexpr std::string_view kStatisticsPrefix(texts::kArdoStatistics,
                                             fixedPartOf(texts::kArdoStatistics));

bool isStatisticsLine(std::string_view text) {
    return text.starts_with(kStatisticsPrefix);
}

StatusPresentation::Mode outputMode() {
    return ConsoleIsTerminal(kStandardOutput) ? StatusPresentation::Mode::Terminal
                                              : StatusPresentation::Mode::Lines;
}

// Passes everything on to the headless renderer and shows every new text of
// the status line, drawn error texts included, as the presentation decides.
class StatusEcho : public ui::Renderer {
  public:
    explicit StatusEcho(ui::Renderer* inner)
        : inner_(inner), presentation_(outputMode(), ConsoleColumns(kStandardOutput)) {}

    // A line of its own (error:, saved:, port:), kept.
    void ownLine(console::LineOutput* stream, const std::string& utf8Line) {
        flush();
        keep(presentation_.beforeOwnLine());
        standardOutput->sendWaiting();
        stream->keep(utf8Line + "\n");
    }
    void finish() {
        flush();
        keep(presentation_.finish());
    }

    void watch(HWND statusLine) {
        statusLine_ = statusLine;
        state_ = ui::FindWindowState(statusLine);
    }

    void changed(HWND window, ui::Change what) override {
        inner_->changed(window, what);
        if (window != statusLine_)
            return;
        if (what == ui::Change::Text || what == ui::Change::Drawing)
            report();
        else if (what == ui::Change::Destroyed)
            state_ = nullptr;
    }
    int messageBox(const ui::MessageBoxRecord& box) override { return inner_->messageBox(box); }
    bool chooseOpenFile(const ChooseFileRequest& request, std::string& path) override {
        return inner_->chooseOpenFile(request, path);
    }
    void repaintNow(HWND control) override { inner_->repaintNow(control); }
    bool idle() override { return inner_->idle(); }

    // Prints a statistics line still held back, and the text that came after it
    // unannounced (one of the held line's length). Only the receiver writes the
    // status line while it runs, so that text is its next count.
    void flush() {
        if (timer_ >= 0) {
            events::CancelTimer(timer_);
            timer_ = -1;
        }
        if (!held_)
            return;
        held_ = false;
        ui::ResumeTextChanges(statusLine_);
        std::string_view current = state_ != nullptr ? std::string_view(state_->text) : "";
        if (isStatisticsLine(current)) {
            print(current);
            return;
        }
        if (std::string_view line = heldLine(); !line.empty())
            print(line);
        if (!current.empty())
            print(current);
    }

  private:
    void report() {
        const ui::WindowState* state = state_;
        if (state == nullptr)
            return;
        const std::string& text = state->text;
        if (text.empty() && !state->drawing.empty()) {
            flush();
            print(state->drawing.back().text); // the error text DrawStatus drew
            return;
        }
        if (text.empty())
            return;
        if (isStatisticsLine(text)) {
            hold();
            return;
        }
        flush();
        print(text);
    }

    // Holds the line back until the frame ends; the model stops announcing its
    // rewrites of the same length meanwhile (one for every byte of an Ardo
    // reception). The receiver composes the line in the status scratch and
    // nothing else writes the scratch while it runs, so the line held back is
    // the scratch's text.
    void hold() {
        held_ = true;
        ui::QuietTextChanges(statusLine_, state_->text.size());
        if (timer_ < 0)
            startFrameTimer();
    }

    // Out of line: the per-byte path does not build the callback.
    [[gnu::noinline]] void startFrameTimer() {
        timer_ = events::StartTimer(kFrameMs, [this] {
            timer_ = -1;
            flush();
        });
    }

    // Empty when the scratch holds another line by now (no second reception
    // runs in this program, so it does not happen).
    static std::string_view heldLine() {
        std::string_view line(StatusScratch());
        return isStatisticsLine(line) ? line : std::string_view();
    }

    void print(std::string_view shown) {
        if (!portShown_ && commLink.portOpen) {
            portShown_ = true;
            ownLine(standardOutput, "port: " + PortInUseText());
        }
        std::string text = presentation_.status(shown, commLink.receivedCount, events::NowUs());
        // While the transmission runs a status is progress, which gives way to the
        // next when the reader lags; how it ended and the save's lines are kept.
        if (IsRunning(commLink.status))
            replace(std::move(text));
        else
            keep(std::move(text));
        scheduleDue();
    }

    // A statistics line the presentation holds back is printed when its time
    // comes, also when nothing else happens (a paused stream).
    void scheduleDue() {
        if (dueTimer_ >= 0 || presentation_.dueUs() == 0)
            return;
        uint64_t now = events::NowUs();
        uint64_t due = presentation_.dueUs();
        int64_t waitMs = due > now ? static_cast<int64_t>((due - now + 999) / 1000) : 0;
        dueTimer_ = events::StartTimer(waitMs, [this] {
            dueTimer_ = -1;
            replace(presentation_.tick(events::NowUs()));
            scheduleDue();
        });
    }

    static void keep(std::string text) {
        if (!text.empty())
            standardOutput->keep(std::move(text));
    }
    static void replace(std::string text) {
        if (!text.empty())
            standardOutput->replaceable(std::move(text));
    }

    ui::Renderer* inner_;
    HWND statusLine_{};
    const ui::WindowState* state_ = nullptr; // the status line's, while it lives
    StatusPresentation presentation_;
    bool portShown_ = false;
    bool held_ = false;
    events::TimerId timer_ = -1;
    events::TimerId dueTimer_ = -1;
};

// An Ardo stream has no end of its own: the idle stop after its data is its
// normal end. A KV318 or KV146 stream announces its tests, so one stopped
// before its last test stays a break.
int outcome(uint32_t savesFailedBefore, const IdleStop* idleStop) {
    if (FailedSaveCount() > savesFailedBefore)
        return kExitFailed;
    switch (LastEndStatus()) {
    case kStatusIdle:
        return TestsCutOff() > 0 ? kExitCut : kExitComplete;
    case kStatusUserBreak:
        if (idleStop != nullptr && idleStop->stoppedWithData() &&
            commLink.transferType == kTypeArdo)
            return kExitComplete;
        return kExitBreak;
    default:
        return kExitFailed;
    }
}

int receive(const ReceiveOptions& options) {
    HWND dialog = CreateDialogParam(TemplateRef(kMainDialogId), appInfo.mainWindow, MainDialogProc,
                                    reinterpret_cast<LPARAM>(appInfo.title));
    if (!dialog) {
        printError("the main dialog cannot be built");
        return kExitFailed;
    }
    StatusEcho* echo = static_cast<StatusEcho*>(ui::CurrentRenderer());
    echo->watch(GetDlgItem(dialog, kIdStatusLine));
    run.dialog = dialog;

    uint32_t endsBefore = EndHandlingCount();
    uint32_t connectErrorsBefore = ConnectErrorCount();
    uint32_t savesFailedBefore = FailedSaveCount();
    headless::select(dialog, kIdTypeList, options.row);
    DispatchPending(); // the chosen type's start command
    if (ConnectErrorCount() != connectErrorsBefore)
        return kExitFailed; // the error box has said why, on standard error
    if (run.breakWanted)
        requestBreak();
    IdleStop* idleStop = nullptr;
    if (options.idleStopSeconds > 0)
        idleStop = new IdleStop(options.idleStopSeconds, requestBreak);
    PumpUntil([endsBefore] { return EndHandlingCount() != endsBefore; }, -1);
    run.phase = Phase::Saving;
    int status = outcome(savesFailedBefore, idleStop);
    if (options.save && IsWindowEnabled(GetDlgItem(dialog, kIdSaveData))) {
        headless::click(dialog, kIdSaveData);
        DispatchPending();
        if (FailedSaveCount() > savesFailedBefore)
            status = kExitFailed;
    }
    if (idleStop != nullptr && idleStop->stoppedWithData() && commLink.transferType == kTypeArdo)
        CountBreakAsComplete();
    WriteReceptionRow(FailedSaveCount() > savesFailedBefore);
    static StatusEcho* shown = echo;
    TakeWrittenFiles(
        [](const char* path) { shown->ownLine(standardOutput, "saved: " + std::string(path)); });
    echo->finish();
    delete idleStop;
    return status;
}

} // namespace

int RunReceiveCommand(int argc, const char* const* args) {
    ReceiveOptions options;
    if (std::string why = ParseReceiveArguments(argc, args, options); !why.empty()) {
        std::fprintf(stderr, "kv318com receive: %s\n", why.c_str());
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitComplete;
    }
    // Before anything opens a file: a descriptor that is not open is reserved.
    console::LineOutput out(1, "standard output");
    console::LineOutput err(2, "standard error");
    standardOutput = &out;
    standardError = &err;
    events::IgnoreBrokenPipe();
    events::WatchTerminationSignals([](int) { onTerminationSignal(); });
    headless::Install();
    SetCatalogueFrontEnd("kv318com receive", true);
    static StatusEcho echo(ui::CurrentRenderer());
    ui::SetRenderer(&echo);
    headless::setMessageBoxHook([](const ui::MessageBoxRecord& box) {
        bool warning = (box.type & 0x00F0) == MB_ICONEXCLAMATION;
        echo.ownLine(standardError, (warning ? "warning: " : "error: ") + Cp1250ToUtf8(box.text));
    });
    int status = kExitFailed;
    // Nothing is received that could not be saved.
    if (std::string problem = DataDirectoryProblemText(); !problem.empty()) {
        printError(problem);
    } else {
        int listener = AddKeptDataListener([](const KeptDataReport& report) {
            bool toOutput = report.event == KeptEvent::Kept ||
                            report.event == KeptEvent::Recovered ||
                            report.event == KeptEvent::AlreadySaved;
            echo.ownLine(toOutput ? standardOutput : standardError, KeptDataLine(report));
        });
        CommOnOtherOpener(
            [](const std::string& port, const std::string& device, const std::string& who) {
                echo.ownLine(standardError, "warning: another program opened " + port + " (" +
                                                device + ") during the reception" +
                                                (who.empty() ? "" : ": " + who) +
                                                "; bytes may be missing");
            });
        bool allocated = PrepareProgram(true);
        status = allocated ? receive(options) : kExitFailed;
        FinishProgram(allocated);
        RemoveKeptDataListener(listener);
        CommOnOtherOpener(nullptr);
    }
    status = finishOutputs(status);
    headless::setMessageBoxHook(nullptr);
    standardOutput = nullptr;
    standardError = nullptr;
    return status;
}

} // namespace nuv
