// `kv318com station` as a service runs it: the built program on a port that is a
// link to a pty the test feeds, taking transmission after transmission, the pty
// closed and a new one linked under the same name, signals between and during
// transmissions, a device missing at the start and one that another program holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "devices/sim_stream.h"
#include "platform/fs/sha256.h"
#include "tests/desktop/kv318_process.h"
#include "tests/support/catalogue_rows.h"
#include "tests/support/journal_wait.h"

using namespace nuv::desktoptest;
using nuv::testing::WriteFileBytes;
using namespace nuv::testsupport;

namespace {

// A signal is the normal way to end a station, so it exits with 0 even when it breaks a
// transmission off.
constexpr int kStopped = 0;

// The simulated device's bytes as a string, the form in which the tests send them and compare
// files. Built from a range, so zero bytes in a binary stream are kept.
std::string StreamOf(const std::string& spec) {
    std::vector<uint8_t> bytes = nuv::sim::StreamOf(spec);
    return std::string(bytes.begin(), bytes.end());
}

// The station is given the name link_ as its port, and the tests change what stands behind that
// name while it runs. plugIn() has to come before anything is sent through pty_, and a test that
// wants another data directory sets dataDir_ before start().
class Station : public ::testing::Test {
  protected:
    Station()
        : byId_(scratch_.root() + "/serial/by-id"), link_(byId_ + "/usb-analyser"),
          stateDir_(scratch_.root() + "/state"), dataDir_(scratch_.dataDir()) {
        // The state directory is made here, but the folders of the port's name are not: until
        // plugIn() the device is absent.
        mkdir(stateDir_.c_str(), 0700);
    }

    // A new pty behind the port's name, as udev links a plugged USB adapter (and
    // makes the folders the last adapter's leaving took away).
    void plugIn() {
        // The results are not checked, because the folders may be there already when a test plugs
        // in twice without pulling out.
        mkdir((scratch_.root() + "/serial").c_str(), 0700);
        mkdir(byId_.c_str(), 0700);
        // The new pty is opened before the assignment closes the old one.
        pty_ = std::make_unique<LinePty>();
        // The link is made under a second name and then renamed over the port's name. rename
        // replaces in one step, so the station sees the old link or the new one and nothing
        // between. symlink refuses a name that exists, hence the unlink first.
        std::string fresh = link_ + ".new";
        unlink(fresh.c_str());
        ASSERT_EQ(symlink(pty_->slavePath().c_str(), fresh.c_str()), 0);
        ASSERT_EQ(rename(fresh.c_str(), link_.c_str()), 0);
    }
    // The last adapter pulled out: the pty closed, its name and folders gone.
    void pullOut() {
        // The device goes first, then its name, then the folders from the inside out, since rmdir
        // takes only an empty folder.
        pty_->HangUp();
        unlink(link_.c_str());
        rmdir(byId_.c_str());
        rmdir((scratch_.root() + "/serial").c_str());
    }

    std::unique_ptr<Process> start(const std::vector<std::string>& words,
                                   const std::vector<std::string>& extraEnv = {},
                                   const std::string& port = "") {
        // The words follow "station" as a user would type them.
        std::vector<std::string> args = {"station"};
        args.insert(args.end(), words.begin(), words.end());
        // An empty port means the link that plugIn() makes. Tests with ptys of their own pass the
        // slave's path.
        std::vector<std::string> env = ReceiveEnvironment(scratch_, port.empty() ? link_ : port);
        // dataDir_ may have been changed since the fixture was made, so the entry for the scratch
        // directory is replaced by the current one.
        for (std::string& entry : env) {
            if (entry.starts_with("NUV_DATA_DIR="))
                entry = "NUV_DATA_DIR=" + dataDir_;
        }
        env.push_back("NUV_STATE_DIR=" + stateDir_);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // On the heap, so that a test can hold several stations and each ends with its own scope.
        return std::make_unique<Process>(RunOptions{"kv318com", args, env});
    }

    std::string saved(const std::string& name) const { return "saved: " + dataDir_ + "/" + name; }

    // The catalogue's rows after its header.
    std::vector<std::vector<std::string>> rows() const {
        // Read from the disk at each call, so a test calls it after the rows it expects have been
        // written.
        return CatalogueRows(dataDir_ + "/transmissions.csv");
    }

