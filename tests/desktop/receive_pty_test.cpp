// `kv318com receive kv146|ardo` run as a user runs it: the built program with
// its port on a pty that nuvsim plays at the device's line speed, or on a sim:
// port, in a temporary data directory.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "devices/sim_stream.h"
#include "files/text_conversion.h"
#include "kv318_process.h"

namespace {

using nuv::testsupport::ReadFile;
using std::chrono::milliseconds;

// The exit statuses these tests expect. How a reception ended does not settle the status alone: an
// idle stop gives 0 for Ardo and 3 for KV146, though both print "User break!".
constexpr int kExitComplete = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBreak = 3;

// "Cały bufor: %010lu B    Żądano: %05i B     Odebrano: %05i B" as the program prints it.
std::string statisticsLine(const std::string& count) {
    // The Polish letters are UTF-8 bytes. The literal is split after \x85 because a hex escape
    // takes in all hex digits that follow, and the "da" of "dano" would join it. The count goes in
    // as given, so callers pass it already padded to ten digits.
    return "Ca\xC5\x82y bufor: " + count + " B    \xC5\xBB\xC4\x85" +
           "dano: 00001 B     Odebrano: 00001 B";
}
// The part before the count, which picks statistics lines out of an output whatever their numbers.
const char kStatisticsStart[] = "Ca\xC5\x82y bufor: ";

using nuv::desktoptest::KeptFileOf;
using nuv::desktoptest::Lines;

using nuv::desktoptest::Process;
using nuv::desktoptest::RunOptions;
using nuv::desktoptest::Scratch;

class ReceiveCommand : public ::testing::Test {
  protected:
    // The words follow "receive" on the command line, while the port goes in through the
    // environment, so a test can pair any port with any words, wrong ones included.
    Process kv318com(const std::string& port, const std::vector<std::string>& words) const {
        std::vector<std::string> args = {"receive"};
        args.insert(args.end(), words.begin(), words.end());
        return Process(
            RunOptions{"kv318com", args, nuv::desktoptest::ReceiveEnvironment(scratch_, port)});
    }

    std::vector<uint8_t> dataFile(const std::string& name) const {
        return ReadFile(scratch_.dataDir() + "/" + name);
    }
    std::string savedLine(const std::string& name) const {
        return "saved: " + scratch_.dataDir() + "/" + name;
    }
    // A data file as the status lines name it: its host path.
    std::string shownFile(const std::string& name) const { return scratch_.dataDir() + "/" + name; }

    // gtest makes a new fixture for each test, so file numbers start at 000 in each. Runs within
    // one test share the directory.
    Scratch scratch_;
};

// nuvsim playing a device on a pty at the line speed the program sets there.
class PtyDevice {
  public:
    explicit PtyDevice(const std::string& spec)
        : nuvsim_(RunOptions{"nuvsim", {spec, "--pty"}, {}}), slave_(nuvsim_.FirstLine()) {}
    // Asks nuvsim to end when the device goes out of scope, so a device made in a loop lasts one
    // round.
    ~PtyDevice() { nuvsim_.Signal(SIGTERM); }
    const std::string& slave() const { return slave_; }

  private:
    // Must stay declared before slave_: members are initialised in this order, and slave_ is read
    // from the first line nuvsim prints.
    Process nuvsim_;
    std::string slave_;
};

// The statistics lines of an output, in order, each a larger count than the one before.
void expectRisingStatistics(const std::vector<std::string>& lines, const std::string& last) {
    // Starts empty, and any statistics line compares greater than an empty string, so the first
    // one passes.
    std::string previous;
    std::string shownLast;
    for (const std::string& line : lines) {
        if (line.rfind(kStatisticsStart, 0) != 0)
            continue;
        // Comparing text works as comparing numbers because the counts are padded to one width:
        // "0000000100" sorts before "0000000600". The comparison is strict, so a count shown twice
        // fails as well.
        EXPECT_GT(line, previous) << "the count only grows";
        previous = line;
        shownLast = line;
    }
    // An output without statistics lines fails here too, since shownLast is then still empty.
    EXPECT_EQ(shownLast, statisticsLine(last)) << "the last count is always shown";
}

} // namespace

