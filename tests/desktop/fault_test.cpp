// Everyday faults around a reception, each as an operator meets it: kv318com
// receive as built, its port on a pty that the test or nuvsim plays, standard
// output a pipe whose reader pauses or goes away (or /dev/full, or nothing),
// signals, a device that hangs up, another program holding the port. Every row
// checks that the program ends within its deadline, uses no CPU while it waits,
// its exit status, its lines and its files byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_model.h"
#include "devices/sim_stream.h"
#include "files/text_conversion.h"
#include "reception/ardo_receiver.h"
#include "reception/calibration_receiver.h"
#include "reception/kv146_receiver.h"
#include "reception/kv318_receiver.h"
#include "reception/receiver_frame.h"
#include "records/stream_header.h"
#include "records/transfer_vocabulary.h"
#include "samples/dtr_mode.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/desktop/kv318_process.h"

using namespace nuv::desktoptest;
using std::chrono::steady_clock;

namespace {

constexpr int kComplete = 0;
constexpr int kFailed = 1;
constexpr int kBreak = 3;

const char kHungUp[] = "the line hung up (adapter unplugged or the far end closed)";

std::string StreamOf(const std::string& spec) {
    std::vector<uint8_t> bytes = nuv::sim::StreamOf(spec);
    return std::string(bytes.begin(), bytes.end());
}

// The text file of a KV318 text or KV146 reception: the stored bytes cleaned,
// written from the fifth byte on.
std::string textFileOf(std::string stored) {
    nuv::ConvertTextBytes(reinterpret_cast<uint8_t*>(stored.data()),
                          static_cast<uint32_t>(stored.size()), nullptr);
    return stored.size() > 4 ? stored.substr(4) : "";
}

// A KV146 stream: the nine header bytes carry the count in two characters.
// "~~" counts (78 * 10 + 78) tests, more than a test sends here.
const std::string kKv146Header = "KV146  ~~";

// A KV318 text stream of many tiny tests: a status line for each.
std::string kv318TextOfTinyTests(uint16_t announced, int sent) {
    std::string stream = {'\xBB', '\x00', static_cast<char>(announced & 0xFF),
                          static_cast<char>(announced >> 8)};
    for (int i = 0; i < sent; ++i)
        stream += "x\x19";
    return stream;
}

double msSince(steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(steady_clock::now() - start).count();
}

// Bytes the process has taken with read() so far (/proc/PID/io).
long long bytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

// One row's world: the data directory, the line, the device, the program.
struct FaultRun {
    Scratch scratch;
    std::unique_ptr<LinePty> line;
    std::unique_ptr<Process> device; // nuvsim, when it plays the device
    pid_t holder = -1;               // another program that holds the port
    std::string port;
    std::unique_ptr<Process> program;
    std::string sent; // what the device sent
    double waitCpuMs = 0;
    double waitWallMs = 0;
    milliseconds deadline{0}; // for the end, from endClock on
    steady_clock::time_point endClock;

    ~FaultRun() {
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
    }

    // The program waits (the line is silent, or its output is stalled): its CPU
    // time over the stretch counts against the wall time.
    void Idle(milliseconds stretch) {
        double cpuBefore = program->CpuMs();
        auto start = steady_clock::now();
        std::this_thread::sleep_for(stretch);
        waitCpuMs += program->CpuMs() - cpuBefore;
        waitWallMs += msSince(start);
    }

    bool Send(const std::string& bytes) {
        sent += bytes;
        return line->Send(bytes);
    }

