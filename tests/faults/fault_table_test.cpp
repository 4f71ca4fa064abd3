// The fault table: what kv318com receive and kv318dos leave on the disk, print
// and answer when the data directory is missing, full or read-only, when a run is
// killed, when two runs race into one directory, and when a stream is too long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/sim_stream.h"
#include "tests/desktop/kv318_process.h"
#include "tests/dos/dos_process.h"
#include "tests/support/child_environment.h"
#include "tests/support/sync_gate.h"

namespace {

using nuv::desktoptest::LinePty;
using nuv::desktoptest::Lines;
using nuv::desktoptest::Process;
using nuv::desktoptest::ReceiveEnvironment;
using nuv::desktoptest::RunOptions;
using nuv::desktoptest::Scratch;
using nuv::testing::WriteFileBytes;
using nuv::testsupport::EntryNames;
using nuv::testsupport::ReadFile;

constexpr size_t kBufferSize = 409600;

std::string StreamOf(const std::string& spec) {
    std::vector<uint8_t> bytes = nuv::sim::StreamOf(spec);
    return std::string(bytes.begin(), bytes.end());
}

std::string fileText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A tmpfs mounted for one test (a small or read-only disk), unmounted after it.
class Mount {
  public:
    Mount(const std::string& path, const std::string& options, bool readOnly = false)
        : path_(path) {
        mkdir(path_.c_str(), 0755);
        mounted_ =
            mount("tmpfs", path_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~Mount() {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool mounted_ = false;
};

// One kv318com receive run fed by the test over a pty.
struct Kv318comRun {
    int exitCode = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

std::vector<std::string> withEntry(std::vector<std::string> env, const std::string& entry) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (entry.size() > name.size())
        env.push_back(entry);
    return env;
}

// Receives stream (all of it at once) with kv318com receive TYPE --save; dataDir ""
// leaves NUV_DATA_DIR unset, so the default ~/nuv below HOME=root counts.
Kv318comRun receiveStream(const Scratch& scratch, const std::string& type,
                          const std::string& dataDir, const std::string& stream,
                          bool expectReception = true,
                          const std::vector<std::string>& extraEntries = {}) {
    LinePty line;
    std::vector<std::string> env = ReceiveEnvironment(scratch, line.slavePath());
    env = withEntry(env, "NUV_DATA_DIR=" + dataDir);
    env = withEntry(env, "HOME=" + scratch.root());
    for (const std::string& entry : extraEntries)
        env = withEntry(env, entry);
    Process program(RunOptions{"kv318com", {"receive", type, "--save"}, env, -1});
    Kv318comRun run;
    if (expectReception) {
        EXPECT_TRUE(program.WaitForOutput("Waiting...\n")) << program.out() << program.err();
        EXPECT_TRUE(line.Send(stream));
    }
    run.exitCode = program.Wait();
    run.out = Lines(program.out());
    run.err = Lines(program.err());
    return run;
}

Kv318comRun receiveKv318(const Scratch& scratch, const std::string& dataDir,
                         const std::string& stream, bool expectReception = true,
                         const std::string& extraEntry = "") {
    std::vector<std::string> extra;
    if (!extraEntry.empty())
        extra.push_back(extraEntry);
    return receiveStream(scratch, "kv318", dataDir, stream, expectReception, extra);
}

std::vector<std::string> savedLines(const std::vector<std::string>& out) {
    std::vector<std::string> saved;
    for (const std::string& line : out) {
        if (line.rfind("saved: ", 0) == 0)
            saved.push_back(line.substr(7));
    }
    return saved;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string saveFailure(const std::string& dosName, const std::string& hostPath,
                        const std::string& reason) {
    return "error: B\xC5\x82\xC4\x85"
           "d podczas zapisu bada\xC5\x84 do pliku " +
           dosName + " ...\n" + hostPath + ": " + reason;
}

// ---- kv318com: data directories that take no file --------------------------------

TEST(FaultTable, Kv318comRefusesADataDirectoryItCannotWriteBeforeReceiving) {
    Scratch scratch;
    const std::string plain = scratch.root() + "/plain-file";
    WriteFileBytes(plain, "x");
    Mount readOnly(scratch.root() + "/read-only", "size=64k", true);
    struct Case {
        std::string dir;
        std::string reason;
    };
    std::vector<Case> cases = {
        {scratch.root() + "/missing", "No such file or directory"},
        {plain, "Not a directory"},
    };
    if (readOnly.mounted())
        cases.push_back({readOnly.path(), "Read-only file system"});
    for (const Case& c : cases) {
        Kv318comRun run = receiveKv318(scratch, c.dir, "", false);
        EXPECT_EQ(run.exitCode, 1) << c.dir;
        EXPECT_EQ(run.err,
                  (std::vector<std::string>{"error: Brak dost\xC4\x99pu do katalogu danych "
                                            "NUV_DATA_DIR=" +
                                            c.dir + ": " + c.reason}));
        EXPECT_TRUE(run.out.empty()) << "no port opened, nothing received: " << run.out.size();
    }
    EXPECT_EQ(fileText(plain), "x");
    EXPECT_TRUE(EntryNames(readOnly.path()).empty());
}

TEST(FaultTable, Kv318comMakesItsDefaultDataDirectory) {
    Scratch scratch;
    const std::string stream = StreamOf("kv318-binary?tests=2&block=100");
    Kv318comRun run = receiveKv318(scratch, "", stream);
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.err);
    const std::string dir = scratch.root() + "/nuv";
    EXPECT_EQ(savedLines(run.out),
              (std::vector<std::string>{dir + "/MINI000W.LOG", dir + "/MINI000W.BIN"}));
    EXPECT_EQ(fileText(dir + "/MINI000W.LOG"), stream);
    EXPECT_EQ(fileText(dir + "/MINI000W.BIN"), stream);
}

TEST(FaultTable, Kv318comOnAFullDiskSavesNothingHalfAndSaysWhy) {
    Scratch scratch;
    Mount small(scratch.root() + "/small", "size=16k");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string stream = StreamOf("kv318-binary?tests=10&block=4000");
    Kv318comRun run = receiveKv318(scratch, small.path(), stream);
    EXPECT_EQ(run.exitCode, 1);
    const std::string log = small.path() + "/MINI000W.LOG";
    const std::string bin = small.path() + "/MINI000W.BIN";
    EXPECT_EQ(run.err,
              Lines(saveFailure("C:\\NUV\\MINI000W.LOG", log, "No space left on device") + "\n" +
                    saveFailure("C:\\NUV\\MINI000W.BIN", bin, "No space left on device")));
    EXPECT_TRUE(contains(run.out, "End!")) << "the reception itself was complete";
    EXPECT_TRUE(savedLines(run.out).empty()) << "nothing announced that is not on the disk";
    EXPECT_TRUE(EntryNames(small.path()).empty()) << "no partial file, no temporary";
}

// A state directory that cannot be made: the reception runs and is saved, and the
// operator is told that it ran without its journal, and why.
TEST(FaultTable, Kv318comWithoutAJournalSaysSoAndStillSaves) {
    Scratch scratch;
    const std::string notADirectory = scratch.root() + "/state-file";
    { std::ofstream(notADirectory) << "x"; }
    const std::string stream = StreamOf("kv318-binary?tests=2&block=100");
    Kv318comRun run = receiveKv318(scratch, scratch.dataDir(), stream, true,
                                   "NUV_STATE_DIR=" + notADirectory + "/nuv");
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.err);
    ASSERT_EQ(run.err.size(), 2u) << ::testing::PrintToString(run.err);
    EXPECT_EQ(run.err[0], "warning: the reception runs without its journal: save the data as "
                          "soon as it ends");
    EXPECT_EQ(run.err[1].rfind(notADirectory, 0), 0u) << run.err[1];
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.LOG"), stream);
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.BIN"), stream);
}

// ---- kv318com: a stream longer than the buffer -------------------------------------

TEST(FaultTable, Kv318comSaysAStreamLongerThanTheBufferWasCut) {
    Scratch scratch;
    // 500 tests of 1000 bytes: 409 fit whole. A little more than the buffer is
    // sent; the rest stays with the analyser.
    const std::string stream =
        StreamOf("kv318-binary?tests=500&block=1000").substr(0, kBufferSize + 500);
    Kv318comRun run = receiveKv318(scratch, scratch.dataDir(), stream);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(contains(run.out, "End!")) << "the status stays End!";
    EXPECT_EQ(run.err,
              (std::vector<std::string>{"warning: the buffer (409600 B) filled up with 91 "
                                        "tests still to come; the rest was not received"}));
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.LOG"), stream.substr(0, kBufferSize));
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.BIN"), stream.substr(0, kBufferSize));
}

// KV146 keeps no header in the buffer: 409600 bytes of text after its nine, of
// which two tests of the five announced; the rest stays with the analyser.
TEST(FaultTable, Kv318comSaysAKv146StreamLongerThanTheBufferWasCut) {
    Scratch scratch;
    std::string text(kBufferSize, 'a');
    text[1000] = '-';
    text[kBufferSize - 1] = '-';
    const std::string stream = "KV146  05" + text + std::string(500, 'b') + "---";
    Kv318comRun run = receiveStream(scratch, "kv146", scratch.dataDir(), stream);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(contains(run.out, "End!")) << "the status stays End!";
    EXPECT_EQ(run.err,
              (std::vector<std::string>{"warning: the buffer (409600 B) filled up with 3 "
                                        "tests still to come; the rest was not received"}));
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.LOG"), text);
    EXPECT_EQ(savedLines(run.out), (std::vector<std::string>{scratch.dataDir() + "/MINI000W.LOG",
                                                             scratch.dataDir() + "/MINI000W.TXT"}));
}

// ---- kv318com: a signal while the data are saved ---------------------------------

// SIGINT, SIGTERM or SIGHUP at the first step of each file's save (its temporary
// flushed): the program goes on, writes both files whole and says so, and ends
// as the reception ended.
TEST(FaultTable, Kv318comSignalledDuringASaveWritesEveryFileFirst) {
    const std::string stream = StreamOf("kv318-binary?tests=3&block=2000");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Scratch scratch;
        nuv::testsupport::SyncGate gate;
        LinePty line;
        std::vector<std::string> env = ReceiveEnvironment(scratch, line.slavePath());
        for (const std::string& entry : gate.env(scratch.dataDir() + "/"))
            env = withEntry(env, entry);
        Process program(RunOptions{"kv318com", {"receive", "kv318", "--save"}, env, -1});
        ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
        ASSERT_TRUE(line.Send(stream));
        int signalled = 0;
        while (std::optional<std::string> step = gate.NextStep(nuv::desktoptest::kPatience)) {
            if (step->rfind("fdatasync " + scratch.dataDir() + "/.nuvtmp-", 0) == 0) {
                program.Signal(signal);
                ++signalled;
            }
            gate.Release();
        }
        EXPECT_EQ(signalled, 2) << "the log and the binary file, each flushed once";
        EXPECT_EQ(program.Wait(), 0) << program.err();
        EXPECT_EQ(Lines(program.err()), std::vector<std::string>{});
        EXPECT_EQ(savedLines(Lines(program.out())),
                  (std::vector<std::string>{scratch.dataDir() + "/MINI000W.LOG",
                                            scratch.dataDir() + "/MINI000W.BIN"}));
        EXPECT_EQ(scratch.DataFiles(), (std::vector<std::string>{"MINI000W.BIN", "MINI000W.LOG"}));
        EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.LOG"), stream);
        EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.BIN"), stream);
    }
}

// ---- Journals: killed runs, "End" without a save, a running instance ---------------

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPatience{20000};

// The journals in a state directory, by name.
std::vector<std::string> journals(const std::string& stateDir) {
    std::vector<std::string> found;
    for (const std::string& name : EntryNames(stateDir)) {
        if (name.rfind("journal-", 0) == 0)
            found.push_back(stateDir + "/" + name);
    }
    return found;
}

// The bytes a journal holds after its header line.
std::string journalBytes(const std::string& path) {
    std::string file = fileText(path);
    size_t end = file.find('\n');
    return end == std::string::npos ? std::string() : file.substr(end + 1);
}

// Waits until the state directory's one journal holds bytes (the writer flushes
// within a second of a byte; the deadline allows for a loaded machine).
bool waitForJournal(const std::string& stateDir, const std::string& bytes) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        std::vector<std::string> found = journals(stateDir);
        if (found.size() == 1 && journalBytes(found[0]) == bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

RunOptions kv318com(const Scratch& scratch, const std::string& port,
                    const std::vector<std::string>& args) {
    std::vector<std::string> env = ReceiveEnvironment(scratch, port);
    env.push_back("NUV_STATE_DIR=" + scratch.root() + "/state");
    std::vector<std::string> full = {"receive"};
    full.insert(full.end(), args.begin(), args.end());
    return RunOptions{"kv318com", full, env, -1};
}

TEST(FaultTable, Kv318comKilledDuringAReceptionIsRecoveredAtTheNextStart) {
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    const std::string stream = StreamOf("kv318-text?tests=3&seed=5");
    const std::string part = stream.substr(0, stream.size() / 2);
    LinePty line;
    Process first(kv318com(scratch, line.slavePath(), {"kv318", "--save"}));
    ASSERT_TRUE(first.WaitForOutput("Waiting...\n")) << first.err();
    ASSERT_TRUE(line.Send(part));
    ASSERT_TRUE(waitForJournal(state, part)) << "the journal holds what arrived";
    double cpuBefore = first.CpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(first.CpuMs() - cpuBefore, 50.0) << "a silent line costs no CPU, journal included";
    struct stat st {};
    ASSERT_EQ(stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "journals hold patient data";
    ASSERT_EQ(stat(journals(state)[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another instance starting meanwhile leaves the running one's journal alone.
    Process second(kv318com(scratch, scratch.root() + "/no-port", {"kv318"}));
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(Lines(second.out()), (std::vector<std::string>{"Makeing...", "Connect error!"}));
    EXPECT_EQ(journals(state).size(), 1u);

    first.Signal(SIGKILL);
    EXPECT_EQ(first.Wait(), -1);
    EXPECT_TRUE(scratch.DataFiles().empty()) << "nothing was saved before the kill";

    Process third(kv318com(scratch, scratch.root() + "/no-port", {"kv318"}));
    EXPECT_EQ(third.Wait(), 1);
    EXPECT_EQ(Lines(third.out()),
              (std::vector<std::string>{"recovered: " + scratch.dataDir() + "/MINI000W.LOG",
                                        "Makeing...", "Connect error!"}));
    EXPECT_EQ(scratch.DataFile("MINI000W.LOG"), part);
    EXPECT_TRUE(journals(state).empty()) << "the recovered journal goes";
}

TEST(FaultTable, ArdoEndedWithoutASaveIsRecoveredAndASavedOneLeavesNoJournal) {
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    const std::string stream = StreamOf("ardo?bytes=5000");
    {
        LinePty line;
        Process program(kv318com(scratch, line.slavePath(), {"ardo", "--idle-stop", "0.5"}));
        ASSERT_TRUE(program.WaitForOutput("Waiting...\n"));
        ASSERT_TRUE(line.Send(stream));
        // The idle stop is the normal end of an Ardo reception; without --save
        // nothing is saved.
        EXPECT_EQ(program.Wait(), 0) << "ended by the idle stop, not saved";
    }
    EXPECT_TRUE(scratch.DataFiles().empty());
    ASSERT_EQ(journals(state).size(), 1u);
    EXPECT_EQ(journalBytes(journals(state)[0]), stream);

    LinePty line;
    Process program(kv318com(scratch, line.slavePath(), {"ardo", "--save", "--idle-stop", "0.5"}));
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n"));
    ASSERT_TRUE(line.Send(stream.substr(0, 100)));
    EXPECT_EQ(program.Wait(), 0);
    std::vector<std::string> out = Lines(program.out());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), "recovered: " + scratch.dataDir() + "/ARDO000W.LOG");
    EXPECT_EQ(savedLines(out), (std::vector<std::string>{scratch.dataDir() + "/ARDO001W.LOG"}));
    EXPECT_EQ(scratch.DataFile("ARDO000W.LOG"), stream);
    EXPECT_EQ(scratch.DataFile("ARDO001W.LOG"), stream.substr(0, 100));
    EXPECT_TRUE(journals(state).empty()) << "the saved reception's journal went";
}

TEST(FaultTable, AJournalThatCannotBeRecoveredStaysAndIsReportedAgain) {
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    const std::string journal = state + "/journal-1-2-3.nuvj";
    WriteFileBytes(journal, "NUVJ1 kind=kv146 port=COM1 start=0\nabc");
    for (int n = 0; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/MINI%03dW.LOG", n);
        WriteFileBytes(scratch.dataDir() + name, "");
    }
    const std::string report = "error: Nie uda\xC5\x82o si\xC4\x99 odzyska\xC4\x87 danych "
                               "transmisji z dziennika " +
                               journal + ": Brak wolnej nazwy pliku c:\\nuv\\mini%03iw.log: " +
                               "numery od 000 do 999 s\xC4\x85 zaj\xC4\x99te!";
    for (int run = 0; run < 2; ++run) {
        Process program(kv318com(scratch, scratch.root() + "/no-port", {"kv318"}));
        EXPECT_EQ(program.Wait(), 1);
        EXPECT_EQ(Lines(program.err()).front(), report) << run;
        EXPECT_EQ(journals(state), std::vector<std::string>{journal}) << "kept for the next start";
    }
    ASSERT_EQ(unlink((scratch.dataDir() + "/MINI500W.LOG").c_str()), 0);
    Process program(kv318com(scratch, scratch.root() + "/no-port", {"kv318"}));
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_EQ(Lines(program.out()).front(), "recovered: " + scratch.dataDir() + "/MINI500W.LOG");
    EXPECT_EQ(scratch.DataFile("MINI500W.LOG"), "abc");
    EXPECT_TRUE(journals(state).empty());
}

// ---- Racing runs ----------------------------------------------------------------------

TEST(FaultTable, TwoKv318comRunsRacingIntoOneDirectoryKeepEveryFileWhole) {
    Scratch scratch;
    std::set<std::string> sent;
    for (int round = 0; round < 20; ++round) {
        LinePty lines[2];
        std::unique_ptr<Process> runs[2];
        std::string streams[2];
        for (int i = 0; i < 2; ++i) {
            streams[i] =
                StreamOf("kv318-binary?tests=1&block=" + std::to_string(100 + round * 2 + i));
            sent.insert(streams[i]);
            runs[i] = std::make_unique<Process>(
                kv318com(scratch, lines[i].slavePath(), {"kv318", "--save"}));
        }
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(runs[i]->WaitForOutput("Waiting...\n")) << runs[i]->err();
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(lines[i].Send(streams[i]));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(runs[i]->Wait(), 0) << runs[i]->err();
            EXPECT_EQ(savedLines(Lines(runs[i]->out())).size(), 2u);
        }
    }
    std::set<std::string> logs;
    std::set<std::string> bins;
    for (const std::string& name : scratch.DataFiles()) {
        std::string bytes = scratch.DataFile(name);
        (name.ends_with(".LOG") ? logs : bins).insert(bytes);
    }
    EXPECT_EQ(scratch.DataFiles().size(), 80u) << "40 logs and 40 binary files, no temporary";
    EXPECT_EQ(logs, sent) << "each log is one run's stream, whole";
    EXPECT_EQ(bins, sent);
}

// ---- kv318dos ---------------------------------------------------------------------------

namespace dos = nuv::dostest;

std::string dosStream(const std::vector<std::string>& examinations) {
    std::string stream = std::string("\xbb\x00", 2);
    stream += static_cast<char>(examinations.size());
    stream += '\0';
    for (const std::string& e : examinations)
        stream += e;
    return stream;
}

std::string dosExamination(const std::string& text) {
    return text + "\r\n\x19";
}

// The DOS conversion of plain text: the closing 0x19 becomes a space.
std::string dosConverted(std::string log) {
    std::replace(log.begin(), log.end(), '\x19', ' ');
    return log;
}

struct DosRun {
    std::unique_ptr<dos::PortPty> port;
    std::unique_ptr<dos::DosProcess> process;
};

// kv318dos answering "t" on a pipe, its COM2 on a fresh pty.
DosRun startDos(const std::string& dataDir, const std::string& stateDir) {
    DosRun run;
    run.port = std::make_unique<dos::PortPty>();
    dos::ProcessOptions options{{},
                                {"NUV_DATA_DIR=" + dataDir, "HOME=" + dataDir,
                                 "NUV_STATE_DIR=" + stateDir, "NUV_COM2=" + run.port->devicePath()},
                                "",
                                false,
                                -1,
                                ""};
    run.process = std::make_unique<dos::DosProcess>(options);
    run.process->SendInput("t");
    return run;
}

TEST(FaultTable, Kv318dosRefusesAMissingDataDirectoryAtOnce) {
    dos::DataDir root;
    const std::string missing = root.path() + "/missing";
    DosRun run = startDos(missing, root.path() + "/state");
    EXPECT_EQ(run.process->Wait(), 1);
    EXPECT_EQ(run.process->output(),
              dos::BannerText() + dos::Closing("Brak dostepu do katalogu danych NUV_DATA_DIR=" +
                                               missing + ": No such file or directory"));
    EXPECT_FALSE(dos::Exists(missing));
}

TEST(FaultTable, Kv318dosOnAFullDiskSavesNothingHalfAndItsJournalIsRecoveredLater) {
    dos::DataDir root;
    Mount small(root.path() + "/small", "size=16k");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string state = root.path() + "/state";
    const std::string exam = dosExamination(std::string(40000, 'x'));
    DosRun run = startDos(small.path(), state);
    ASSERT_TRUE(run.process->WaitForOutput("oczekiwanie ..."));
    ASSERT_TRUE(run.port->Send(dosStream({exam})));
    EXPECT_EQ(run.process->Wait(), 1);
    const std::string& out = run.process->output();
    EXPECT_NE(out.find(dos::Closing("Blad podczas zapisu !!!", "\n" + small.path() +
                                                                   "/mini000d.log: No space "
                                                                   "left on device")),
              std::string::npos)
        << out;
    EXPECT_TRUE(EntryNames(small.path()).empty()) << "no partial log, no temporary";
    ASSERT_EQ(journals(state).size(), 1u) << "the examination is kept";

    // With room again (another directory), the next start saves it.
    dos::DataDir roomy;
    DosRun next = startDos(roomy.path(), state);
    next.process->CloseInput();
    ASSERT_TRUE(next.process->WaitForOutput("oczekiwanie ..."));
    next.port->HangUp();
    next.process->Wait();
    EXPECT_NE(next.process->output().find("Odzyskano niezapisane dane transmisji z "),
              std::string::npos);
    EXPECT_NE(next.process->output().find(" (40003 B) do pliku C:\\NUV\\mini000d.log\n"),
              std::string::npos)
        << next.process->output();
    EXPECT_EQ(fileText(roomy.path() + "/mini000d.log"), exam);
    EXPECT_TRUE(journals(state).empty());
}

TEST(FaultTable, Kv318dosKilledDuringAReceptionIsRecoveredAtTheNextStart) {
    dos::DataDir data;
    dos::DataDir state;
    const std::string first = dosExamination("pierwsze badanie");
    DosRun run = startDos(data.path(), state.path());
    ASSERT_TRUE(run.process->WaitForOutput("oczekiwanie ..."));
    // Two examinations announced; the second breaks off after its first byte.
    const std::string arrived = first + "x";
    ASSERT_TRUE(run.port->Send(dosStream({first, "x"})));
    ASSERT_TRUE(run.process->WaitForOutput("*"));
    ASSERT_TRUE(waitForJournal(state.path(), arrived)) << "the journal holds what arrived";
    run.process->Signal(SIGKILL);
    run.process->Wait();
    EXPECT_TRUE(data.Entries().empty());

    DosRun next = startDos(data.path(), state.path());
    ASSERT_TRUE(next.process->WaitForOutput("oczekiwanie ..."));
    next.port->HangUp();
    next.process->Wait();
    EXPECT_NE(next.process->output().find("do pliku C:\\NUV\\mini000d.log\n"), std::string::npos)
        << next.process->output();
    EXPECT_EQ(fileText(data / "mini000d.log"), arrived);
    EXPECT_TRUE(journals(state.path()).empty());
}

TEST(FaultTable, TwoKv318dosRunsRacingIntoOneDirectoryKeepEveryFileWhole) {
    dos::DataDir data;
    dos::DataDir state;
    std::set<std::string> sent;
    for (int round = 0; round < 20; ++round) {
        DosRun runs[2] = {startDos(data.path(), state.path()), startDos(data.path(), state.path())};
        std::string logs[2];
        for (int i = 0; i < 2; ++i) {
            logs[i] = dosExamination("runda " + std::to_string(round) + " program " +
                                     std::to_string(i) + std::string(3000, 'a' + i));
            sent.insert(logs[i]);
            ASSERT_TRUE(runs[i].process->WaitForOutput("oczekiwanie ..."));
        }
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(runs[i].port->Send(dosStream({logs[i]})));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(runs[i].process->Wait(), 0) << runs[i].process->output();
            EXPECT_NE(runs[i].process->output().find("Transmisja przebiegla bezblednie.!"),
                      std::string::npos);
        }
    }
    std::vector<std::string> names = data.Entries();
    ASSERT_EQ(names.size(), 80u) << "40 logs and 40 texts, no temporary";
    std::set<std::string> logs;
    std::set<std::string> texts;
    for (const std::string& name : names)
        (name.ends_with(".log") ? logs : texts).insert(fileText(data / name));
    EXPECT_EQ(logs, sent) << "each log is one run's examination, whole";
    std::set<std::string> converted;
    for (const std::string& log : sent)
        converted.insert(dosConverted(log));
    EXPECT_EQ(texts, converted);
}

TEST(FaultTable, Kv318dosTakesEveryOddNameAsTakenAndWritesNothingThroughIt) {
    dos::DataDir data;
    dos::DataDir outside;
    dos::DataDir state;
    WriteFileBytes(outside / "target", "outside");
    ASSERT_EQ(mkdir((data / "mini000d.log").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((data / "MINI001D.LOG").c_str(), 0644), 0);
    std::filesystem::create_symlink(data / "nowhere", data / "mini002d.log");
    std::filesystem::create_symlink(outside / "target", data / "mini003d.log");
    std::filesystem::create_symlink(outside / "target", data / "mini000d.txt");
    {
        // A log past 2 GiB that a 32-bit size could not tell: sparse, it costs no disk.
        int fd = open((data / "mini004d.log").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 2200000000LL), 0);
        close(fd);
    }
    const std::string exam = dosExamination("badanie");
    DosRun run = startDos(data.path(), state.path());
    ASSERT_TRUE(run.process->WaitForOutput("oczekiwanie ..."));
    ASSERT_TRUE(run.port->Send(dosStream({exam})));
    EXPECT_EQ(run.process->Wait(), 0) << run.process->output();
    EXPECT_NE(run.process->output().find("do pliku C:\\NUV\\mini005d.log ..."), std::string::npos)
        << run.process->output();
    EXPECT_EQ(fileText(data / "mini005d.log"), exam);
    EXPECT_EQ(fileText(data / "mini001d.txt"), dosConverted(exam));
    EXPECT_EQ(fileText(outside / "target"), "outside") << "nothing written through a link";
    struct stat st {};
    ASSERT_EQ(stat((data / "mini004d.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2200000000LL) << "the large log is not overwritten";
    EXPECT_EQ(data.Entries(), (std::vector<std::string>{
                                  "MINI001D.LOG", "mini000d.log", "mini000d.txt", "mini001d.txt",
                                  "mini002d.log", "mini003d.log", "mini004d.log", "mini005d.log"}));
}

// Kills kv318dos while it writes a large text under a temporary name: the old
// text keeps its name whole, and the next start removes the dead run's temporary.
TEST(FaultTable, Kv318dosKilledDuringASaveLeavesNoPartialFile) {
    dos::DataDir data;
    dos::DataDir state;
    {
        int fd = open((data / "BIG.LOG").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 1LL << 32), 0);
        close(fd);
    }
    WriteFileBytes(data / "BIG.TXT", "the earlier text");
    dos::ProcessOptions options{
        {"BIG"}, {"NUV_DATA_DIR=" + data.path(), "NUV_STATE_DIR=" + state.path()}, "", false, -1,
        ""};
    auto process = std::make_unique<dos::DosProcess>(options);
    auto deadline = Clock::now() + kPatience;
    std::string temporary;
    while (temporary.empty() && Clock::now() < deadline) {
        for (const std::string& name : data.Entries()) {
            struct stat st {};
            if (name.rfind(".nuvtmp-", 0) == 0 && stat((data / name).c_str(), &st) == 0 &&
                st.st_size > (1 << 20))
                temporary = name;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(temporary.empty()) << "the text is written under a temporary name";
    process->Signal(SIGKILL);
    process->Wait();
    EXPECT_EQ(fileText(data / "BIG.TXT"), "the earlier text");
    EXPECT_TRUE(dos::Exists(data / temporary));

    WriteFileBytes(data / "SMALL.LOG", "ok\xb3");
    std::string output;
    options.args = {"SMALL"};
    EXPECT_EQ(dos::RunToEnd(options, output), 0);
    EXPECT_EQ(fileText(data / "SMALL.TXT"), "ok\t");
    EXPECT_EQ(data.Entries(),
              (std::vector<std::string>{"BIG.LOG", "BIG.TXT", "SMALL.LOG", "SMALL.TXT"}))
        << "the dead run's temporary is gone";
}

// A log of 4.5 GB (sparse) converts completely, in the same small memory.
TEST(FaultTable, Kv318dosConvertsALogPastFourGigabytesAtFlatMemory) {
    dos::DataDir data;
    const long long size = 4500000000LL;
    const long long marks[] = {100, 2147483600LL, 4294967290LL, size - 3};
    {
        int fd = open((data / "HUGE.LOG").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        for (long long at : marks)
            ASSERT_EQ(pwrite(fd, "A\xb3Z", 3, at), 3);
        close(fd);
    }
    dos::ProcessOptions options{{"HUGE"}, {"NUV_DATA_DIR=" + data.path()}, "", false, -1, ""};
    std::string output;
    EXPECT_EQ(dos::RunToEnd(options, output, std::chrono::minutes(10)), 0);
    EXPECT_NE(output.find(dos::Closing("Zbior w calosci przetworzony.")), std::string::npos)
        << output;
    struct stat st {};
    ASSERT_EQ(stat((data / "HUGE.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size) << "every byte converted";
    int fd = open((data / "HUGE.TXT").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (long long at : marks) {
        char bytes[5] = {};
        ASSERT_EQ(pread(fd, bytes, 5, at - 1), at + 4 <= size ? 5 : 4);
        EXPECT_EQ(std::string(bytes, at + 4 <= size ? 5 : 4),
                  std::string(" A\tZ ").substr(0, at + 4 <= size ? 5 : 4))
            << at;
    }
    close(fd);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "kilobytes at the most: the log is never held whole";
}

} // namespace