TEST_F(ReceiveCommand, Kv146ThroughAPtyAtItsLineSpeedEndsAtItsLastDashAndSaves) {
    // The header whole in the first read, byte by byte at the line's pace, and cut
    // by a pause of the device after five of its nine bytes: the same count and text.
    for (const std::string spec :
         {"kv146?tests=1&trailing=20&pace=fast", "kv146?tests=1&trailing=20",
          "kv146?tests=1&trailing=20&pace=fast&pause-after=5&pause-ms=300"}) {
        SCOPED_TRACE(spec);
        // The rounds share one data directory. The files of the round before are removed so that
        // each round expects number 000 again and cannot pass on old files.
        for (const char* name : {"MINI000W.LOG", "MINI000W.TXT"})
            unlink((scratch_.dataDir() + "/" + name).c_str());
        PtyDevice device(spec);
        ASSERT_FALSE(device.slave().empty());
        Process run = kv318com(device.slave(), {"kv146", "--save"});
        ASSERT_EQ(run.Wait(milliseconds(20000)), kExitComplete) << run.out() << run.err();

        // The simulator gives the same bytes for the same spec, so the expected files are computed
        // from the stream and not written out here.
        const std::vector<uint8_t> stream = nuv::sim::StreamOf(spec);
        // Leaves out the nine header bytes in front and the 20 bytes asked for with trailing=20,
        // which come after the end of the text and must not be saved.
        std::vector<uint8_t> text(stream.begin() + 9, stream.end() - 20); // up to the one dash
        // Checks the cut itself: if the simulator's layout changed, the comparisons below would be
        // against the wrong bytes.
        ASSERT_EQ(text.back(), '-');
        EXPECT_EQ(dataFile("MINI000W.LOG"), text);
        // Converts in place, so the raw text has to be compared with the LOG file before this
        // call.
        nuv::ConvertTextBytes(text.data(), static_cast<uint32_t>(text.size()), nullptr);
        // The TXT file holds the converted text without its first four bytes.
        EXPECT_EQ(dataFile("MINI000W.TXT"), std::vector<uint8_t>(text.begin() + 4, text.end()));
        // The whole output in order, so an extra line fails as much as an absent one. The test
        // number counts down to 0: tests=1 gives the lines "Test 1" and "Test 0".
        const std::vector<std::string> expected = {
            "Makeing...",
            "port: COM1 = " + device.slave() + " (pseudo-terminal, from NUV_COM1)",
            "Waiting...",
            "Test 1 /only text, no curves/ ...",
            "Test 0 /only text, no curves/ ...",
            "Zapis odczytanych bada\xC5\x84 do pliku " + shownFile("MINI000W.LOG") + " ...",
            "Badania zosta\xC5\x82y zapisane do pliku " + shownFile("MINI000W.LOG"),
            "End!",
            "Przetwarzanie odczytanych bada\xC5\x84 ...",
            "Zapis odczytanych bada\xC5\x84 do pliku " + shownFile("MINI000W.TXT") + " ...",
            "Badania zosta\xC5\x82y zapisane do pliku " + shownFile("MINI000W.TXT"),
            savedLine("MINI000W.LOG"),
            savedLine("MINI000W.TXT"),
        };
        EXPECT_EQ(Lines(run.out()), expected);
        EXPECT_EQ(run.err(), "");
    }
}

