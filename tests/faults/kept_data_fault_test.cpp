// The fault table's cells for the safety net: every byte a reception got is in
// exactly one file, numbered files hold only saves, and what no save holds is
// kept in the data directory's recovered folder and said when it happens: full
// disks, kills at each step of a save, a Break without a save, killed runs of
// both programs, readers that never read.
#include <sys/wait.h>

#include "tests/faults/fault_support.h"
#include "tests/support/helper_process.h"

namespace {

using namespace nuv::faulttest;
using nuv::desktoptest::KeptFileOf;
using nuv::desktoptest::Output;
using nuv::testsupport::DataEntryNames;
using nuv::testsupport::KeptNames;

std::string recoveredLine(const std::string& path, size_t bytes) {
    return "recovered: " + path + " (" + std::to_string(bytes) + " B, the stream as received from ";
}

// "error: the unsaved data (N B) could not be kept: REASON; they stay in the journal J …"
void expectKeepFailed(const std::string& line, size_t bytes, const std::string& reason,
                      const std::string& journal) {
    EXPECT_EQ(
        line.rfind("error: the unsaved data (" + std::to_string(bytes) + " B) could not be kept: ",
                   0),
        0u)
        << line;
    EXPECT_TRUE(
        line.ends_with(reason + "; they stay in the journal " + journal + " for the next start"))
        << line;
}

// Fills what is left of a disk: a file that grows until the disk takes no more.
void fillDisk(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(65536, 'f');
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
}

// ---- Full disks ------------------------------------------------------------------------

// The data directory is full, the state directory elsewhere is not: nothing is
// saved half, the journal holds every byte and says so, and once the disk has
// room the next start keeps the stream in the recovered folder.
TEST(FaultTable, Kv318comOnAFullDataDiskSavesNothingHalfAndKeepsTheJournal) {
    if (nuv::testsupport::RunInHelperProcess(nuv::testsupport::Helper::Mounting))
        return;
    Scratch scratch;
    Mount small(scratch.root() + "/small", "size=16k");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here, not even in a user namespace";
    const std::string state = scratch.root() + "/state";
    const std::string stream = streamOf("kv318-binary?tests=10&block=4000");
    Kv318comRun run = receiveKv318(scratch, small.path(), stream, true, "NUV_STATE_DIR=" + state);
    EXPECT_EQ(run.exitCode, 1);
    const std::string log = small.path() + "/MINI000W.LOG";
    const std::string bin = small.path() + "/MINI000W.BIN";
    ASSERT_EQ(journals(state).size(), 1u) << "the data wait in their journal";
    const std::string journal = journals(state)[0];
    EXPECT_EQ(journalBytes(journal), stream);
    ASSERT_EQ(run.err.size(), 5u) << ::testing::PrintToString(run.err);
    EXPECT_EQ(std::vector<std::string>(run.err.begin(), run.err.begin() + 4),
              Lines(saveFailure(log, log, "No space left on device") + "\n" +
                    saveFailure(bin, bin, "No space left on device")));
    expectKeepFailed(run.err[4], stream.size(), "No space left on device", journal);
    EXPECT_TRUE(contains(run.out, "End!")) << "the reception itself was complete";
    EXPECT_TRUE(savedLines(run.out).empty()) << "nothing announced that is not on the disk";
    EXPECT_TRUE(DataEntryNames(small.path()).empty()) << "no partial file, no temporary";
    EXPECT_TRUE(KeptNames(small.path()).empty());
    // The catalogue's short row still fits: the reception is on record, with no file.
    EXPECT_NE(fileText(small.path() + "/transmissions.csv").find(",save failed,,,"),
              std::string::npos);

    ASSERT_TRUE(small.Remount("size=1m"));
    std::vector<std::string> env = ReceiveEnvironment(scratch, scratch.root() + "/no-port");
    env = withEntry(withEntry(env, "NUV_DATA_DIR=" + small.path()), "NUV_STATE_DIR=" + state);
    Process next(RunOptions{"kv318com", {"receive", "kv318"}, env, -1});
    EXPECT_EQ(next.Wait(), 1);
    const std::string kept = onlyKeptFile(small.path());
    EXPECT_EQ(Lines(next.out()).front().rfind(recoveredLine(kept, stream.size()), 0), 0u)
        << next.out();
    EXPECT_EQ(fileText(kept), stream);
    EXPECT_TRUE(DataEntryNames(small.path()).empty()) << "no numbered file for a recovery";
    EXPECT_TRUE(journals(state).empty());
}

// Data and state directories on one disk that fills up during the reception:
// the journal took its room when the reception started, so it holds every byte
// while the saves fail, and the operator is told where the data wait.
TEST(FaultTable, ASharedFullDiskKeepsTheWholeReceptionInItsReservedJournal) {
    if (nuv::testsupport::RunInHelperProcess(nuv::testsupport::Helper::Mounting))
        return;
    Scratch scratch;
    Mount disk(scratch.root() + "/disk", "size=1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here, not even in a user namespace";
    const std::string data = disk.path() + "/nuv";
    const std::string state = disk.path() + "/state";
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    const std::string stream = streamOf("kv318-binary?tests=8&block=42000");
    LinePty line;
    std::vector<std::string> env = ReceiveEnvironment(scratch, line.slavePath());
    env = withEntry(withEntry(env, "NUV_DATA_DIR=" + data), "NUV_STATE_DIR=" + state);
    Process program(RunOptions{"kv318com", {"receive", "kv318", "--save"}, env, -1});
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
    fillDisk(disk.path() + "/filler");
    ASSERT_TRUE(line.Send(stream));
    EXPECT_EQ(program.Wait(), 1);
    std::vector<std::string> err = Lines(program.err());
    ASSERT_EQ(journals(state).size(), 1u);
    const std::string journal = journals(state)[0];
    EXPECT_EQ(journalBytes(journal), stream) << "every byte, on a full disk";
    EXPECT_TRUE(lineStarting(err, "warning: the journal cannot be written").empty())
        << "its room was reserved";
    ASSERT_FALSE(err.empty());
    expectKeepFailed(lineStarting(err, "error: the unsaved data"), stream.size(),
                     "No space left on device", journal);
    // Nor does the catalogue's row fit; it is said and stops nothing.
    EXPECT_EQ(err.back(), "warning: the reception cannot be added to the catalogue " + data +
                              "/transmissions.csv: No space left on device")
        << "the command line speaks English";
    EXPECT_TRUE(savedLines(Lines(program.out())).empty());
    EXPECT_TRUE(DataEntryNames(data).empty());

    ASSERT_EQ(unlink((disk.path() + "/filler").c_str()), 0);
    env = withEntry(env, "NUV_COM1=" + scratch.root() + "/no-port");
    Process next(RunOptions{"kv318com", {"receive", "kv318"}, env, -1});
    EXPECT_EQ(next.Wait(), 1);
    const std::string kept = onlyKeptFile(data);
    EXPECT_EQ(Lines(next.out()).front().rfind(recoveredLine(kept, stream.size()), 0), 0u)
        << next.out();
    EXPECT_EQ(fileText(kept), stream);
    EXPECT_TRUE(DataEntryNames(data).empty());
    EXPECT_TRUE(journals(state).empty());
}

// ---- Killed runs ------------------------------------------------------------------------

TEST(FaultTable, Kv318comKilledDuringAReceptionIsKeptAtTheNextStartWithoutANumber) {
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    const std::string stream = streamOf("kv318-text?tests=3&seed=5");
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

    // The next reception is the next examination: the partial run takes no number.
    LinePty nextLine;
    Process third(kv318com(scratch, nextLine.slavePath(), {"kv318", "--save"}));
    ASSERT_TRUE(third.WaitForOutput("Waiting...\n")) << third.err();
    ASSERT_TRUE(nextLine.Send(stream));
    EXPECT_EQ(third.Wait(), 0) << third.err();
    const std::string kept = onlyKeptFile(scratch.dataDir());
    EXPECT_EQ(Lines(third.out()).front().rfind(recoveredLine(kept, part.size()), 0), 0u)
        << third.out();
    EXPECT_EQ(fileText(kept), part);
    EXPECT_EQ(scratch.DataFiles(), (std::vector<std::string>{"MINI000W.LOG", "MINI000W.TXT"}));
    EXPECT_EQ(scratch.DataFile("MINI000W.LOG"), stream);
    EXPECT_TRUE(journals(state).empty()) << "the recovered journal goes, the saved one too";
}

// A SIGKILL at every step of the saves (the temporary's flush, its link to the
// final name, its removal, the directory's flush), held there by the preloaded
// gate: after the next start each byte sent is in exactly one place, the
// numbered log whole or the recovered folder, never both, never neither.
TEST(FaultTable, Kv318comKilledAtEachStepOfItsSavesLeavesEachByteInExactlyOneFile) {
    const std::string stream = streamOf("kv318-text?tests=2&seed=3");
    // An undisturbed run gives the steps and the text file.
    std::vector<std::string> steps;
    std::string text;
    {
        Scratch scratch;
        nuv::testsupport::SyncGate gate;
        LinePty line;
        RunOptions options = kv318com(scratch, line.slavePath(), {"kv318", "--save"});
        for (const std::string& entry : gate.env(scratch.dataDir() + "/"))
            options.env = withEntry(options.env, entry);
        Process program(options);
        ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
        ASSERT_TRUE(line.Send(stream));
        while (std::optional<std::string> step = gate.NextStep(kPatience)) {
            steps.push_back(step->substr(0, step->find(' ')));
            gate.Release();
        }
        ASSERT_EQ(program.Wait(), 0) << program.err();
        text = scratch.DataFile("MINI000W.TXT");
    }
    ASSERT_GE(steps.size(), 6u) << ::testing::PrintToString(steps);

    for (size_t killAt = 0; killAt < steps.size(); ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt) + ", " + steps[killAt]);
        Scratch scratch;
        const std::string state = scratch.root() + "/state";
        {
            nuv::testsupport::SyncGate gate;
            LinePty line;
            RunOptions options = kv318com(scratch, line.slavePath(), {"kv318", "--save"});
            for (const std::string& entry : gate.env(scratch.dataDir() + "/"))
                options.env = withEntry(options.env, entry);
            Process program(options);
            ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
            ASSERT_TRUE(line.Send(stream));
            for (size_t step = 0; step < killAt; ++step) {
                ASSERT_TRUE(gate.NextStep(kPatience));
                gate.Release();
            }
            ASSERT_TRUE(gate.NextStep(kPatience));
            program.Signal(SIGKILL);
            EXPECT_EQ(program.Wait(), -1);
        }
        Process next(kv318com(scratch, scratch.root() + "/no-port", {"kv318"}));
        EXPECT_EQ(next.Wait(), 1);
        std::vector<std::string> out = Lines(next.out());
        std::vector<std::string> files = scratch.DataFiles();
        std::vector<std::string> kept = KeptNames(scratch.dataDir());
        EXPECT_TRUE(journals(state).empty());
        if (contains(files, "MINI000W.LOG")) {
            EXPECT_EQ(scratch.DataFile("MINI000W.LOG"), stream);
            EXPECT_TRUE(kept.empty()) << "the log holds the stream: no second copy";
            std::string said = lineStarting(out, "recovered: ");
            EXPECT_TRUE(said.empty() ||
                        said.rfind("recovered: " + scratch.dataDir() + "/MINI000W.LOG (", 0) == 0)
                << said;
        } else {
            const std::string path = onlyKeptFile(scratch.dataDir());
            EXPECT_EQ(fileText(path), stream);
            EXPECT_EQ(lineStarting(out, "recovered: ").rfind(recoveredLine(path, stream.size()), 0),
                      0u)
                << next.out();
        }
        for (const std::string& name : files) {
            EXPECT_TRUE(name == "MINI000W.LOG" || name == "MINI000W.TXT") << name;
            if (name == "MINI000W.TXT") {
                EXPECT_EQ(scratch.DataFile(name), text) << "a text file is there whole or not";
            }
        }
    }
}

