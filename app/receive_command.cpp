#include "app/receive_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/main_dialog.h"
#include "app/startup.h"
#include "files/output_files.h"
#include "platform/console/line_output.h"
#include "platform/events/reactor.h"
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

const char kUsage[] = "usage: kv318com receive kv318|kv146|ardo [--save] [--idle-stop SECONDS]\n"
                      "  Receives one transmission from the analyser on the configured port\n"
                      "  and prints the status line as it changes.\n"
                      "  --save               press \"Save data\" after the transmission\n"
                      "  --idle-stop SECONDS  press \"Break\" after SECONDS without a byte\n";

struct Options {
    int row = -1;
    bool save = false;
    double idleStopSeconds = 0; // 0: no idle stop
};

int rowOf(const char* type) {
    struct Name {
        const char* word;
        uint16_t type;
    };
    constexpr Name kNames[] = {{"kv318", kTypeKv318}, {"kv146", kTypeKv146}, {"ardo", kTypeArdo}};
    for (const Name& name : kNames) {
        if (std::strcmp(type, name.word) != 0)
            continue;
        for (int row = 0; row < kTransferTypeRows; ++row) {
            if (kTransferTypes[row].type == name.type)
                return row;
        }
    }
    return -1;
}

bool parse(int argc, const char* const* args, Options& options) {
    if (argc < 1 || (options.row = rowOf(args[0])) < 0)
        return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(args[i], "--save") == 0) {
            options.save = true;
        } else if (std::strcmp(args[i], "--idle-stop") == 0 && i + 1 < argc) {
            char* end = nullptr;
            options.idleStopSeconds = std::strtod(args[++i], &end);
            if (end == args[i] || *end != '\0' || !(options.idleStopSeconds > 0))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Standard output and standard error: neither holds the reception up (a paused
// pager, Ctrl-S, a reader that has gone); see LineOutput.
console::LineOutput* standardOutput = nullptr;
console::LineOutput* standardError = nullptr;

// A status line. While the transmission runs it is progress, which gives way to
// the next line when the reader lags; how it ended and the save's lines are kept.
void printStatus(std::string_view cp1250Text) {
    std::string line = Cp1250ToUtf8(std::string(cp1250Text)) + "\n";
    if (IsRunning(commLink.status))
        standardOutput->replaceable(std::move(line));
    else
        standardOutput->keep(std::move(line));
}

void printError(const std::string& cp1250Text, const char* prefix = "error: ") {
    standardError->keep(prefix + Cp1250ToUtf8(cp1250Text) + "\n");
}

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

// The files are written: the lines still queued go out as the reader takes them.
void drainOutputs() {
    run.phase = Phase::Finishing;
    while (!(standardOutput->idle() && standardError->idle()) && !run.outputAbandoned)
        events::runOnce(-1);
}

// An output that has gone ends the printing, not the reception; the program
// says so where it still can, and fails.
int finishOutputs(int status) {
    drainOutputs();
    if (!standardOutput->gone() && !standardError->gone())
        return status;
    if (standardOutput->gone()) {
        standardError->keep("error: " + standardOutput->goneReason() + "\n");
        drainOutputs();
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

// Passes everything on to the headless renderer and prints every new text of
// the status line, drawn error texts included, a text repeated in a row once.
class StatusEcho : public ui::Renderer {
  public:
    explicit StatusEcho(ui::Renderer* inner) : inner_(inner) {}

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
    int messageBox(const ui::MessageBoxRecord& box) override {
        flush();
        return inner_->messageBox(box);
    }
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
            events::cancelTimer(timer_);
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
        timer_ = events::startTimer(kFrameMs, [this] {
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
        if (shown == lastShown_)
            return;
        lastShown_ = shown;
        printStatus(lastShown_);
    }

    ui::Renderer* inner_;
    HWND statusLine_{};
    const ui::WindowState* state_ = nullptr; // the status line's, while it lives
    std::string lastShown_;
    bool held_ = false;
    events::TimerId timer_ = -1;
};

// Presses "Break" once no byte has arrived for the given time.
class IdleStop {
  public:
    explicit IdleStop(double seconds) : limitUs_(seconds * 1e6) {
        lastCount_ = commLink.receivedCount;
        lastChangeUs_ = events::nowUs();
        schedule();
    }
    ~IdleStop() { events::cancelTimer(timer_); }

  private:
    void schedule() {
        int64_t checkMs = static_cast<int64_t>(limitUs_ / 4000);
        timer_ = events::startTimer(checkMs < 20 ? 20 : checkMs, [this] { check(); });
    }
    void check() {
        uint64_t now = events::nowUs();
        if (commLink.receivedCount != lastCount_) {
            lastCount_ = commLink.receivedCount;
            lastChangeUs_ = now;
        }
        if (IsRunning(commLink.status) && static_cast<double>(now - lastChangeUs_) >= limitUs_) {
            requestBreak();
            return;
        }
        schedule();
    }

    double limitUs_;
    uint32_t lastCount_;
    uint64_t lastChangeUs_;
    events::TimerId timer_ = -1;
};

int outcome(uint32_t savesFailedBefore) {
    if (FailedSaveCount() > savesFailedBefore)
        return kExitFailed;
    switch (LastEndStatus()) {
    case kStatusIdle:
        return TestsCutOff() > 0 ? kExitCut : kExitComplete;
    case kStatusUserBreak:
        return kExitBreak;
    default:
        return kExitFailed;
    }
}

int receive(const Options& options) {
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
    if (ConnectErrorCount() != connectErrorsBefore) {
        printError(PortFailureReason());
        return kExitFailed;
    }
    if (run.breakWanted)
        requestBreak();
    IdleStop* idleStop = nullptr;
    if (options.idleStopSeconds > 0)
        idleStop = new IdleStop(options.idleStopSeconds);
    PumpUntil([endsBefore] { return EndHandlingCount() != endsBefore; }, -1);
    run.phase = Phase::Saving;
    int status = outcome(savesFailedBefore);
    echo->flush();
    if (options.save && IsWindowEnabled(GetDlgItem(dialog, kIdSaveData))) {
        headless::click(dialog, kIdSaveData);
        DispatchPending();
        if (FailedSaveCount() > savesFailedBefore)
            status = kExitFailed;
    }
    echo->flush();
    TakeWrittenFiles(
        [](const char* path) { standardOutput->keep("saved: " + std::string(path) + "\n"); });
    delete idleStop;
    return status;
}

} // namespace

int RunReceiveCommand(int argc, const char* const* args) {
    Options options;
    if (!parse(argc, args, options)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    // Before anything opens a file: a descriptor that is not open is reserved.
    console::LineOutput out(1, "standard output");
    console::LineOutput err(2, "standard error");
    standardOutput = &out;
    standardError = &err;
    events::IgnoreBrokenPipe();
    events::watchTerminationSignals([](int) { onTerminationSignal(); });
    headless::Install();
    static StatusEcho echo(ui::CurrentRenderer());
    ui::SetRenderer(&echo);
    headless::setMessageBoxHook([](const ui::MessageBoxRecord& box) {
        echo.flush();
        bool warning = (box.type & 0x00F0) == MB_ICONEXCLAMATION;
        printError(box.text, warning ? "warning: " : "error: ");
    });
    int status = kExitFailed;
    // Nothing is received that could not be saved.
    if (std::string problem = DataDirectoryProblemText(); !problem.empty()) {
        printError(problem);
    } else {
        bool allocated = PrepareProgram([](const RecoveryReport& report) {
            if (report.saved)
                standardOutput->keep("recovered: " + report.hostPath + "\n");
            else
                printError(RecoveryText(report));
        });
        status = allocated ? receive(options) : kExitFailed;
        FinishProgram(allocated);
    }
    status = finishOutputs(status);
    headless::setMessageBoxHook(nullptr);
    standardOutput = nullptr;
    standardError = nullptr;
    return status;
}

} // namespace nuv