    // Sends, and waits until the program has read at least that much more.
    bool SendAndWaitTaken(const std::string& bytes, long long readBefore) {
        if (!Send(bytes))
            return false;
        auto deadlineAt = steady_clock::now() + kPatience;
        while (bytesRead(program->pid()) < readBefore + static_cast<long long>(bytes.size())) {
            if (steady_clock::now() > deadlineAt)
                return false;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    // The program must end within `within` from now.
    void EndWithin(milliseconds within) {
        deadline = within;
        endClock = steady_clock::now();
    }

    std::string DataFile(const std::string& name) const { return scratch.DataFile(name); }
};

using Files = std::map<std::string, std::string>;

struct Row {
    const char* name;
    std::vector<std::string> args; // after "receive"
    Output output;
    std::function<bool(FaultRun&)> provoke;
    int exitCode;
    // Lines of standard output that must appear in this order ({dir}: the data
    // directory); an empty list: standard output is not looked at.
    std::vector<std::string> lines;
    std::string error; // the last line of standard error ({port}, {pid}); "" for none
    std::function<Files(const FaultRun&)> files;
    bool portHeld = false; // another program has the port open before the reception
};

std::string expand(std::string text, const FaultRun& run) {
    auto put = [&text](const std::string& name, const std::string& value) {
        for (size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
    };
    put("{dir}", run.scratch.dataDir());
    put("{port}", run.port);
    put("{pid}", std::to_string(run.holder));
    return text;
}

void expectLinesInOrder(const std::vector<std::string>& shown,
                        const std::vector<std::string>& expected, const FaultRun& run) {
    size_t at = 0;
    for (const std::string& want : expected) {
        std::string line = expand(want, run);
        while (at < shown.size() && shown[at] != line)
            ++at;
        EXPECT_LT(at, shown.size()) << "missing or out of order: " << line;
        if (at == shown.size())
            return;
        ++at;
    }
}

std::string lastLine(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    return lines.empty() ? "" : lines.back();
}

void expectFiles(const FaultRun& run, const Files& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    EXPECT_EQ(run.scratch.DataFiles(), names);
    for (const auto& [name, bytes] : files) {
        std::string written = run.DataFile(name);
        EXPECT_EQ(written.size(), bytes.size()) << name;
        EXPECT_TRUE(written == bytes) << name << " differs from what the device sent";
    }
}

// ---- How the rows set up their line -------------------------------------------------

void onLine(FaultRun& run) {
    run.line = std::make_unique<LinePty>();
    run.port = run.line->slavePath();
}

void onNuvsim(FaultRun& run, const std::string& spec) {
    run.device = std::make_unique<Process>(RunOptions{"nuvsim", {spec, "--pty"}, {}});
    run.port = run.device->FirstLine();
}

bool holds(pid_t pid, const std::string& path) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 16; ++fd) {
        char target[256];
        ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
            return true;
    }
    return false;
}

// `cat PORT`, as a technician leaves it running: it opens the device without a lock.
void heldByCat(FaultRun& run) {
    onLine(run);
    run.holder = fork();
    if (run.holder == 0) {
        execlp("cat", "cat", run.port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadlineAt = steady_clock::now() + kPatience;
    while (!holds(run.holder, run.port) && steady_clock::now() < deadlineAt)
        std::this_thread::sleep_for(milliseconds(10));
}

void start(FaultRun& run, const Row& row, const std::function<void(FaultRun&)>& setUp) {
    setUp(run);
    std::vector<std::string> args = {"receive"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunOptions options{"kv318com", args, ReceiveEnvironment(run.scratch, run.port), -1, row.output};
    run.program = std::make_unique<Process>(options);
}

// ---- The provocations ---------------------------------------------------------------
// Each answers false (with the failure recorded) when it could not go on: the
// other rows still run.

bool step(bool held, const std::string& what) {
    if (!held)
        ADD_FAILURE() << what;
    return held;
}

// The reader pauses as a pager with a full screen does, the device sends on,
// SIGINT comes while the output is stalled, the reader resumes 4 s later. What
// arrived is saved as after any "Break" before the reader resumes; the program
// ends within a second of it.
std::function<bool(FaultRun&)> breakWhileStalled(std::string stream) {
    return [stream](FaultRun& run) -> bool {
        if (!step(run.program->WaitForOutput("Waiting...\n"),
                  "no Waiting...: " + run.program->err()))
            return false;
        run.program->PauseOutput();
        auto pausedAt = steady_clock::now();
        if (!step(run.SendAndWaitTaken(stream, bytesRead(run.program->pid())),
                  "the program did not take the bytes sent"))
            return false;
        run.Idle(milliseconds(300));
        run.program->Signal(SIGINT);
        auto savedBy = steady_clock::now() + kPatience;
        while (run.scratch.DataFiles().empty() && steady_clock::now() < savedBy)
            std::this_thread::sleep_for(milliseconds(20));
        EXPECT_FALSE(run.scratch.DataFiles().empty()) << "saved while the output is stalled";
        run.Idle(milliseconds(500));
        std::this_thread::sleep_until(pausedAt + std::chrono::seconds(4));
        run.program->ResumeOutput();
        run.EndWithin(milliseconds(1000));
        return true;
    };
}

bool receiveWhileStalled(FaultRun& run);

// The device's stream goes in while the output is stalled: the reception and its
// saves complete before the reader resumes.
bool completeWhileStalled(FaultRun& run) {
    if (!receiveWhileStalled(run))
        return false;
    run.program->ResumeOutput();
    run.EndWithin(milliseconds(1000));
    return true;
}

// The same, and the reader never comes back: SIGHUP gives up on the last lines.
bool hangUpWhileTheLastLinesWait(FaultRun& run) {
    if (!receiveWhileStalled(run))
        return false;
    run.program->Signal(SIGHUP);
    run.EndWithin(milliseconds(1000));
    return true;
}

bool receiveWhileStalled(FaultRun& run) {
    if (!step(run.program->WaitForOutput("Waiting...\n"), "no Waiting...: " + run.program->err()))
        return false;
    run.program->PauseOutput();
    if (!step(run.Send(StreamOf("kv318-binary?tests=5000&block=4")),
              "the line did not take the stream"))
        return false;
    // Saved files only: while a file is given its name, its temporary is there too.
    auto saved = [&run] {
        std::vector<std::string> names = run.scratch.DataFiles();
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& n) { return n.rfind(".nuvtmp-", 0) != 0; });
    };
    auto savedBy = steady_clock::now() + kPatience;
    while (saved() < 2 && steady_clock::now() < savedBy)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(saved(), 2) << "the port is read while the output stalls";
    run.Idle(milliseconds(500));
    return true;
}

// The reader takes the first line and goes (| head -1).
bool readerGoesAfterOneLine(FaultRun& run) {
    if (!step(run.program->WaitForOutput("\n"), "no line: " + run.program->err()))
        return false;
    run.program->CloseOutput();
    if (!step(run.Send(StreamOf("kv318-text?tests=2&seed=5")), "the line did not take the stream"))
        return false;
    run.EndWithin(kPatience);
    return true;
}

// Nothing to watch: the whole stream goes in, the output takes no byte of it.
bool wholeBinaryStream(FaultRun& run) {
    auto openBy = steady_clock::now() + kPatience;
    while (!holds(run.program->pid(), run.port) && steady_clock::now() < openBy)
        std::this_thread::sleep_for(milliseconds(10));
    if (!step(holds(run.program->pid(), run.port), "the program did not open " + run.port))
        return false;
    run.Idle(milliseconds(300));
    if (!step(run.Send(StreamOf("kv318-binary?tests=3&block=500")),
              "the line did not take the stream"))
        return false;
    run.EndWithin(kPatience);
    return true;
}

// The first bytes of a stream, until the program shows `shown`; then the fault.
std::function<bool(FaultRun&)> afterShowing(std::string part, std::string shown,
                                            std::function<void(FaultRun&)> fault) {
    return [part, shown, fault](FaultRun& run) -> bool {
        if (!step(run.program->WaitForOutput("Waiting...\n"),
                  "no Waiting...: " + run.program->err()))
            return false;
        if (!step(run.Send(part), "the line did not take the bytes"))
            return false;
        if (!step(run.program->WaitForOutput(shown + "\n"),
                  "not shown: " + shown + "\n" + run.program->out()))
            return false;
        run.Idle(milliseconds(300));
        fault(run);
        run.EndWithin(kPatience);
        return true;
    };
}

// The far end closes.
std::function<bool(FaultRun&)> hangUpAfter(std::string part, std::string shown) {
    return afterShowing(std::move(part), std::move(shown),
                        [](FaultRun& run) { run.line->HangUp(); });
}

std::function<bool(FaultRun&)> signalAfter(int signal, std::string part, std::string shown) {
    return afterShowing(std::move(part), std::move(shown),
                        [signal](FaultRun& run) { run.program->Signal(signal); });
}

// Nothing to do: the program ends by itself.
bool nothing(FaultRun& run) {
    run.EndWithin(kPatience);
    return true;
}

const std::string kBinary = StreamOf("kv318-binary?tests=5000&block=4");
const std::string kBinaryHalf = kBinary.substr(0, 4 + 2500 * 4);
const std::string kTinyTests = kv318TextOfTinyTests(1000, 400);
std::string kv146Dashes(int count) {
    return kKv146Header + std::string(static_cast<size_t>(count), '-');
}
const std::string kBinaryFive = StreamOf("kv318-binary?tests=5&block=100");
const std::string kText = StreamOf("kv318-text?tests=3&seed=9");
// The end of the first test of kText: its 0x19.
const std::string kTextFirstTest = kText.substr(0, kText.find('\x19') + 1);
const std::string kKv146 = StreamOf("kv146?tests=3&seed=2");
const std::string kKv146FirstTest = kKv146.substr(0, kKv146.find('-', 9) + 1);

// The KV146 receiver keeps no header: it stores the text after it.
std::string kv146Stored(const std::string& sent) {
    return sent.substr(9);
}

std::string readError(const char* reason) {
    return std::string("error: the device on COM1 ({port}) went away: ") + reason;
}

// The port's name and device once, then the reason.
const char kBusy[] = "error: COM1 ({port}): is busy: it is open in process {pid} "
                     "(cat); close that program first";

// What a KV318 binary reception leaves with --save: after "Break" the binary
// file; ended by itself (complete, or its device gone) the log too.
Files binaryAfterBreak(const FaultRun& run) {
    return {{"MINI000W.BIN", run.sent}};
}
Files binaryAndLog(const FaultRun& run) {
    return {{"MINI000W.BIN", run.sent}, {"MINI000W.LOG", run.sent}};
}
// A KV318 text reception that ended by itself, with --save.
Files logAndText(const FaultRun& run) {
    return {{"MINI000W.LOG", run.sent}, {"MINI000W.TXT", textFileOf(run.sent)}};
}

std::vector<Row> rows() {
    return {
        // 1. "Break" while a receiver runs and the output is stalled.
        {"SIGINT, KV318 binary, stalled output",
         {"kv318", "--save"},
         Output::SmallPipe,
         breakWhileStalled(kBinaryHalf),
         kBreak,
         {"Makeing...", "User break!", "Badania zostały zapisane do pliku {dir}/MINI000W.BIN",
          "saved: {dir}/MINI000W.BIN"},
         "",
         binaryAfterBreak},
        {"SIGINT, KV318 text, stalled output",
         {"kv318", "--save"},
         Output::SmallPipe,
         breakWhileStalled(kTinyTests),
         kBreak,
         {"Makeing...", "User break!", "saved: {dir}/MINI000W.TXT"},
         "",
         [](const FaultRun& run) {
             return Files{{"MINI000W.TXT", textFileOf(run.sent)}};
         }},
        {"SIGINT, KV146, stalled output",
         {"kv146", "--save"},
         Output::SmallPipe,
         breakWhileStalled(kv146Dashes(400)),
         kBreak,
         {"Makeing...", "User break!", "saved: {dir}/MINI000W.TXT"},
         "",
         [](const FaultRun& run) {
             return Files{{"MINI000W.TXT", textFileOf(kv146Stored(run.sent))}};
         }},
        // 2. The reader goes away (| head -1).
        {"reader gone after one line",
         {"kv318", "--save"},
         Output::Pipe,
         readerGoesAfterOneLine,
         kFailed,
         {"Makeing..."},
         "error: standard output: Broken pipe",
         logAndText},
        {"standard output /dev/full",
         {"kv318", "--save"},
         Output::DevFull,
         wholeBinaryStream,
         kFailed,
         {},
         "error: standard output: No space left on device",
         binaryAndLog},
        {"standard output closed",
         {"kv318", "--save"},
         Output::Closed,
         wholeBinaryStream,
         kFailed,
         {},
         "error: standard output: not open",
         binaryAndLog},
        // 3. SIGHUP: the terminal closed, the ssh connection dropped.
        {"SIGHUP mid-stream",
         {"kv318", "--save"},
         Output::Pipe,
         signalAfter(SIGHUP, kBinaryFive.substr(0, 4 + 300), "Test 2 /binatry transmision/ ..."),
         kBreak,
         {"Test 5 /binatry transmision/ ...", "Test 2 /binatry transmision/ ...", "User break!",
          "saved: {dir}/MINI000W.BIN"},
         "",
         binaryAfterBreak},
        {"SIGHUP while the last lines wait for a stalled reader",
         {"kv318", "--save"},
         Output::SmallPipe,
         hangUpWhileTheLastLinesWait,
         kComplete,
         {},
         "",
         binaryAndLog},
        // 4. The device hangs up.
        {"hang-up, KV318 text",
         {"kv318", "--save"},
         Output::Pipe,
         hangUpAfter(kTextFirstTest, "Test 2 /only text, no curves/ ..."),
         kFailed,
         {"Test 3 /only text, no curves/ ...", "Test 2 /only text, no curves/ ...", "Read error!",
          "saved: {dir}/MINI000W.LOG", "saved: {dir}/MINI000W.TXT"},
         readError(kHungUp),
         logAndText},
        {"hang-up, KV318 binary",
         {"kv318", "--save"},
         Output::Pipe,
         hangUpAfter(kBinaryFive.substr(0, 4 + 200), "Test 3 /binatry transmision/ ..."),
         kFailed,
         {"Read error!", "saved: {dir}/MINI000W.LOG", "saved: {dir}/MINI000W.BIN"},
         readError(kHungUp),
         binaryAndLog},
        {"hang-up, KV146",
         {"kv146", "--save"},
         Output::Pipe,
         hangUpAfter(kKv146FirstTest, "Test 2 /only text, no curves/ ..."),
         kFailed,
         {"Read error!", "saved: {dir}/MINI000W.LOG", "saved: {dir}/MINI000W.TXT"},
         readError(kHungUp),
         [](const FaultRun& run) {
             std::string stored = kv146Stored(run.sent);
             return Files{{"MINI000W.LOG", stored}, {"MINI000W.TXT", textFileOf(stored)}};
         }},
        // 5. Another program holds the port.
        {"port held by cat",
         {"kv318", "--save"},
         Output::Pipe,
         nothing,
         kFailed,
         {"Makeing...", "Connect error!"},
         kBusy,
         [](const FaultRun&) { return Files{}; },
         true},
        // 6. A stalled output does not stop the port being read.
        {"stalled output, whole stream",
         {"kv318", "--save"},
         Output::SmallPipe,
         completeWhileStalled,
         kComplete,
         {"End!", "saved: {dir}/MINI000W.LOG", "saved: {dir}/MINI000W.BIN"},
         "",
         binaryAndLog},
    };
}

TEST(ReceptionFaults, EachEndsAsTheOperatorExpectsWithEveryByteKept) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        FaultRun run;
        start(run, row, row.portHeld ? heldByCat : onLine);
        if (!row.provoke(run))
            continue;
        int code = run.program->Wait(run.deadline + milliseconds(100));
        double tookMs = msSince(run.endClock);
        EXPECT_NE(code, -1) << "still running " << run.deadline.count() << " ms after the fault";
        EXPECT_LE(tookMs, static_cast<double>(run.deadline.count())) << "ms to end";
        EXPECT_EQ(code, row.exitCode) << run.program->out() << run.program->err();
        if (run.waitWallMs > 0) {
            EXPECT_LT(run.waitCpuMs, 0.2 * run.waitWallMs)
                << run.waitCpuMs << " ms of CPU in " << run.waitWallMs << " ms of waiting";
        }
        expectLinesInOrder(Lines(run.program->out()), row.lines, run);
        std::vector<std::string> errors = Lines(run.program->err());
        if (row.error.empty())
            EXPECT_TRUE(errors.empty()) << run.program->err();
        else
            EXPECT_EQ(lastLine(run.program->err()), expand(row.error, run));
        expectFiles(run, row.files(run));
    }
}

// kv318com receive TYPE --save on a line nuvsim plays.
bool receiveFromNuvsim(FaultRun& run, const std::string& spec, const char* type) {
    onNuvsim(run, spec);
    if (!step(!run.port.empty(), "nuvsim gave no pty"))
        return false;
    RunOptions options{"kv318com",
                       {"receive", type, "--save"},
                       ReceiveEnvironment(run.scratch, run.port),
                       -1,
                       Output::Pipe};
    run.program = std::make_unique<Process>(options);
    return true;
}

// Nuvsim's own hang-ups: it sends part of an Ardo stream and closes the line, or
// it is killed in the middle of a KV318 text.
TEST(ReceptionFaults, DeviceThatVanishesEndsTheReceptionWithWhatArrived) {
    {
        SCOPED_TRACE("nuvsim hangs up an Ardo stream");
        const std::string spec = "ardo?pace=fast&stop-after=700";
        FaultRun run;
        ASSERT_TRUE(receiveFromNuvsim(run, spec, "ardo"));
        EXPECT_EQ(run.program->Wait(), kFailed) << run.program->out() << run.program->err();
        expectLinesInOrder(Lines(run.program->out()), {"Read error!", "saved: {dir}/ARDO000W.LOG"},
                           run);
        EXPECT_EQ(lastLine(run.program->err()), expand(readError(kHungUp), run));
        expectFiles(run, {{"ARDO000W.LOG", StreamOf(spec)}});
    }
    {
        SCOPED_TRACE("nuvsim killed mid-stream");
        const std::string spec = "kv318-text?tests=3&seed=9";
        FaultRun run;
        ASSERT_TRUE(receiveFromNuvsim(run, spec, "kv318"));
        ASSERT_TRUE(run.program->WaitForOutput("Test 3 /only text, no curves/ ...\n"))
            << run.program->out() << run.program->err();
        run.Idle(milliseconds(200));
        run.device->Signal(SIGKILL);
        auto killedAt = steady_clock::now();
        EXPECT_EQ(run.program->Wait(), kFailed) << run.program->out() << run.program->err();
        EXPECT_LT(msSince(killedAt), static_cast<double>(kPatience.count()));
        EXPECT_LT(run.waitCpuMs, 0.2 * run.waitWallMs);
        expectLinesInOrder(Lines(run.program->out()), {"Read error!", "saved: {dir}/MINI000W.LOG"},
                           run);
        EXPECT_EQ(lastLine(run.program->err()), expand(readError(kHungUp), run));
        // What the kernel had passed on before the line closed: a prefix of the stream.
        std::string log = run.DataFile("MINI000W.LOG");
        ASSERT_GE(log.size(), 6u);
        EXPECT_TRUE(log == StreamOf(spec).substr(0, log.size()));
        expectFiles(run, {{"MINI000W.LOG", log}, {"MINI000W.TXT", textFileOf(log)}});
    }
}

// The window program: a signal is "Break" while a reception runs, with what
// arrived kept for "Save data", and "End" while none runs.
class WindowSignals : public nuv::testing::DesktopTest {};

TEST_F(WindowSignals, SignalIsBreakWhileReceivingAndEndWhileIdle) {
    nuv::ActOnTerminationSignals();
    setPort(1, "sim:script");
    nuv::headless::select(dialog_, nuv::kIdTypeList, 0); // KV318
    nuv::DispatchPending();
    ASSERT_TRUE(nuv::IsRunning(nuv::commLink.status));
    const std::string part = kBinaryFive.substr(0, 150);
    nuv::sim::PushBytes(nuv::sim::AsScript(nuv::CommSimDevice(nuv::commLink.portId)),
                        std::vector<uint8_t>(part.begin(), part.end()));
    nuv::CommSimDeviceChanged(nuv::commLink.portId);
    ASSERT_TRUE(nuv::PumpUntil([] { return nuv::commLink.receivedCount == 150; }, 5000));

    uint32_t ends = nuv::EndHandlingCount();
    raise(SIGHUP);
    ASSERT_TRUE(nuv::PumpUntil([ends] { return nuv::EndHandlingCount() != ends; }, 5000));
    EXPECT_EQ(statusText(), "User break!");
    EXPECT_EQ(nuv::commLink.receivedCount, 150u) << "what arrived stays for Save data";
    EXPECT_TRUE(nuv::headless::enabled(dialog_, nuv::kIdSaveData));

    ends = nuv::EndHandlingCount();
    raise(SIGTERM);
    ASSERT_TRUE(nuv::PumpUntil([ends] { return nuv::EndHandlingCount() != ends; }, 5000));
    EXPECT_FALSE(nuv::IsWindow(dialog_)) << "End, as the button does, ends the dialog";
}

// The DTR mode holds the thread in its loop: a signal ends the loop as ESC does,
// and then the program, as "End" does.
TEST_F(WindowSignals, SignalEndsTheDtrLoopAndThenTheProgram) {
    nuv::ActOnTerminationSignals();
    setPort(1, "sim:dtr2?bytes=0x12,0x34");
    std::optional<steady_clock::time_point> signalledAt;
    std::function<void()> signalAfterTwoBlocks = [&] {
        if (nuv::DtrBlocksShown() < 2) {
            nuv::events::StartTimer(1, signalAfterTwoBlocks);
            return;
        }
        signalledAt = steady_clock::now();
        raise(SIGTERM);
    };
    nuv::events::StartTimer(1, signalAfterTwoBlocks);
    // Should the signal not end it, ESC does, late, and the test fails below.
    nuv::events::StartTimer(30000, [] { nuv::headless::pressAsyncEscape(); });
    nuv::PostMessage(dialog_, nuv::WM_COMMAND, nuv::kCmdStartDtrMode, 0);
    nuv::DispatchPending(); // the shortcut's command posts the mode's
    nuv::DispatchPending(); // the mode runs inside its command
    ASSERT_TRUE(signalledAt.has_value()) << statusText();
    EXPECT_LT(msSince(*signalledAt), 5000.0) << "the loop ended on the signal, not on ESC";
    EXPECT_EQ(nuv::LastDtrEndStatus(), nuv::kStatusUserBreak);
    EXPECT_FALSE(nuv::DtrWindow());
    EXPECT_FALSE(nuv::commLink.portOpen);
    ASSERT_TRUE(nuv::PumpUntil([this] { return !nuv::IsWindow(dialog_); }, 5000))
        << "then End ends the dialog";
}

// A port that is closed (or whose device has gone) answers every read with an
// error: each receiver returns at once, as a read error, instead of polling it
// for ever. The stand-in says a message waits only after many reads, so a
// receiver that loops on the error still comes back, and fails.
int closedReads = 0;
int16_t readClosedPort(void*, int16_t) {
    ++closedReads;
    return nuv::IE_NOPEN;
}
bool messageAfterManyReads() {
    return closedReads > 1000;
}

class ClosedPort : public nuv::testing::DesktopTest {};

TEST_F(ClosedPort, EveryReceiverReturnsAtOnceAsAReadError) {
    struct Receiver {
        const char* name;
        int16_t (*receive)();
    };
    const Receiver receivers[] = {{"KV318", nuv::ReceiveKv318},
                                  {"KV146", nuv::ReceiveKv146},
                                  {"Ardo", nuv::ReceiveArdo},
                                  {"calibration", nuv::ReceiveCalibration}};
    static constexpr nuv::ReceiverIo kClosed{readClosedPort, messageAfterManyReads};
    nuv::SetReceiverIo(&kClosed);
    nuv::commLink.mainDialog = dialog_;
    for (const Receiver& r : receivers) {
        SCOPED_TRACE(r.name);
        nuv::commLink.status = nuv::kStatusActive;
        nuv::commLink.receivedCount = 0;
        nuv::headerSeen = false;
        nuv::ResetKv146Reception();
        closedReads = 0;
        EXPECT_EQ(r.receive(), 0);
        EXPECT_EQ(closedReads, 1) << "reads of a closed port";
        EXPECT_EQ(nuv::commLink.status, nuv::kStatusReadError);
        EXPECT_EQ(nuv::commLink.receivedCount, 0u);
    }
    nuv::SetReceiverIo(nullptr);
}

// A "Break" that comes while the receiver takes the last bytes (a signal seen in
// its look into the queue) is acted on after it: the receiver finishes its pass,
// completes the transmission and posts its end, which stands.
int readsBeforeBreak = 0;
int16_t readThenBreak(void* buffer, int16_t count) {
    if (--readsBeforeBreak == 0)
        nuv::PostMessage(nuv::commLink.mainDialog, nuv::WM_COMMAND, nuv::kIdBreak, 0);
    return nuv::ReadComm(nuv::commLink.portId, buffer, count);
}
bool peekQueue() {
    nuv::MSG message;
    return nuv::PeekMessage(&message, nuv::kNoWindow, 0, 0, nuv::PM_NOREMOVE) != 0;
}

class BreakRacingTheEnd : public nuv::testing::DesktopTest {};

TEST_F(BreakRacingTheEnd, ABreakPostedAsTheLastBytesArriveLeavesTheEndComplete) {
    setPort(1, "sim:script");
    nuv::headless::select(dialog_, nuv::kIdTypeList, 0); // KV318
    nuv::DispatchPending();
    ASSERT_TRUE(nuv::IsRunning(nuv::commLink.status));
    const std::string stream = StreamOf("kv318-binary?tests=2&block=100");
    static constexpr nuv::ReceiverIo kBreakMidway{readThenBreak, peekQueue};
    readsBeforeBreak = 2; // posted at the second read, with both blocks still to take
    nuv::SetReceiverIo(&kBreakMidway);
    uint32_t ends = nuv::EndHandlingCount();
    nuv::sim::PushBytes(nuv::sim::AsScript(nuv::CommSimDevice(nuv::commLink.portId)),
                        std::vector<uint8_t>(stream.begin(), stream.end()));
    nuv::CommSimDeviceChanged(nuv::commLink.portId);
    EXPECT_TRUE(nuv::PumpUntil([ends] { return nuv::EndHandlingCount() != ends; }, 5000));
    nuv::DispatchPending();
    nuv::SetReceiverIo(nullptr);
    EXPECT_LE(readsBeforeBreak, 0) << "the Break was posted inside the receiver";
    EXPECT_EQ(nuv::EndHandlingCount(), ends + 1) << "one end";
    EXPECT_EQ(statusText(), "End!");
    EXPECT_EQ(nuv::LastEndStatus(), nuv::kStatusIdle);
    EXPECT_EQ(nuv::commLink.receivedCount, stream.size());
}

} // namespace
