// The fault table: what kv318com receive and kv318dos leave on the disk, print
// and answer when the data directory is missing, full or read-only, when a run is
// killed, when two runs race into one directory, and when a stream is too long.
#include "tests/faults/fault_support.h"

namespace {

using namespace nuv::faulttest;

// ---- kv318com: data directories that take no file --------------------------------

TEST(FaultTable, Kv318comRefusesADataDirectoryItCannotWriteBeforeReceiving) {
    Scratch scratch;
    // A regular file stands where the directory should be, so opening a name under it fails with
    // ENOTDIR, a different reason from a path that does not exist.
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
    // The read-only case joins the list where the mount worked; elsewhere the other two cases
    // still run and the test does not skip.
    if (readOnly.mounted())
        cases.push_back({readOnly.path(), "Read-only file system"});
    for (const Case& c : cases) {
        Kv318comRun run = receiveKv318(scratch, c.dir, "", false);
        EXPECT_EQ(run.exitCode, 1) << c.dir;
        // The whole vector is compared, so a second line on standard error fails too. \xC4\x99 is
        // the UTF-8 form of the Polish e with a tail; the p after it is no hex digit, so the
        // escape ends there.
        EXPECT_EQ(run.err,
                  (std::vector<std::string>{"error: Brak dost\xC4\x99pu do katalogu danych "
                                            "NUV_DATA_DIR=" +
                                            c.dir + ": " + c.reason}));
        EXPECT_TRUE(run.out.empty()) << "no port opened, nothing received: " << run.out.size();
    }
    // The refused run must not have truncated or replaced the file that was passed as its
    // directory.
    EXPECT_EQ(fileText(plain), "x");
    EXPECT_TRUE(EntryNames(readOnly.path()).empty());
}

// The empty directory argument stands for no choice by the operator: the test then expects both
// files in nuv under the scratch root, which nothing here creates beforehand.
TEST(FaultTable, Kv318comMakesItsDefaultDataDirectory) {
    Scratch scratch;
    const std::string stream = streamOf("kv318-binary?tests=2&block=100");
    Kv318comRun run = receiveKv318(scratch, "", stream);
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.err);
    const std::string dir = scratch.root() + "/nuv";
    EXPECT_EQ(savedLines(run.out),
              (std::vector<std::string>{dir + "/MINI000W.LOG", dir + "/MINI000W.BIN"}));
    // A binary reception is saved unconverted, so the log and the .BIN file both equal the stream
    // byte for byte.
    EXPECT_EQ(fileText(dir + "/MINI000W.LOG"), stream);
    EXPECT_EQ(fileText(dir + "/MINI000W.BIN"), stream);
}

// A state directory that cannot be made: the reception runs and is saved, and the
// operator is told that it ran without its journal, and why.
TEST(FaultTable, Kv318comWithoutAJournalSaysSoAndStillSaves) {
    Scratch scratch;
    // A path below a regular file cannot be created even by root, whom permission bits would not
    // stop, so the journal fails whoever runs the test.
    const std::string notADirectory = scratch.root() + "/state-file";
    { std::ofstream(notADirectory) << "x"; }
    const std::string stream = streamOf("kv318-binary?tests=2&block=100");
    Kv318comRun run = receiveKv318(scratch, scratch.dataDir(), stream, true,
                                   "NUV_STATE_DIR=" + notADirectory + "/nuv");
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.err);
    // This has to be an ASSERT: the lines after it index err[0] and err[1].
    ASSERT_EQ(run.err.size(), 2u) << ::testing::PrintToString(run.err);
    EXPECT_EQ(run.err[0], "warning: the reception runs without its journal: save the data as "
                          "soon as it ends");
    // rfind with position 0 tests for a prefix. The line must begin with the path that failed; the
    // wording of the reason after it is left open.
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
        streamOf("kv318-binary?tests=500&block=1000").substr(0, kBufferSize + 500);
    // 409 tests take 409000 of the 409600 bytes, and the 600 left cannot hold another whole one.
    // The test cut in the middle counts as still to come, so the warning says 500 - 409 = 91.
    Kv318comRun run = receiveKv318(scratch, scratch.dataDir(), stream);
    // A cut reception has a status of its own, 4, although its files are saved and the screen says
    // End!; a complete one ends with 0.
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(contains(run.out, "End!")) << "the status stays End!";
    EXPECT_EQ(run.err,
              (std::vector<std::string>{"warning: the buffer (409600 B) filled up with 91 "
                                        "tests still to come; the rest was not received"}));
    // Both files stop exactly at the buffer's end: the 500 bytes sent beyond it are in neither.
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.LOG"), stream.substr(0, kBufferSize));
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.BIN"), stream.substr(0, kBufferSize));
}