    // Each row's files are on the disk with the hashes it gives.
    void expectHashesMatch() const { ExpectHashesMatch(rows(), dataDir_); }

    // Stays first: the paths below are built from it, and link_ is built from byId_, in the order
    // of declaration.
    Scratch scratch_;
    std::string byId_;
    std::string link_;
    std::string stateDir_;
    std::string dataDir_; // where the station saves
    // Null until plugIn().
    std::unique_ptr<LinePty> pty_;
};

TEST_F(Station, TakesTransmissionsOneAfterAnotherThroughAnUnplugAndStopsOnSigterm) {
    const std::string text = StreamOf("kv318-text?tests=2");
    plugIn();
    std::unique_ptr<Process> station = start({"kv318"});
    // Nothing is sent before the station says that it waits, so the first bytes find the port
    // open.
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    for (int n = 0; n < 5; ++n) {
        // The adapter is pulled after three transmissions, 0 to 2, and the fourth comes through a
        // new pty.
        if (n == 3) {
            pullOut();
            // Waited for before plugging in again, so that the station has noticed the loss. The
            // diary check below expects both "device gone" and "device back".
            ASSERT_TRUE(station->WaitForOutput("device gone: ")) << station->out();
            plugIn();
            ASSERT_TRUE(station->WaitForOutput("device back: ")) << station->out();
        }
        ASSERT_TRUE(pty_->Send(text));
        std::string name = "MINI00" + std::to_string(n) + "W.";
        // The numbers run on across the unplugging: the fourth transmission is MINI003W.
        ASSERT_TRUE(station->WaitForOutput(saved(name + "TXT")))
            << station->out() << station->err();
        // The LOG file is the KV318 text stream byte for byte.
        EXPECT_EQ(scratch_.DataFile(name + "LOG"), text);
    }
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();
    EXPECT_EQ(station->err(), "");

    std::vector<std::vector<std::string>> table = rows();
    ASSERT_EQ(table.size(), 5u);
    for (const std::vector<std::string>& row : table) {
        // Guards the column indices below: a row cut short or split wrongly stops here.
        ASSERT_EQ(row.size(), CatalogueColumns);
        EXPECT_EQ(row[ColumnProgram], "kv318com station");
        EXPECT_EQ(row[ColumnKind], "KV318 text");
        EXPECT_EQ(row[ColumnPort], "COM1");
        EXPECT_EQ(row[ColumnBytes], std::to_string(text.size()));
        EXPECT_EQ(row[ColumnTestsAnnounced], "2");
        EXPECT_EQ(row[ColumnTestsReceived], "2");
        EXPECT_EQ(row[ColumnOutcome], "complete");
    }
    expectHashesMatch();

    // The diary: each line its local time with the offset, then the event.
    const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d ([a-z -]+)(: .*)?$)");
    std::vector<std::string> events;
    for (const std::string& line : Lines(station->out())) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, stamp)) << line;
        // The old name may stand a moment longer than its device: tried again a second later.
        if (match[1] != "device refused")
            events.push_back(match[1]);
    }
    // What one transmission writes. "saved" comes twice, for LOG and TXT, and "waiting" closes the
    // round.
    std::vector<std::string> one = {"begun", "ended", "saved", "saved", "waiting"};
    std::vector<std::string> expected = {"station", "waiting"};
    for (int n = 0; n < 5; ++n) {
        // The unplugging falls between the third and fourth transmissions and adds a "waiting" of
        // its own. With the two opening events and "stopped" that makes 2 + 5 * 5 + 3 + 1 = 31.
        if (n == 3)
            expected.insert(expected.end(), {"device gone", "device back", "waiting"});
        expected.insert(expected.end(), one.begin(), one.end());
    }
    expected.push_back("stopped");
    EXPECT_EQ(events, expected) << station->out();
    // 1728 is the length of this simulated stream, written out to check the diary's wording. It
    // has to change if the simulator's text does.
    EXPECT_NE(station->out().find("ended: complete, KV318 text, 1728 B, tests 2 of 2"),
              std::string::npos)
        << station->out();
}

TEST_F(Station, ASignalBetweenTransmissionsEndsItAtOnce) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        plugIn();
        std::unique_ptr<Process> station = start({"kv146"});
        ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
        station->Signal(signal);
        ASSERT_EQ(station->Wait(), kStopped) << station->err();
        EXPECT_NE(station->out().find(" stopped\n"), std::string::npos) << station->out();
        // The directory must be quite empty: the catalogue file, too, is not there before its
        // first row.
        EXPECT_EQ(nuv::testsupport::EntryNames(scratch_.dataDir()), std::vector<std::string>{})
            << "no row, no file";
    }
}

