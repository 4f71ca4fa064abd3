// `kv318com station` as a service runs it: the built program on a port that is a
// link to a pty the test feeds, taking transmission after transmission, the pty
// closed and a new one linked under the same name, signals between and during
// transmissions, a device missing at the start and one that another program holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "devices/sim_stream.h"
#include "platform/fs/sha256.h"
#include "tests/desktop/kv318_process.h"
#include "tests/support/journal_wait.h"

using namespace nuv::desktoptest;

namespace {

constexpr int kStopped = 0;

std::string streamOf(const std::string& spec) {
    std::vector<uint8_t> bytes = nuv::sim::streamOf(spec);
    return std::string(bytes.begin(), bytes.end());
}

// Splits one RFC 4180 line (no line breaks inside its cells) into its cells.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else if (c != '\r') {
            out.back() += c;
        }
    }
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

class Station : public ::testing::Test {
  protected:
    Station()
        : byId_(scratch_.root() + "/serial/by-id"), link_(byId_ + "/usb-analyser"),
          stateDir_(scratch_.root() + "/state") {
        mkdir(stateDir_.c_str(), 0700);
    }

    // A new pty behind the port's name, as udev links a plugged USB adapter (and
    // makes the folders the last adapter's leaving took away).
    void plugIn() {
        mkdir((scratch_.root() + "/serial").c_str(), 0700);
        mkdir(byId_.c_str(), 0700);
        pty_ = std::make_unique<LinePty>();
        std::string fresh = link_ + ".new";
        unlink(fresh.c_str());
        ASSERT_EQ(symlink(pty_->slavePath().c_str(), fresh.c_str()), 0);
        ASSERT_EQ(rename(fresh.c_str(), link_.c_str()), 0);
    }
    // The last adapter pulled out: the pty closed, its name and folders gone.
    void pullOut() {
        pty_->HangUp();
        unlink(link_.c_str());
        rmdir(byId_.c_str());
        rmdir((scratch_.root() + "/serial").c_str());
    }

    std::unique_ptr<Process> start(const std::vector<std::string>& words) {
        std::vector<std::string> args = {"station"};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<std::string> env = ReceiveEnvironment(scratch_, link_);
        env.push_back("NUV_STATE_DIR=" + stateDir_);
        return std::make_unique<Process>(RunOptions{"kv318com", args, env});
    }

    std::string saved(const std::string& name) const {
        return "saved: " + scratch_.dataDir() + "/" + name;
    }

    // The catalogue's rows after its header.
    std::vector<std::vector<std::string>> rows() const {
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> lines = Lines(scratch_.DataFile("transmissions.csv"));
        EXPECT_FALSE(lines.empty());
        for (size_t i = 1; i < lines.size(); ++i)
            out.push_back(cells(lines[i]));
        return out;
    }

    // Each row's files are on the disk with the hashes it gives.
    void expectHashesMatch() const {
        for (const std::vector<std::string>& row : rows()) {
            ASSERT_EQ(row.size(), 13u);
            std::vector<std::string> files = words(row[10]);
            std::vector<std::string> hashes = words(row[11]);
            ASSERT_EQ(files.size(), hashes.size()) << row[10];
            for (size_t i = 0; i < files.size(); ++i)
                EXPECT_EQ(nuv::Sha256OfFile(scratch_.dataDir() + "/" + files[i]), hashes[i])
                    << files[i];
        }
    }

    Scratch scratch_;
    std::string byId_;
    std::string link_;
    std::string stateDir_;
    std::unique_ptr<LinePty> pty_;
};

TEST_F(Station, TakesTransmissionsOneAfterAnotherThroughAnUnplugAndStopsOnSigterm) {
    const std::string text = streamOf("kv318-text?tests=2");
    plugIn();
    std::unique_ptr<Process> station = start({"kv318"});
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    for (int n = 0; n < 5; ++n) {
        if (n == 3) {
            pullOut();
            ASSERT_TRUE(station->WaitForOutput("device gone: ")) << station->out();
            plugIn();
            ASSERT_TRUE(station->WaitForOutput("device back: ")) << station->out();
        }
        ASSERT_TRUE(pty_->Send(text));
        std::string name = "MINI00" + std::to_string(n) + "W.";
        ASSERT_TRUE(station->WaitForOutput(saved(name + "TXT")))
            << station->out() << station->err();
        EXPECT_EQ(scratch_.DataFile(name + "LOG"), text);
    }
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();
    EXPECT_EQ(station->err(), "");

    std::vector<std::vector<std::string>> table = rows();
    ASSERT_EQ(table.size(), 5u);
    for (const std::vector<std::string>& row : table) {
        ASSERT_EQ(row.size(), 13u);
        EXPECT_EQ(row[2], "kv318com station");
        EXPECT_EQ(row[3], "KV318 text");
        EXPECT_EQ(row[4], "COM1");
        EXPECT_EQ(row[6], std::to_string(text.size()));
        EXPECT_EQ(row[7], "2");
        EXPECT_EQ(row[8], "2");
        EXPECT_EQ(row[9], "complete");
    }
    expectHashesMatch();

    // The diary: each line its local time with the offset, then the event.
    const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d ([a-z -]+)(: .*)?$)");
    std::vector<std::string> events;
    for (const std::string& line : Lines(station->out())) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, stamp)) << line;
        events.push_back(match[1]);
    }
    std::vector<std::string> one = {"begun", "ended", "saved", "saved", "waiting"};
    std::vector<std::string> expected = {"station", "waiting"};
    for (int n = 0; n < 5; ++n) {
        if (n == 3)
            expected.insert(expected.end(), {"device gone", "device back", "waiting"});
        expected.insert(expected.end(), one.begin(), one.end());
    }
    expected.push_back("stopped");
    EXPECT_EQ(events, expected) << station->out();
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
        EXPECT_EQ(scratch_.DataFiles(), std::vector<std::string>{}) << "no row, no file";
    }
}