// KV146 keeps no header in the buffer: 409600 bytes of text after its nine, of
// which two tests of the five announced; the rest stays with the analyser.
TEST(FaultTable, Kv318comSaysAKv146StreamLongerThanTheBufferWasCut) {
    Scratch scratch;
    std::string text(kBufferSize, 'a');
    // Each dash ends a test. One falls early and one on the very last byte of the buffer, so the
    // second test is complete just as the buffer fills and must count as received: 5 announced - 2
    // = 3 to come.
    text[1000] = '-';
    text[kBufferSize - 1] = '-';
    // The nine header bytes announce five tests. The 500 letters and three dashes after the text
    // would finish the other three, but they lie past the buffer.
    const std::string stream = "KV146  05" + text + std::string(500, 'b') + "---";
    Kv318comRun run = receiveStream(scratch, "kv146", scratch.dataDir(), stream);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(contains(run.out, "End!")) << "the status stays End!";
    EXPECT_EQ(run.err,
              (std::vector<std::string>{"warning: the buffer (409600 B) filled up with 3 "
                                        "tests still to come; the rest was not received"}));
    // The log holds the text without the nine header bytes, all 409600 of it.
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.LOG"), text);
    EXPECT_EQ(savedLines(run.out), (std::vector<std::string>{scratch.dataDir() + "/MINI000W.LOG",
                                                             scratch.dataDir() + "/MINI000W.TXT"}));
}

// ---- kv318com: a signal while the data are saved ---------------------------------