TEST_F(Station, ASignalDuringATransmissionEndsItAsBreakWithItsDataSaved) {
    // After "Break" a KV318 binary reception keeps what came in its binary file.
    const std::string binary = StreamOf("kv318-binary?tests=3");
    // Half the stream cannot be a complete transmission, so the station is still receiving when
    // the signal comes.
    const std::string half = binary.substr(0, binary.size() / 2);
    plugIn();
    std::unique_ptr<Process> station = start({"kv318"});
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    ASSERT_TRUE(pty_->Send(half));
    // Waits until the journal in the state directory holds all the bytes sent. Without this the
    // signal could overtake some of them, and the size of the saved file would depend on timing.
    ASSERT_TRUE(nuv::testsupport::WaitForJournalBytes(stateDir_, half, kPatience));
    ASSERT_TRUE(station->WaitForOutput(" begun: KV318 binary\n")) << station->out();
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();

    // Exactly the bytes sent, neither shortened nor filled up to a whole transmission.
    EXPECT_EQ(scratch_.DataFile("MINI000W.BIN"), half);
    EXPECT_NE(
        station->out().find("ended: break, KV318 binary, " + std::to_string(half.size()) + " B"),
        std::string::npos)
        << station->out();
    EXPECT_NE(station->out().find(saved("MINI000W.BIN")), std::string::npos);
    EXPECT_NE(station->out().find(" stopped\n"), std::string::npos);
    std::vector<std::vector<std::string>> table = rows();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0][ColumnOutcome], "break");
    expectHashesMatch();
}

TEST_F(Station, ADeviceMissingAtTheStartIsWaitedFor) {
    // Started before plugIn(), so not even the folders of the port's name exist. The station must
    // stay and wait, not end with an error.
    std::unique_ptr<Process> station = start({"kv146"});
    ASSERT_TRUE(station->WaitForOutput("device gone: ")) << station->out() << station->err();
    plugIn();
    ASSERT_TRUE(station->WaitForOutput("device back: ")) << station->out();
    const std::string spec = "kv146?tests=1";
    ASSERT_TRUE(pty_->Send(StreamOf(spec)));
    ASSERT_TRUE(station->WaitForOutput(saved("MINI000W.TXT"))) << station->out();
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(Station, APortAnotherStationHoldsIsTriedEachSecondAndSaidOnce) {
    plugIn();
    std::unique_ptr<Process> first = start({"kv146"});
    // The first station must hold the port before the second starts, or either of them could get
    // it.
    ASSERT_TRUE(first->WaitForOutput("waiting: ")) << first->out() << first->err();
    std::unique_ptr<Process> second = start({"kv146"});
    ASSERT_TRUE(second->WaitForOutput("device busy: ")) << second->out() << second->err();
    first->Signal(SIGTERM);
    ASSERT_EQ(first->Wait(), kStopped);
    ASSERT_TRUE(second->WaitForOutput("device back: ")) << second->out();
    // Sent after the first station has ended, so the file can come only from the second, which
    // proves that it really has the port.
    ASSERT_TRUE(pty_->Send(StreamOf("kv146?tests=1")));
    ASSERT_TRUE(second->WaitForOutput(saved("MINI000W.TXT"))) << second->out();
    second->Signal(SIGTERM);
    ASSERT_EQ(second->Wait(), kStopped);
    std::string out = second->out();
    // The first and last places are the same, so the text occurs once. That it occurs at all was
    // shown by the wait above.
    EXPECT_EQ(out.find("device busy: "), out.rfind("device busy: ")) << "said once: " << out;
}

TEST_F(Station, ArdoTransmissionsEndByTheIdleStop) {
    const std::string ardo = StreamOf("ardo?bytes=600");
    plugIn();
    // 0.3 s without a byte ends a transmission.
    std::unique_ptr<Process> station = start({"ardo", "--idle-stop", "0.3"});
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    for (const char* name : {"ARDO000W.LOG", "ARDO001W.LOG"}) {
        ASSERT_TRUE(pty_->Send(ardo));
        // The wait also keeps the two apart: sent straight after one another, they would be
        // received as a single transmission of 1200 bytes.
        ASSERT_TRUE(station->WaitForOutput(saved(name))) << station->out() << station->err();
        EXPECT_EQ(scratch_.DataFile(name), ardo);
    }
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped);
    std::vector<std::vector<std::string>> table = rows();
    ASSERT_EQ(table.size(), 2u);
    for (const std::vector<std::string>& row : table) {
        EXPECT_EQ(row[ColumnKind], "Ardo");
        EXPECT_EQ(row[ColumnBytes], "600");
        // As with `receive`, the idle stop is the normal end for Ardo, so the row says "complete"
        // and not "break".
        EXPECT_EQ(row[ColumnOutcome], "complete");
    }
    expectHashesMatch();
}