// The steps of a run's saves as the gate saw them under the data directory,
// the temporaries' names as TMP and the directory as DIR.
std::string stepShown(std::string step, const std::string& dataDir) {
    for (size_t at; (at = step.find(dataDir + "/.nuvtmp-")) != std::string::npos;)
        step.replace(at, step.find(".tmp", at) + 4 - at, "TMP");
    for (size_t at; (at = step.find(dataDir)) != std::string::npos;)
        step.replace(at, dataDir.size(), "DIR");
    return step;
}

// Each save flushes its temporary, gives it its name, removes the temporary's
// name and flushes the directory, in that order: a name never stands for bytes
// the disk lacks, and a name given is kept.
TEST(FaultTable, Kv318comSavesFlushTheDataThenTheDirectoryOfEachName) {
    Scratch scratch;
    nuv::testsupport::SyncGate gate;
    LinePty line;
    RunOptions options = kv318com(scratch, line.slavePath(), {"kv318", "--save"});
    for (const std::string& entry : gate.env(scratch.dataDir()))
        options.env = withEntry(options.env, entry);
    Process program(options);
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
    ASSERT_TRUE(line.Send(streamOf("kv318-binary?tests=3&block=2000")));
    std::vector<std::string> steps;
    while (std::optional<std::string> step = gate.NextStep(kPatience)) {
        steps.push_back(stepShown(*step, scratch.dataDir()));
        gate.Release();
    }
    EXPECT_EQ(program.Wait(), 0) << program.err();
    // Then the reception's row in the catalogue, on the disk as well.
    EXPECT_EQ(steps, (std::vector<std::string>{"fdatasync TMP", "link DIR/MINI000W.LOG",
                                               "unlink TMP", "fsync DIR", "fdatasync TMP",
                                               "link DIR/MINI000W.BIN", "unlink TMP", "fsync DIR",
                                               "fdatasync DIR/transmissions.csv"}));
}