// SIGINT, SIGTERM or SIGHUP at the first step of each file's save (its temporary
// flushed): the program goes on, writes both files whole and says so, and ends
// as the reception ended.
TEST(FaultTable, Kv318comSignalledDuringASaveWritesEveryFileFirst) {
    const std::string stream = streamOf("kv318-binary?tests=3&block=2000");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Scratch scratch;
        nuv::testsupport::SyncGate gate;
        LinePty line;
        std::vector<std::string> env = ReceiveEnvironment(scratch, line.slavePath());
        // The gate's entries make the program stop at each file step under the data directory
        // until the test calls Release.
        for (const std::string& entry : gate.env(scratch.dataDir() + "/"))
            env = withEntry(env, entry);
        Process program(RunOptions{"kv318com", {"receive", "kv318", "--save"}, env, -1});
        ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
        ASSERT_TRUE(line.Send(stream));
        int signalled = 0;
        // NextStep gives the step at which the program is held, or nothing once no more come. The
        // signal goes out before Release, so it arrives while the save is really under way.
        while (std::optional<std::string> step = gate.NextStep(nuv::desktoptest::kPatience)) {
            // The prefix picks the flushes of temporaries and passes over the other steps, such as
            // links, removals and the catalogue's flush, so there is one signal per saved file.
            if (step->rfind("fdatasync " + scratch.dataDir() + "/.nuvtmp-", 0) == 0) {
                program.Signal(signal);
                ++signalled;
            }
            gate.Release();
        }
        // Without this count the test would also pass if no step had matched and no signal had
        // been sent.
        EXPECT_EQ(signalled, 2) << "the log and the binary file, each flushed once";
        EXPECT_EQ(program.Wait(), 0) << program.err();
        EXPECT_EQ(Lines(program.err()), std::vector<std::string>{});
        EXPECT_EQ(savedLines(Lines(program.out())),
                  (std::vector<std::string>{scratch.dataDir() + "/MINI000W.LOG",
                                            scratch.dataDir() + "/MINI000W.BIN"}));
        // The directory listing is sorted, so BIN comes before LOG here, while the saved lines
        // above follow the order of writing.
        EXPECT_EQ(scratch.DataFiles(), (std::vector<std::string>{"MINI000W.BIN", "MINI000W.LOG"}));
        EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.LOG"), stream);
        EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.BIN"), stream);
    }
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
            // The block sizes run from 100 (round 0, run 0) to 139 (round 19, run 1), so all 40
            // streams differ and a lost or mixed file shows up in the sets below.
            streams[i] =
                streamOf("kv318-binary?tests=1&block=" + std::to_string(100 + round * 2 + i));
            sent.insert(streams[i]);
            runs[i] = std::make_unique<Process>(
                kv318com(scratch, lines[i].slavePath(), {"kv318", "--save"}));
        }
        // Both programs must be waiting before either gets data; the receptions then end close
        // together and the two compete for the same next number.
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
    // Sets hide duplicates, so the count is needed as well: 80 files with 40 different logs and 40
    // different binary files leave no room for a stream saved twice.
    EXPECT_EQ(scratch.DataFiles().size(), 80u) << "40 logs and 40 binary files, no temporary";
    EXPECT_EQ(logs, sent) << "each log is one run's stream, whole";
    EXPECT_EQ(bins, sent);
}

// ---- kv318dos ---------------------------------------------------------------------------

TEST(FaultTable, Kv318dosRefusesAMissingDataDirectoryAtOnce) {
    dos::DataDir root;
    const std::string missing = root.path() + "/missing";
    DosRun run = startDos(missing, root.path() + "/state");
    EXPECT_EQ(run.process->Wait(), 1);
    // The whole output is compared: the refusal follows the banner directly, with no waiting
    // prompt between them.
    EXPECT_EQ(run.process->output(),
              dos::BannerText() + dos::Closing("Brak dostepu do katalogu danych NUV_DATA_DIR=" +
                                               missing + ": No such file or directory"));
    // A directory named by the operator is not created on the way, unlike the default one of
    // kv318com.
    EXPECT_FALSE(dos::Exists(missing));
}