TEST_F(Station, ASignalDuringATransmissionEndsItAsBreakWithItsDataSaved) {
    // After "Break" a KV318 binary reception keeps what came in its binary file.
    const std::string binary = streamOf("kv318-binary?tests=3");
    const std::string half = binary.substr(0, binary.size() / 2);
    plugIn();
    std::unique_ptr<Process> station = start({"kv318"});
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    ASSERT_TRUE(pty_->Send(half));
    ASSERT_TRUE(nuv::testsupport::WaitForJournalBytes(stateDir_, half, kPatience));
    ASSERT_TRUE(station->WaitForOutput(" begun: KV318 binary\n")) << station->out();
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();

    EXPECT_EQ(scratch_.DataFile("MINI000W.BIN"), half);
    EXPECT_NE(
        station->out().find("ended: break, KV318 binary, " + std::to_string(half.size()) + " B"),
        std::string::npos)
        << station->out();
    EXPECT_NE(station->out().find(saved("MINI000W.BIN")), std::string::npos);
    EXPECT_NE(station->out().find(" stopped\n"), std::string::npos);
    std::vector<std::vector<std::string>> table = rows();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0][9], "break");
    expectHashesMatch();
}

TEST_F(Station, ADeviceMissingAtTheStartIsWaitedFor) {
    std::unique_ptr<Process> station = start({"kv146"});
    ASSERT_TRUE(station->WaitForOutput("device gone: ")) << station->out() << station->err();
    plugIn();
    ASSERT_TRUE(station->WaitForOutput("device back: ")) << station->out();
    const std::string spec = "kv146?tests=1";
    ASSERT_TRUE(pty_->Send(streamOf(spec)));
    ASSERT_TRUE(station->WaitForOutput(saved("MINI000W.TXT"))) << station->out();
    station->Signal(SIGINT);
    ASSERT_EQ(station->Wait(), kStopped) << station->err();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(Station, APortAnotherStationHoldsIsTriedEachSecondAndSaidOnce) {
    plugIn();
    std::unique_ptr<Process> first = start({"kv146"});
    ASSERT_TRUE(first->WaitForOutput("waiting: ")) << first->out() << first->err();
    std::unique_ptr<Process> second = start({"kv146"});
    ASSERT_TRUE(second->WaitForOutput("device busy: ")) << second->out() << second->err();
    first->Signal(SIGTERM);
    ASSERT_EQ(first->Wait(), kStopped);
    ASSERT_TRUE(second->WaitForOutput("device back: ")) << second->out();
    ASSERT_TRUE(pty_->Send(streamOf("kv146?tests=1")));
    ASSERT_TRUE(second->WaitForOutput(saved("MINI000W.TXT"))) << second->out();
    second->Signal(SIGTERM);
    ASSERT_EQ(second->Wait(), kStopped);
    std::string out = second->out();
    EXPECT_EQ(out.find("device busy: "), out.rfind("device busy: ")) << "said once: " << out;
}

TEST_F(Station, ArdoTransmissionsEndByTheIdleStop) {
    const std::string ardo = streamOf("ardo?bytes=600");
    plugIn();
    std::unique_ptr<Process> station = start({"ardo", "--idle-stop", "0.3"});
    ASSERT_TRUE(station->WaitForOutput("waiting: ")) << station->out() << station->err();
    for (const char* name : {"ARDO000W.LOG", "ARDO001W.LOG"}) {
        ASSERT_TRUE(pty_->Send(ardo));
        ASSERT_TRUE(station->WaitForOutput(saved(name))) << station->out() << station->err();
        EXPECT_EQ(scratch_.DataFile(name), ardo);
    }
    station->Signal(SIGTERM);
    ASSERT_EQ(station->Wait(), kStopped);
    std::vector<std::vector<std::string>> table = rows();
    ASSERT_EQ(table.size(), 2u);
    for (const std::vector<std::string>& row : table) {
        EXPECT_EQ(row[3], "Ardo");
        EXPECT_EQ(row[6], "600");
        EXPECT_EQ(row[9], "complete");
    }
    expectHashesMatch();
}

TEST_F(Station, WrongWordsAreAUsageError) {
    for (const std::vector<std::string>& words : {std::vector<std::string>{},
                                                  {"kv999"},
                                                  {"kv318", "ardo"},
                                                  {"ardo", "--idle-stop", "0"},
                                                  {"kv146", "--on-saved"},
                                                  {"kv146", "--bogus"}}) {
        std::unique_ptr<Process> station = start(words);
        EXPECT_EQ(station->Wait(), 2) << station->out();
        EXPECT_NE(station->err().find("usage: kv318com station"), std::string::npos);
    }
}

} // namespace