// A reception saved whole leaves no journal behind: its log holds every byte.
TEST(FaultTable, Kv318comSavedReceptionsLeaveNoJournal) {
    struct Row {
        const char* type;
        std::string stream;
        std::vector<std::string> files;
    };
    const Row rows[] = {
        {"kv318", streamOf("kv318-text?tests=2&seed=3"), {"MINI000W.LOG", "MINI000W.TXT"}},
        {"kv318", streamOf("kv318-binary?tests=2&block=100"), {"MINI000W.BIN", "MINI000W.LOG"}},
        {"kv146", streamOf("kv146?tests=2"), {"MINI000W.LOG", "MINI000W.TXT"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stream.substr(0, 12));
        Scratch scratch;
        const std::string state = scratch.root() + "/state";
        Kv318comRun run = receiveStream(scratch, row.type, scratch.dataDir(), row.stream, true,
                                        {"NUV_STATE_DIR=" + state});
        EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.err);
        EXPECT_EQ(scratch.DataFiles(), row.files);
        EXPECT_TRUE(journals(state).empty()) << "the saved reception's journal went";
    }
}

TEST(FaultTable, ArdoEndedWithoutASaveIsKeptAndASavedOneLeavesNoJournal) {
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    const std::string stream = streamOf("ardo?bytes=5000");
    {
        LinePty line;
        Process program(kv318com(scratch, line.slavePath(), {"ardo", "--idle-stop", "0.5"}));
        ASSERT_TRUE(program.WaitForOutput("Waiting...\n"));
        ASSERT_TRUE(line.Send(stream));
        // The idle stop is the normal end of an Ardo reception; without --save
        // nothing is saved, and what arrived is kept apart from the numbered files.
        EXPECT_EQ(program.Wait(), 0) << "ended by the idle stop, not saved";
        const std::string kept = onlyKeptFile(scratch.dataDir());
        EXPECT_EQ(Lines(program.out()).back(),
                  "kept: " + kept + " (5000 B, the stream as received)");
        EXPECT_EQ(fileText(kept), stream);
    }
    EXPECT_TRUE(scratch.DataFiles().empty());
    EXPECT_TRUE(journals(state).empty()) << "the kept file holds every byte";

    LinePty line;
    Process program(kv318com(scratch, line.slavePath(), {"ardo", "--save", "--idle-stop", "0.5"}));
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n"));
    ASSERT_TRUE(line.Send(stream.substr(0, 100)));
    EXPECT_EQ(program.Wait(), 0);
    std::vector<std::string> out = Lines(program.out());
    EXPECT_TRUE(lineStarting(out, "recovered: ").empty());
    EXPECT_EQ(savedLines(out), (std::vector<std::string>{scratch.dataDir() + "/ARDO000W.LOG"}));
    EXPECT_EQ(scratch.DataFile("ARDO000W.LOG"), stream.substr(0, 100));
    EXPECT_TRUE(journals(state).empty()) << "the saved reception's journal went";
}