TEST(FaultTable, TwoKv318dosRunsRacingIntoOneDirectoryKeepEveryFileWhole) {
    dos::DataDir data;
    // The two programs share the state directory too, so their journals lie side by side while
    // both run.
    dos::DataDir state;
    std::set<std::string> sent;
    for (int round = 0; round < 20; ++round) {
        DosRun runs[2] = {startDos(data.path(), state.path()), startDos(data.path(), state.path())};
        std::string logs[2];
        for (int i = 0; i < 2; ++i) {
            // Round and program number make each examination unique, and the 3000 letters, a for
            // one run and b for the other, would show a file mixed from both.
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
    // Logs and texts take their numbers separately, so a text need not carry its log's number. The
    // expected conversions are therefore compared as a set and not paired by name.
    for (const std::string& log : sent)
        converted.insert(dosConverted(log));
    EXPECT_EQ(texts, converted);
}

// Five odd entries occupy log numbers 0 to 4 and one link occupies text number 0, so the
// examination must go to mini005d.log and mini001d.txt. Each entry would mislead a different
// simple check for a free name.
TEST(FaultTable, Kv318dosTakesEveryOddNameAsTakenAndWritesNothingThroughIt) {
    dos::DataDir data;
    dos::DataDir outside;
    dos::DataDir state;
    WriteFileBytes(outside / "target", "outside");
    ASSERT_EQ(mkdir((data / "mini000d.log").c_str(), 0755), 0);
    // The name is in capitals to show that case does not make a number free. Opening a pipe
    // without a reader for writing would also block the program.
    ASSERT_EQ(mkfifo((data / "MINI001D.LOG").c_str(), 0644), 0);
    // A link to nothing looks absent to a check that follows links, and a plain create through it
    // would make the file nowhere.
    std::filesystem::create_symlink(data / "nowhere", data / "mini002d.log");
    std::filesystem::create_symlink(outside / "target", data / "mini003d.log");
    std::filesystem::create_symlink(outside / "target", data / "mini000d.txt");
    {
        // A log past 2 GiB that a 32-bit size could not tell: sparse, it costs no disk.
        int fd = open((data / "mini004d.log").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // 2200000000 is above 2147483647, the largest signed 32-bit value.
        ASSERT_EQ(ftruncate(fd, 2200000000LL), 0);
        close(fd);
    }
    const std::string exam = dosExamination("badanie");
    DosRun run = startDos(data.path(), state.path());
    ASSERT_TRUE(run.process->WaitForOutput("oczekiwanie ..."));
    ASSERT_TRUE(run.port->Send(dosStream({exam})));
    EXPECT_EQ(run.process->Wait(), 0) << run.process->output();
    // The screen shows the DOS path C:\NUV, while the file itself is in the data directory of the
    // test.
    EXPECT_NE(run.process->output().find("do pliku C:\\NUV\\mini005d.log ..."), std::string::npos)
        << run.process->output();
    EXPECT_EQ(fileText(data / "mini005d.log"), exam);
    EXPECT_EQ(fileText(data / "mini001d.txt"), dosConverted(exam));
    EXPECT_EQ(fileText(outside / "target"), "outside") << "nothing written through a link";
    struct stat st {};
    ASSERT_EQ(stat((data / "mini004d.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2200000000LL) << "the large log is not overwritten";
    // The listing also proves that nowhere was not created through the dangling link. Capitals
    // sort before small letters.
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
        // 4 GiB of hole cost no disk but take long enough to convert that the kill can land in the
        // middle.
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
    // Polls every 5 ms until a temporary has passed 1 MiB, so the kill falls after writing has
    // begun. A name may vanish between the listing and stat; it is then passed over.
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
    // SIGKILL leaves no chance to clean up. The temporary must still be here now, or its absence
    // at the end would say nothing about the next start.
    EXPECT_TRUE(dos::Exists(data / temporary));

    // A different, tiny log is converted next, so that BIG.TXT keeps its earlier text while the
    // start clears the leftover. The byte \xb3 becomes a tab.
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
    // The marks sit near the start, 48 bytes below 2^31, 6 bytes below 2^32 and on the last three
    // bytes, where a wrapped offset or a lost tail would show.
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
    // The conversion puts out one byte for each byte read, so the sizes must match.
    EXPECT_EQ(st.st_size, size) << "every byte converted";
    int fd = open((data / "HUGE.TXT").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (long long at : marks) {
        char bytes[5] = {};
        // Reads each mark with one neighbour on either side, to catch a shift by one. The last
        // mark ends the file: at + 4 is size + 1, so 4 bytes come back instead of 5.
        ASSERT_EQ(pread(fd, bytes, 5, at - 1), at + 4 <= size ? 5 : 4);
        // The neighbours are zero bytes of the hole, which become spaces; \xb3 becomes a tab, and
        // A and Z stay.
        EXPECT_EQ(std::string(bytes, at + 4 <= size ? 5 : 4),
                  std::string(" A\tZ ").substr(0, at + 4 <= size ? 5 : 4))
            << at;
    }
    close(fd);
    rusage usage{};
    // RUSAGE_CHILDREN reports the largest child waited for so far, in kilobytes on Linux, so the
    // bound of 512 MiB covers this run and any earlier child of the test process.
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "kilobytes at the most: the log is never held whole";
}

} // namespace