TEST_F(Station, WrongWordsAreAUsageError) {
    // In turn: no device, an unknown one, two of them, a zero idle stop, an option without its
    // value and an unknown option.
    for (const std::vector<std::string>& words : {std::vector<std::string>{},
                                                  {"kv999"},
                                                  {"kv318", "ardo"},
                                                  {"ardo", "--idle-stop", "0"},
                                                  {"kv146", "--on-saved"},
                                                  {"kv146", "--bogus"}}) {
        // No device is plugged in here. A station with good words would wait for it, so an exit
        // shows that the words are checked first.
        std::unique_ptr<Process> station = start(words);
        EXPECT_EQ(station->Wait(), 2) << station->out();
        EXPECT_NE(station->err().find("usage: kv318com station"), std::string::npos);
    }
}

// A shell script the station runs after each save: its words and the files it
// was given, one a line.
std::string writeScript(const std::string& path, const std::string& body) {
    // The body is given without the interpreter line, which is added here.
    WriteFileBytes(path, "#!/bin/sh\n" + body);
    // The station runs the file as a program, so it needs the execute bits.
    chmod(path.c_str(), 0755);
    return path;
}

TEST_F(Station, TheCommandAfterASaveGetsTheFilesAsTheyAreWithItsOutputInTheDiary) {
    // Spaces and both quotes in the command's path and in the data directory's.
    dataDir_ = scratch_.root() + "/dane \"KV\" 'lab' $HOME";
    ASSERT_EQ(mkdir(dataDir_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((scratch_.root() + "/my 'tools'").c_str(), 0700), 0);
    // "$@" keeps each argument whole, so a path split at a space would show as two "got" lines.
    // Any number of files other than two gives 9, and the 4 at the end must turn up in the diary
    // as it is.
    std::string script = writeScript(scratch_.root() + "/my 'tools'/after \"save\".sh",
                                     "for a in \"$@\"; do printf 'got %s\\n' \"$a\"; done\n"
                                     "[ \"$#\" -eq 2 ] || exit 9\n"
                                     "exit 4\n");
    plugIn();
    std::unique_ptr<Process> station = start({"kv146", "--on-saved", script});
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    for (int n = 0; n < 2; ++n) {
        // A failing command holds nothing: the next transmission comes as ever.
        ASSERT_TRUE(pty_->Send(StreamOf("kv146?tests=1")));
        // The output grows over the whole run, so the wait is for n + 1 occurrences. Waiting for
        // one would pass at once in the second round.
        ASSERT_TRUE(station->WaitForOutputCount("on-saved: exit 4\n", n + 1)) << station->out();
    }
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();
    for (const char* name : {"MINI000W.LOG", "MINI000W.TXT", "MINI001W.LOG", "MINI001W.TXT"}) {
        // The command's own output stands in the diary behind "on-saved: | ".
        EXPECT_NE(station->out().find("on-saved: | got " + dataDir_ + "/" + name + "\n"),
                  std::string::npos)
            << name << "\n"
            << station->out();
    }
    expectHashesMatch();
}

TEST_F(Station, ASlowCommandNeitherHoldsTheNextTransmissionNorRunsPastItsLimit) {
    // exec puts sleep in the place of the shell, so ending the command's process ends the sleep
    // and leaves no child behind. Its 600 s are far beyond the limit.
    std::string script = writeScript(scratch_.root() + "/slow.sh", "exec sleep 600\n");
    plugIn();
    std::unique_ptr<Process> station =
        start({"kv146", "--on-saved=" + script}, {"NUV_ON_SAVED_LIMIT_MS=3000"});
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    ASSERT_TRUE(pty_->Send(StreamOf("kv146?tests=1")));
    ASSERT_TRUE(station->WaitForOutput(saved("MINI000W.TXT"))) << station->out();
    ASSERT_TRUE(pty_->Send(StreamOf("kv146?tests=2")));
    ASSERT_TRUE(station->WaitForOutput(saved("MINI001W.TXT"))) << station->out();
    // The first command has up to 3 s. If its end were in the diary already, the second save could
    // have been waiting for it.
    EXPECT_EQ(station->out().find("on-saved: ended"), std::string::npos)
        << "the second transmission came while the first command ran: " << station->out();
    // Two such lines, one for each transmission: the second command gets its turn and its own
    // limit after the first. The 3 s are the 3000 ms set above.
    ASSERT_TRUE(station->WaitForOutputCount("on-saved: ended: it ran past its limit of 3 s\n", 2))
        << station->out();
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();
}

TEST_F(Station, AtMostTenCommandsWaitAndAFurtherOneIsSkipped) {
    // Each run takes one line from the gate, so the runs go on when the test says.
    std::string gate = scratch_.root() + "/gate";
    // Opening a fifo for reading waits for a writer, so the first command stands still until the
    // test opens the gate.
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    // The gate's path is in single quotes for the shell. $1 is the first file handed over, the
    // LOG.
    std::string script = writeScript(scratch_.root() + "/gated.sh", "read line < '" + gate +
                                                                        "'\n"
                                                                        "echo \"ran for $1\"\n");
    plugIn();
    std::unique_ptr<Process> station = start({"kv146", "--on-saved", script});
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    // Twelve saves: the command for the first runs, those for the next ten wait, and the one for
    // the twelfth finds the queue full.
    for (int n = 0; n < 12; ++n) {
        ASSERT_TRUE(pty_->Send(StreamOf("kv146?tests=1")));
        char name[16];
        std::snprintf(name, sizeof name, "MINI%03dW.TXT", n);
        ASSERT_TRUE(station->WaitForOutput(saved(name))) << station->out();
    }
    ASSERT_TRUE(station->WaitForOutput("on-saved: skipped: 10 wait already\n")) << station->out();
    // Opened for both reading and writing, so the open does not wait for a reader, and lines not
    // yet taken stay in the fifo between one command and the next.
    int writer = open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Eleven lines of three bytes, "go" and a newline: one for the running command and ten for the
    // waiting ones.
    std::string lines(11 * 3, ' ');
    for (size_t i = 0; i < lines.size(); i += 3)
        lines.replace(i, 3, "go\n");
    ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_TRUE(station->WaitForOutputCount("on-saved: exit 0\n", 11)) << station->out();
    // Closed after all eleven have ended, since a later command would find the unread lines gone.
    close(writer);
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();
    auto ranFor = [this](int n) {
        char name[16];
        std::snprintf(name, sizeof name, "MINI%03dW.LOG", n);
        return "on-saved: | ran for " + dataDir_ + "/" + name + "\n";
    };
    // Numbers 0 to 10 ran. Number 11 was saved like the others, but its command was dropped.
    for (int n = 0; n < 11; ++n)
        EXPECT_NE(station->out().find(ranFor(n)), std::string::npos) << n << station->out();
    EXPECT_EQ(station->out().find(ranFor(11)), std::string::npos) << "the twelfth was skipped";
}

TEST_F(Station, TwoStationsSharingADataDirectoryKeepEveryRowWholeAndTakeNoNumberTwice) {
    const std::string text = StreamOf("kv318-text?tests=1");
    const std::string binary = StreamOf("kv318-binary?tests=2&block=200");
    // Two ptys with their own paths, without the link: the stations share the data and state
    // directories but not the port.
    LinePty first;
    LinePty second;
    std::unique_ptr<Process> a = start({"kv318"}, {}, first.slavePath());
    std::unique_ptr<Process> b = start({"kv318"}, {}, second.slavePath());
    ASSERT_TRUE(a->WaitForOutput("waiting: ")) << a->out() << a->err();
    ASSERT_TRUE(b->WaitForOutput("waiting: ")) << b->out() << b->err();
    constexpr int kRounds = 6;
    for (int n = 0; n < kRounds; ++n) {
        // Both at once: the two saves and rows race each other.
        ASSERT_TRUE(first.Send(text));
        ASSERT_TRUE(second.Send(binary));
        // Counted in each station's own output. "waiting" is one ahead of "ended" because it is
        // also said at the start: after the first round there is one "ended" and two "waiting".
        // The next round starts when both are ready again.
        ASSERT_TRUE(a->WaitForOutputCount(" ended: ", n + 1)) << a->out();
        ASSERT_TRUE(b->WaitForOutputCount(" ended: ", n + 1)) << b->out();
        ASSERT_TRUE(a->WaitForOutputCount(" waiting: ", n + 2)) << a->out();
        ASSERT_TRUE(b->WaitForOutputCount(" waiting: ", n + 2)) << b->out();
    }
    a->Signal(SIGTERM);
    b->Signal(SIGTERM);
    ASSERT_EQ(a->Wait(), kStopped);
    ASSERT_EQ(b->Wait(), kStopped);

    std::vector<std::vector<std::string>> table = rows();
    // Six rounds with two stations give twelve rows. A row lost or overwritten in the race shows
    // in this number.
    ASSERT_EQ(table.size(), 2u * kRounds);
    std::vector<std::string> listed;
    int texts = 0;
    for (const std::vector<std::string>& row : table) {
        ASSERT_EQ(row.size(), CatalogueColumns) << row[0];
        EXPECT_EQ(row[ColumnOutcome], "complete");
        // The comparison adds 1 or 0, so the twelve rows must split into six texts and, with the
        // total above, six others.
        texts += row[ColumnKind] == "KV318 text";
        // One cell names all the files of its transmission. They are gathered over all rows to be
        // compared with the directory.
        for (const std::string& file : CellWords(row[ColumnFiles]))
            listed.push_back(file);
    }
    EXPECT_EQ(texts, kRounds);
    // The order of the rows depends on which station was faster, so the names are sorted before
    // comparing.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, scratch_.DataFiles()) << "every file in one row, no number twice";
    // Two files for each of the twelve transmissions, 24 in all.
    EXPECT_EQ(listed.size(), 2u * 2 * kRounds);
    // Each takes the lowest free number, seeing the other's files on the disk:
    // the numbers of a kind run without a gap.
    std::vector<std::string> expected;
    // Both kinds leave a LOG, while BIN comes from the binary ones and TXT from the texts. So BIN
    // and TXT run from 000 to 005 and LOG from 000 to 011, which is 6 + 12 + 6 = 24 names.
    for (auto [extension, count] :
         {std::pair{"BIN", kRounds}, {"LOG", 2 * kRounds}, {"TXT", kRounds}})
        for (int n = 0; n < count; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "MINI%03dW.%s", n, extension);
            expected.push_back(name);
        }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    expectHashesMatch();
}