TEST_F(ReceiveCommand, ArdoThroughAPtyAtItsLineSpeedEndsByIdleStopAndSavesTheStream) {
    const std::string spec = "ardo?bytes=600";
    PtyDevice device(spec);
    ASSERT_FALSE(device.slave().empty());
    // After its 600 bytes the device falls silent, and one second of silence ends the reception.
    Process run = kv318com(device.slave(), {"ardo", "--idle-stop", "1", "--save"});
    ASSERT_EQ(run.Wait(milliseconds(20000)), kExitComplete)
        << "the idle stop is the normal end of an Ardo reception: " << run.err();

    // Unlike the KV146 text, the Ardo stream is saved whole, with nothing cut at either end.
    EXPECT_EQ(dataFile("ARDO000W.LOG"), nuv::sim::StreamOf(spec));
    std::vector<std::string> lines = Lines(run.out());
    ASSERT_GE(lines.size(), 6u) << run.out();
    EXPECT_EQ(lines[0], "Makeing...");
    EXPECT_EQ(lines[2], "Waiting...");
    expectRisingStatistics(lines, "0000000600");
    const std::vector<std::string> end(lines.end() - 5, lines.end());
    // "User break!" stands here although the status was 0: the idle stop prints the same line as a
    // break.
    EXPECT_EQ(end,
              (std::vector<std::string>{
                  statisticsLine("0000000600"),
                  "User break!",
                  "Zapis odczytanych bada\xC5\x84 do pliku " + shownFile("ARDO000W.LOG") + " ...",
                  "Badania zosta\xC5\x82y zapisane do pliku " + shownFile("ARDO000W.LOG"),
                  savedLine("ARDO000W.LOG"),
              }));
}

TEST_F(ReceiveCommand, ArdoFullBufferIsCompleteWithItsLastCountShown) {
    // The device offers 100 bytes more than the 409600 that fit, so the reception ends on a full
    // buffer. The saved file must be the first 409600 bytes.
    const std::string spec = "ardo?pace=fast&bytes=409700";
    Process run = kv318com("sim:" + spec, {"ardo", "--save"});
    ASSERT_EQ(run.Wait(milliseconds(20000)), kExitComplete) << run.err();
    const std::vector<uint8_t> stream = nuv::sim::StreamOf(spec);
    EXPECT_EQ(dataFile("ARDO000W.LOG"),
              std::vector<uint8_t>(stream.begin(), stream.begin() + 409600));
    std::vector<std::string> lines = Lines(run.out());
    expectRisingStatistics(lines, "0000409600");
    size_t statistics = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind(kStatisticsStart, 0) == 0;
    });
    // Through a pipe the count comes at most once a second and as its last value;
    // the fast device fills the buffer in well under a second.
    EXPECT_LE(statistics, 3u) << run.out();
    // A full buffer ends with "End!" where the idle stop gives "User break!". The line just before
    // it has to be the final count.
    auto end = std::find(lines.begin(), lines.end(), "End!");
    ASSERT_NE(end, lines.end());
    EXPECT_EQ(*(end - 1), statisticsLine("0000409600"));
    EXPECT_EQ(lines.back(), savedLine("ARDO000W.LOG"));
}

TEST_F(ReceiveCommand, BreakByIdleStopOrSignalEndsWithStatusThree) {
    {
        SCOPED_TRACE("a KV146 count that never reaches zero, --idle-stop");
        // The idle stop ends this one with status 3: for a KV146 the silence came before the count
        // was done, so it is a break and not a normal end.
        Process run = kv318com("sim:kv146?pace=fast&digits=%205", {"kv146", "--idle-stop", "0.5"});
        ASSERT_EQ(run.Wait(milliseconds(20000)), kExitBreak) << run.err();
        std::vector<std::string> lines = Lines(run.out());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 3], "Test 65378 /only text, no curves/ ...");
        EXPECT_EQ(lines[lines.size() - 2], "User break!") << "without --save nothing is saved";
        // The last line of the output names the file in the data directory that holds the unsaved
        // data. An empty name would mean that none was kept.
        EXPECT_FALSE(KeptFileOf(lines.back(), scratch_.dataDir()).empty()) << "but kept";
    }
    {
        SCOPED_TRACE("a paused Ardo stream, SIGTERM");
        // The pause of 60 s is longer than the waits below, so the signal surely comes in the
        // middle of the stream and not after its end.
        Process run = kv318com("sim:ardo?pace=fast&pause-after=100&pause-ms=60000", {"ardo"});
        // The newline makes the wait last until the whole line is out.
        ASSERT_TRUE(run.WaitForOutput(statisticsLine("0000000100") + "\n", milliseconds(10000)))
            << run.out();
        run.Signal(SIGTERM);
        ASSERT_EQ(run.Wait(milliseconds(10000)), kExitBreak) << run.err();
        std::vector<std::string> lines = Lines(run.out());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "User break!");
        std::string kept = KeptFileOf(lines.back(), scratch_.dataDir());
        EXPECT_EQ(ReadFile(kept).size(), 100u) << "the stream as received, before its pause";
    }
}