// A Break with --save saves the text file, a converted copy: the stream as
// received is kept beside it, and the line says where.
TEST(FaultTable, Kv318comBrokenOffWithSaveKeepsTheStreamBesideItsText) {
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    const std::string stream = streamOf("kv318-text?tests=3&seed=8");
    const std::string part = stream.substr(0, stream.size() / 2);
    LinePty line;
    Process program(kv318com(scratch, line.slavePath(), {"kv318", "--save"}));
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
    ASSERT_TRUE(line.Send(part));
    ASSERT_TRUE(waitForJournal(state, part));
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(), 3) << program.err();
    std::vector<std::string> out = Lines(program.out());
    EXPECT_EQ(savedLines(out), (std::vector<std::string>{scratch.dataDir() + "/MINI000W.TXT"}));
    const std::string kept = KeptFileOf(lineStarting(out, "kept: "), scratch.dataDir());
    EXPECT_EQ(fileText(kept), part);
    EXPECT_EQ(scratch.DataFiles(), std::vector<std::string>{"MINI000W.TXT"});
    EXPECT_TRUE(journals(state).empty());
}

TEST(FaultTable, AJournalThatCannotBeKeptStaysAndIsReportedAgain) {
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    const std::string journal = state + "/journal-1-2-3.nuvj";
    WriteFileBytes(journal, "NUVJ1 kind=kv146 port=COM1 start=0\nabc");
    // Something that is no folder stands where the recovered folder goes.
    const std::string blocker = scratch.dataDir() + "/recovered";
    WriteFileBytes(blocker, "");
    for (int run = 0; run < 2; ++run) {
        Process program(kv318com(scratch, scratch.root() + "/no-port", {"kv318"}));
        EXPECT_EQ(program.Wait(), 1);
        const std::string said = Lines(program.err()).front();
        EXPECT_EQ(said.rfind("error: the journal " + journal +
                                 " could not be recovered: " + blocker + "/",
                             0),
                  0u)
            << said;
        EXPECT_TRUE(said.ends_with(": Not a directory; it stays for the next start")) << said;
        EXPECT_EQ(journals(state), std::vector<std::string>{journal}) << "kept for the next start";
    }
    ASSERT_EQ(unlink(blocker.c_str()), 0);
    Process program(kv318com(scratch, scratch.root() + "/no-port", {"kv318"}));
    EXPECT_EQ(program.Wait(), 1);
    const std::string kept = onlyKeptFile(scratch.dataDir());
    EXPECT_EQ(Lines(program.out()).front().rfind(recoveredLine(kept, 3), 0), 0u) << program.out();
    EXPECT_EQ(fileText(kept), "abc");
    EXPECT_TRUE(scratch.DataFiles().empty());
    EXPECT_TRUE(journals(state).empty());
}