TEST_F(Station, ADeviceThatIsThereButRefusesIsTriedEachSecondWithoutALoop) {
    // The port's name leads to something that is no serial device (yet).
    mkdir((scratch_.root() + "/serial").c_str(), 0700);
    // The folders are made by hand, as plugIn() would put a working pty behind the name.
    mkdir(byId_.c_str(), 0700);
    // An ordinary empty file: the name exists and can be followed, but what it leads to is no
    // terminal.
    WriteFileBytes(scratch_.root() + "/not-a-tty", "");
    ASSERT_EQ(symlink((scratch_.root() + "/not-a-tty").c_str(), link_.c_str()), 0);
    std::unique_ptr<Process> station = start({"kv146"});
    ASSERT_TRUE(station->WaitForOutput("device refused: ")) << station->out() << station->err();
    // Taken after the first refusal, so the cost of starting up is not counted.
    double cpuBefore = station->CpuMs();
    unlink(link_.c_str());
    plugIn();
    ASSERT_TRUE(station->WaitForOutput("device back: ")) << station->out();
    // Processor time and not elapsed time: a station that sleeps between its tries uses next to
    // none, while one that tries without a pause would soon pass 300 ms.
    EXPECT_LT(station->CpuMs() - cpuBefore, 300.0) << "tried once a second, not in a loop";
    ASSERT_TRUE(pty_->Send(StreamOf("kv146?tests=1")));
    ASSERT_TRUE(station->WaitForOutput(saved("MINI000W.TXT"))) << station->out();
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped);
    std::string out = station->out();
    // The refusals in between must stay out of the diary: one line stands for them all until the
    // device is back.
    EXPECT_EQ(out.find("device refused: "), out.rfind("device refused: ")) << "said once: " << out;
}

} // namespace