// Without NUV_DEBUG the other tests see nothing on standard error.
TEST_F(ReceiveCommand, NuvDebugTracesThePortFileAndWindowCallsOnStandardError) {
    const std::string port = "sim:kv146?tests=1&trailing=20&pace=fast";
    // The process is built here and not through kv318com(), which has no way to add a variable to
    // the environment.
    std::vector<std::string> env = nuv::desktoptest::ReceiveEnvironment(scratch_, port);
    env.push_back("NUV_DEBUG=1");
    Process run(RunOptions{"kv318com", {"receive", "kv146", "--save"}, env});
    ASSERT_EQ(run.Wait(milliseconds(20000)), kExitComplete) << run.err();
    EXPECT_EQ(Lines(run.out()).back(), savedLine("MINI000W.TXT")) << "the trace changes nothing";
    // Beginnings of lines in the order they must come. Those ending in "-> " leave open a result
    // that can differ from run to run.
    const std::string expected[] = {
        "nuv: ui: CreateWindow NUV_Comm -> ",
        "nuv: comm: OpenComm COM1 = " + port + " -> 0",
        "nuv: comm: SetCommState COM1 4800,n,8,1 -> 0",
        "nuv: comm: ReadComm 0 9 -> 9",
        "nuv: ui: CreateDialog IDD_WATCH_WINDOW -> ",
        "nuv: fs: CreateTemporaryFor \"C:\\NUV\\MINI000W.LOG\" -> ",
        "nuv: fs: PublishTemporary 1 \"C:\\NUV\\MINI000W.LOG\" -> published",
        "nuv: comm: CloseComm 0",
    };
    std::vector<std::string> lines = Lines(run.err());
    auto at = lines.begin();
    for (const std::string& line : expected) {
        // Each search starts where the last one matched, so the order is checked while other trace
        // lines may stand between.
        at = std::find_if(at, lines.end(),
                          [&](const std::string& l) { return l.rfind(line, 0) == 0; });
        ASSERT_NE(at, lines.end()) << "no \"" << line << "\" in its place in:\n" << run.err();
    }
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("nuv: ", 0), 0u) << "only trace lines: " << line;
}

TEST_F(ReceiveCommand, NoPortAndBadWordsFail) {
    {
        // The words are right and the port is not: that is status 1 with an error line, not the
        // usage text.
        Process run = kv318com("sim:no-such-device", {"ardo"});
        EXPECT_EQ(run.Wait(milliseconds(10000)), kExitFailed);
        EXPECT_EQ(run.err().rfind("error: ", 0), 0u) << run.err();
    }
    // An unknown device, an option without its value, a zero idle stop and an unknown option. The
    // port is a good one, so the words alone cause the failure.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"kv147"}, {"ardo", "--idle-stop"}, {"kv146", "--idle-stop", "0"}, {"ardo", "-x"}}) {
        Process run = kv318com("sim:ardo?pace=fast", words);
        EXPECT_EQ(run.Wait(milliseconds(10000)), kExitUsage) << words[0];
        EXPECT_NE(run.err().find("usage: kv318com receive"), std::string::npos);
        EXPECT_EQ(run.out(), "");
    }
}