// A SIGTERM or SIGHUP while the window program's start-up message ("Odzyskano …")
// is open ends the program as "End" would; the journal went before the message,
// so the next start recovers nothing twice.
TEST(FaultTable, ASignalWhileTheStartUpMessageIsOpenEndsTheWindowProgram) {
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    std::vector<std::string> env = ReceiveEnvironment(scratch, scratch.root() + "/no-port");
    env = withEntry(env, "NUV_STATE_DIR=" + state);
    env = withEntry(env, "QT_QPA_PLATFORM=offscreen");
    env = withEntry(env, "LSAN_OPTIONS=suppressions=" NUV_SOURCE_DIR "/tests/qt/lsan.supp");
    const std::string bytes = streamOf("ardo?bytes=700");
    const int signals[] = {SIGTERM, SIGHUP};
    for (size_t n = 0; n < std::size(signals); ++n) {
        SCOPED_TRACE(strsignal(signals[n]));
        const std::string journal = state + "/journal-9-9-" + std::to_string(n) + ".nuvj";
        WriteFileBytes(journal, "NUVJ1 kind=ardo port=COM1 start=1700000000\n" + bytes);
        Process window(RunOptions{"kv318com-window", {}, env, -1});
        // The journal goes once its bytes are in the recovered folder, before the message.
        auto deadline = Clock::now() + kPatience;
        while (nuv::desktoptest::ReadFileBytes(journal).size() > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(KeptNames(scratch.dataDir()).size(), n + 1) << window.err();
        window.Signal(signals[n]);
        EXPECT_EQ(window.Wait(), 0) << window.err();
        EXPECT_TRUE(journals(state).empty());
    }
    for (const std::string& name : KeptNames(scratch.dataDir()))
        EXPECT_EQ(fileText(scratch.dataDir() + "/recovered/" + name), bytes) << name;
    Process next(kv318com(scratch, scratch.root() + "/no-port", {"kv318"}));
    EXPECT_EQ(next.Wait(), 1);
    EXPECT_TRUE(lineStarting(Lines(next.out()), "recovered: ").empty()) << "nothing twice";
    EXPECT_EQ(KeptNames(scratch.dataDir()).size(), 2u);
}

// ---- Another opener of the port ---------------------------------------------------------

// A root process that opens the port's device during a reception (the exclusive
// open does not stop root) is named at once; the reception goes on.
TEST(FaultTable, AnotherProgramOpeningThePortDuringAReceptionIsNamedAtOnce) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root opens a device that is held exclusively";
    Scratch scratch;
    const std::string state = scratch.root() + "/state";
    const std::string stream = streamOf("kv318-text?tests=3&seed=4");
    const std::string part = stream.substr(0, stream.size() / 3);
    LinePty line;
    Process program(kv318com(scratch, line.slavePath(), {"kv318", "--save"}));
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
    ASSERT_TRUE(line.Send(part));
    ASSERT_TRUE(waitForJournal(state, part));
    pid_t cat = fork();
    if (cat == 0) {
        execlp("cat", "cat", line.slavePath().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string warning = "warning: another program opened COM1 (" + line.slavePath() +
                                ") during the reception: process " + std::to_string(cat) +
                                " (cat); bytes may be missing";
    EXPECT_TRUE(program.WaitForErrorOutput(warning + "\n")) << program.err();
    kill(cat, SIGKILL);
    waitpid(cat, nullptr, 0);
    ASSERT_TRUE(line.Send(stream.substr(part.size())));
    EXPECT_EQ(program.Wait(), 0) << "the reception went on";
    EXPECT_EQ(Lines(program.err()), std::vector<std::string>{warning}) << "said once";
    EXPECT_EQ(scratch.DataFile("MINI000W.LOG"), stream) << "nothing was sent while cat read";
}

// ---- The demo --------------------------------------------------------------------------

// ./run demo receives into a data, state and settings directory of its own: a
// demo killed half-way leaves its journal there, and the next real reception,
// in the user's default directories, recovers nothing of the simulated patients.
TEST(FaultTable, ADemoKilledBeforeARealRunLeavesNothingInTheRealData) {
    Scratch scratch;
    const std::string home = scratch.root() + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    const std::string demo = scratch.root() + "/demo";
    // The user's own defaults: ~/nuv and ~/.local/state/nuv.
    const std::vector<std::string> user = {"HOME=" + home, "XDG_STATE_HOME=", "NUV_STATE_DIR="};
    {
        Process run(RunOptions{
            "/bin/sh", {NUV_SOURCE_DIR "/tools/demo_receive.sh", NUV_BIN_DIR, demo}, user, -1});
        ASSERT_TRUE(run.WaitForOutput("Test ")) << run.err();
        auto deadline = Clock::now() + kPatience;
        while ((journals(demo + "/state").empty() ||
                journalBytes(journals(demo + "/state")[0]).empty()) &&
               Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run.Signal(SIGKILL);
        run.Wait();
    }
    ASSERT_EQ(journals(demo + "/state").size(), 1u) << "the demo's journal stays with the demo";
    EXPECT_FALSE(journalBytes(journals(demo + "/state")[0]).empty());

    std::vector<std::string> env = user;
    env.push_back("NUV_INI=" + scratch.iniPath());
    env.push_back("NUV_COM1=" + scratch.root() + "/no-port");
    Process real(RunOptions{"kv318com", {"receive", "kv318"}, env, -1});
    EXPECT_EQ(real.Wait(), 1);
    EXPECT_EQ(Lines(real.out()), (std::vector<std::string>{"Makeing...", "Connect error!"}))
        << "nothing recovered";
    EXPECT_TRUE(EntryNames(home + "/nuv").empty()) << "no simulated patient in the real data";
    EXPECT_EQ(journals(demo + "/state").size(), 1u);
}

// ---- A reader that never reads ------------------------------------------------------

// Standard output is a full pipe nobody reads: once the files are written the
// last lines get 5 s, then the program ends with the reception's status and
// says on standard error that lines were dropped.
TEST(FaultTable, Kv318comEndsWithItsStatusWhenNobodyReadsItsLastLines) {
    Scratch scratch;
    const std::string stream = streamOf("kv318-binary?tests=5000&block=4");
    LinePty line;
    RunOptions options = kv318com(scratch, line.slavePath(), {"kv318", "--save"});
    options.output = Output::SmallPipe;
    Process program(options);
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
    program.PauseOutput(); // and never resumed
    ASSERT_TRUE(line.Send(stream));
    EXPECT_EQ(program.Wait(std::chrono::seconds(60)), 0) << program.err();
    EXPECT_EQ(Lines(program.err()),
              std::vector<std::string>{"warning: standard output did not take the last lines "
                                       "within 5 s; they were dropped"});
    EXPECT_EQ(scratch.DataFiles(), (std::vector<std::string>{"MINI000W.BIN", "MINI000W.LOG"}));
    EXPECT_EQ(scratch.DataFile("MINI000W.LOG"), stream);
    EXPECT_EQ(scratch.DataFile("MINI000W.BIN"), stream);
}

// ---- kv318dos ---------------------------------------------------------------------------

TEST(FaultTable, Kv318dosOnAFullDiskSavesNothingHalfAndItsJournalIsKeptLater) {
    if (nuv::testsupport::RunInHelperProcess(nuv::testsupport::Helper::Mounting))
        return;
    dos::DataDir root;
    Mount small(root.path() + "/small", "size=16k");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here, not even in a user namespace";
    const std::string state = root.path() + "/state";
    const std::string exam = dosExamination(std::string(40000, 'x'));
    const std::string stream = dosStream({exam});
    DosRun run = startDos(small.path(), state);
    ASSERT_TRUE(run.process->WaitForOutput("oczekiwanie ..."));
    ASSERT_TRUE(run.port->Send(stream));
    EXPECT_EQ(run.process->Wait(), 1);
    const std::string& out = run.process->output();
    EXPECT_NE(out.find(dos::Closing("Blad podczas zapisu !!!", "\n" + small.path() +
                                                                   "/mini000d.log: No space "
                                                                   "left on device")),
              std::string::npos)
        << out;
    ASSERT_EQ(journals(state).size(), 1u) << "the examination is kept";
    EXPECT_EQ(journalBytes(journals(state)[0]), stream) << "the stream from its first byte";
    EXPECT_NE(out.find("Dane pozostaja w dzienniku " + journals(state)[0] +
                       " do nastepnego uruchomienia."),
              std::string::npos)
        << out;
    EXPECT_TRUE(DataEntryNames(small.path()).empty()) << "no partial log, no temporary";

    // With room again, the next start keeps it in the recovered folder.
    ASSERT_TRUE(small.Remount("size=1m"));
    DosRun next = startDos(small.path(), state);
    next.process->CloseInput();
    ASSERT_TRUE(next.process->WaitForOutput("oczekiwanie ..."));
    next.port->HangUp();
    next.process->Wait();
    const std::string kept = onlyKeptFile(small.path());
    EXPECT_NE(next.process->output().find(" (40007 B) do pliku " + kept + "\n"), std::string::npos)
        << next.process->output();
    EXPECT_EQ(fileText(kept), stream);
    EXPECT_TRUE(DataEntryNames(small.path()).empty());
    EXPECT_TRUE(journals(state).empty());
}

TEST(FaultTable, Kv318dosKilledDuringAReceptionIsKeptAtTheNextStart) {
    dos::DataDir data;
    dos::DataDir state;
    const std::string first = dosExamination("pierwsze badanie");
    DosRun run = startDos(data.path(), state.path());
    ASSERT_TRUE(run.process->WaitForOutput("oczekiwanie ..."));
    // Two examinations announced; the second breaks off after its first byte.
    const std::string arrived = dosStream({first, "x"});
    ASSERT_TRUE(run.port->Send(arrived));
    ASSERT_TRUE(run.process->WaitForOutput("*"));
    ASSERT_TRUE(waitForJournal(state.path(), arrived)) << "the journal holds what arrived";
    run.process->Signal(SIGKILL);
    run.process->Wait();
    EXPECT_TRUE(data.Entries().empty());

    DosRun next = startDos(data.path(), state.path());
    ASSERT_TRUE(next.process->WaitForOutput("oczekiwanie ..."));
    next.port->HangUp();
    next.process->Wait();
    const std::string kept = onlyKeptFile(data.path());
    EXPECT_NE(next.process->output().find("Odzyskano niezapisane dane transmisji z "),
              std::string::npos)
        << next.process->output();
    EXPECT_NE(next.process->output().find("do pliku " + kept + "\n"), std::string::npos)
        << next.process->output();
    EXPECT_EQ(fileText(kept), arrived);
    EXPECT_TRUE(DataEntryNames(data.path()).empty()) << "no numbered file for a recovery";
    EXPECT_TRUE(journals(state.path()).empty());
}

// kv318dos killed at each step of saving its log and its text: a final name
// never stands for a partial file, and after the next start the stream is in
// exactly one place, the log (its examinations) or the recovered folder.
TEST(FaultTable, Kv318dosKilledAtEachStepOfItsSavesLeavesEachByteInExactlyOneFile) {
    const std::string exam = dosExamination("badanie zapisywane");
    const std::vector<std::string> allSteps = {
        "fdatasync TMP",
        "link DIR/mini000d.log",
        "unlink TMP",
        "fsync DIR",
        "fdatasync TMP",
        "link DIR/mini000d.txt",
        "unlink TMP",
        "fsync DIR",
        "fdatasync DIR/transmissions.csv"}; // the run's row in the catalogue
    for (size_t killAt = 0; killAt <= allSteps.size(); ++killAt) {
        SCOPED_TRACE(killAt < allSteps.size() ? "killed at " + allSteps[killAt] : "not killed");
        dos::DataDir data;
        dos::DataDir state;
        nuv::testsupport::SyncGate gate;
        DosRun run = startDos(data.path(), state.path(), gate.env(data.path()));
        ASSERT_TRUE(run.process->WaitForOutput("oczekiwanie ..."));
        ASSERT_TRUE(run.port->Send(dosStream({exam})));
        std::vector<std::string> steps;
        while (std::optional<std::string> step = gate.NextStep(kPatience)) {
            steps.push_back(stepShown(*step, data.path()));
            if (steps.size() == killAt + 1) {
                run.process->Signal(SIGKILL);
                break;
            }
            gate.Release();
        }
        if (killAt == allSteps.size()) {
            EXPECT_EQ(run.process->Wait(), 0) << run.process->output();
            EXPECT_EQ(steps, allSteps);
            EXPECT_EQ(data.Entries(), (std::vector<std::string>{"mini000d.log", "mini000d.txt"}));
            EXPECT_TRUE(journals(state.path()).empty()) << "every byte is in the log";
            continue;
        }
        run.process->Wait();
        ASSERT_EQ(steps.size(), killAt + 1);
        EXPECT_EQ(steps.back(), allSteps[killAt]);
        DosRun next = startDos(data.path(), state.path());
        ASSERT_TRUE(next.process->WaitForOutput("oczekiwanie ..."));
        next.port->HangUp();
        next.process->Wait();
        std::vector<std::string> files = DataEntryNames(data.path());
        EXPECT_TRUE(journals(state.path()).empty());
        if (std::find(files.begin(), files.end(), "mini000d.log") != files.end()) {
            EXPECT_EQ(fileText(data / "mini000d.log"), exam);
            EXPECT_TRUE(KeptNames(data.path()).empty()) << "the log holds it: no second copy";
        } else {
            EXPECT_EQ(fileText(onlyKeptFile(data.path())), dosStream({exam}))
                << next.process->output();
        }
        for (const std::string& name : files) {
            EXPECT_TRUE(name == "mini000d.log" || name == "mini000d.txt") << name;
            if (name == "mini000d.txt") {
                EXPECT_EQ(fileText(data / name), dosConverted(exam)) << "whole or not there";
            }
        }
    }
}

} // namespace
