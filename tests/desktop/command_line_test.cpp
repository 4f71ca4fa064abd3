// The command lines of kv318com and kv318dos as a user types them: a table of
// argument lines with the exit status and what each stream shows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kv318_process.h"

namespace {

using nuv::desktoptest::Lines;
using nuv::desktoptest::Process;
using nuv::desktoptest::RunOptions;
using nuv::desktoptest::Scratch;

// One command line and its expected result. outStart is compared as a prefix, errFirst with the
// whole first line.
struct Case {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string outStart; // what standard output begins with ("" : it stays empty)
    std::string errFirst; // standard error's first line ("" : it stays empty)
};

// Compared as the start of the output, so more help text may follow this line.
const char kReceiveUsage[] = "usage: kv318com receive TYPE [--save] [--idle-stop SECONDS]";

// Each test gets a scratch directory of its own, shared by the processes it starts one after
// another.
class CommandLine : public ::testing::Test {
  protected:
    // Uses only the program and the arguments of the case; the expectations are left to the
    // caller. port becomes the device behind COM1.
    Process run(const Case& c, const std::string& port) {
        return Process(
            RunOptions{c.program, c.args, nuv::desktoptest::ReceiveEnvironment(scratch_, port)});
    }
    Scratch scratch_;
};

// Without a line feed find returns npos and substr gives the whole text, so empty output yields
// "".
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST_F(CommandLine, HelpVersionAndUsageErrorsOfKv318com) {
    // Help and version go to standard output with status 0, usage errors to standard error with
    // status 2. Help wins over a missing TYPE and also works after one. The option --idle-stop is
    // tried with its value as the next word, joined by =, and missing.
    const std::vector<Case> cases = {
        {"kv318com", {"--help"}, 0, "usage: kv318com ", ""},
        {"kv318com", {"-h"}, 0, "usage: kv318com ", ""},
        {"kv318com", {"--version"}, 0, "kv318com 1.0\n", ""},
        {"kv318com", {"recieve", "kv318"}, 2, "", "kv318com: unknown command 'recieve'"},
        {"kv318com", {"--foo"}, 2, "", "kv318com: unknown option '--foo'"},
        {"kv318com", {"receive", "--help"}, 0, kReceiveUsage, ""},
        {"kv318com", {"receive", "ardo", "-h"}, 0, kReceiveUsage, ""},
        {"kv318com", {"receive"}, 2, "", "kv318com receive: TYPE missing (kv318, kv146 or ardo)"},
        {"kv318com",
         {"receive", "kv147"},
         2,
         "",
         "kv318com receive: unknown type 'kv147' (kv318, kv146 or ardo)"},
        {"kv318com",
         {"receive", "ardo", "--idle-stop", "abc"},
         2,
         "",
         "kv318com receive: --idle-stop wants seconds > 0, got 'abc'"},
        {"kv318com",
         {"receive", "--idle-stop=0", "ardo"},
         2,
         "",
         "kv318com receive: --idle-stop wants seconds > 0, got '0'"},
        {"kv318com",
         {"receive", "ardo", "--idle-stop"},
         2,
         "",
         "kv318com receive: --idle-stop wants seconds"},
        {"kv318com",
         {"receive", "ardo", "kv146"},
         2,
         "",
         "kv318com receive: one TYPE only, got 'ardo' and 'kv146'"},
        {"kv318com", {"receive", "ardo", "-x"}, 2, "", "kv318com receive: unknown option '-x'"},
        {"kv318com", {"ports", "all"}, 2, "", "kv318com ports: unexpected 'all'"},
        {"kv318com", {"ports", "--help"}, 0, "usage: kv318com ports", ""},
    };
    for (const Case& c : cases) {
        std::string line = ::testing::PrintToString(c.args);
        SCOPED_TRACE(line);
        Process p = run(c, "sim:ardo?pace=fast");
        // The streams are compared after the process has ended, when its output is complete.
        ASSERT_EQ(p.Wait(), c.status) << p.err();
        EXPECT_EQ(p.out().substr(0, c.outStart.size()), c.outStart) << p.out();
        // An empty prefix matches any output, so the comparison above proves nothing for these
        // cases and emptiness needs its own check.
        if (c.outStart.empty()) {
            EXPECT_EQ(p.out(), "");
        }
        EXPECT_EQ(firstLine(p.err()), c.errFirst);
        if (c.status == 2) {
            // Searched for in the whole text, because the first line is taken by the error message
            // itself.
            EXPECT_NE(p.err().find("usage: kv318com"), std::string::npos)
                << "a usage error shows the usage";
        }
    }
}

TEST_F(CommandLine, ReceiveTakesTypesInAnyCaseAndOptionsOnEitherSide) {
    // Both spellings of the option are covered, once after the type and once before it, along with
    // two ways of writing the type.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"receive", "ARDO", "--idle-stop=0.3"},
             {"receive", "--idle-stop", "0.3", "Ardo"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // The device sends 300 bytes and then falls silent, so the idle stop of 0.3 seconds is
        // what ends the program. The status and texts in the case are fillers that run() does not
        // read.
        Process p = run({"kv318com", args, 0, "", ""}, "sim:ardo?pace=fast&bytes=300");
        ASSERT_EQ(p.Wait(), 0) << "an idle stop after data is the normal end: " << p.err();
        std::vector<std::string> lines = Lines(p.out());
        // The size is asserted before the lines are indexed, so short output fails the test with
        // its text shown instead of reading past the vector.
        ASSERT_GE(lines.size(), 3u) << p.out();
        EXPECT_EQ(lines[0], "Makeing...");
        EXPECT_EQ(lines[1], "port: COM1 = sim:ardo?pace=fast&bytes=300 (simulated device, from "
                            "NUV_COM1)");
        EXPECT_EQ(lines[2], "Waiting...");
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[lines.size() - 2], "User break!")
            << "the status line says what the program did";
        EXPECT_TRUE(lines.back().starts_with("kept: ")) << "not saved, so kept: " << lines.back();
    }
}

TEST_F(CommandLine, ThePortLineSaysWhyTheSettingsPortWasNotUsed) {
    // The stream is a temporary that closes at the end of this statement, so the settings are on
    // disk before the program starts. They name COM3, which has no device here, while COM1 is
    // simulated.
    std::ofstream(scratch_.iniPath()) << "[Communication]\nCOM=3\n";
    Process p = run({"kv318com", {"receive", "ardo", "--idle-stop=0.3"}, 0, "", ""},
                    "sim:ardo?pace=fast&bytes=100");
    ASSERT_EQ(p.Wait(), 0) << p.err();
    std::vector<std::string> lines = Lines(p.out());
    ASSERT_GE(lines.size(), 2u) << p.out();
    // The line gives the port in use and where its setting came from, then the port the settings
    // asked for, the reason it failed and the advice. The advice comes from a helper because it
    // depends on the machine the test runs on.
    EXPECT_EQ(lines[1], "port: COM1 = sim:ardo?pace=fast&bytes=100 (simulated device, from "
                        "NUV_COM1); the settings name COM3, which cannot be opened: COM3 (" +
                            scratch_.root() +
                            "/no-port): does not exist (is the adapter plugged in?); " +
                            nuv::desktoptest::MissingDeviceAdviceHere("COM3"));
}

TEST_F(CommandLine, HelpAndWordsThatAreNoOptionOfKv318dos) {
    // Unlike kv318com, this program reports an unknown option on standard output, followed by the
    // usage. Typing /x literally is refused just like /5, although the usage line prints it.
    const std::string usage = "uzycie: kv318dos [ /x | PLIK ]";
    const std::vector<Case> cases = {
        {"kv318dos", {"--help"}, 0, "\nOpis programu.\n\n" + usage, ""},
        {"kv318dos", {"-h"}, 0, "\nOpis programu.\n\n" + usage, ""},
        {"kv318dos", {"/5"}, 2, "\nNieznana opcja: /5\n\n" + usage, ""},
        {"kv318dos", {"/x"}, 2, "\nNieznana opcja: /x\n\n" + usage, ""},
        {"kv318dos", {"--foo"}, 2, "\nNieznana opcja: --foo\n\n" + usage, ""},
        {"kv318dos", {"-3"}, 2, "\nNieznana opcja: -3\n\n" + usage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Process p = run(c, "sim:ardo");
        ASSERT_EQ(p.Wait(), c.status) << p.out();
        // After the banner: its line and three line feeds.
        size_t banner = p.out().find("\n\n\n");
        // The expected text begins with a line feed of its own, so four stand in a row here. The
        // search finds the first of them, and adding 3 lands on the fourth, where the expected
        // text starts.
        ASSERT_NE(banner, std::string::npos) << p.out();
        EXPECT_EQ(p.out().substr(banner + 3, c.outStart.size()), c.outStart) << p.out();
        EXPECT_EQ(p.err(), "");
    }
    // Checked after the loop, so it covers all the runs: neither help nor a refused option leaves
    // a data file.
    EXPECT_TRUE(scratch_.DataFiles().empty());
}

TEST_F(CommandLine, PortsListsEveryComWithItsSourceAndDevice) {
    // The run makes COM1 a simulated device and leaves the other ports checked here on a path that
    // does not exist, so one listing shows both kinds of entry.
    Case c{"kv318com", {"ports"}, 0, "", ""};
    Process p = run(c, "sim:kv318-text");
    ASSERT_EQ(p.Wait(), 0) << p.err();
    std::vector<std::string> lines = Lines(p.out());
    ASSERT_GE(lines.size(), 4u) << p.out();
    EXPECT_EQ(lines[0], "settings file: " + scratch_.iniPath() +
                            " (COM=1: COM1 is tried first, then COM1 to COM9)");
    EXPECT_EQ(lines[1], "COM1  sim:kv318-text  (from NUV_COM1)");
    EXPECT_EQ(lines[2], "      simulated device");
    EXPECT_EQ(lines[3], "COM2  " + scratch_.root() + "/no-port  (from NUV_COM2)");
    // Only the beginning is compared, which leaves room for an explanation after the reason.
    EXPECT_EQ(lines[4].rfind("      does not exist", 0), 0u) << lines[4];
    // The last port is searched for in the whole output, so the check does not depend on its line
    // number.
    EXPECT_NE(p.out().find("COM9  " + scratch_.root() + "/no-port  (from NUV_COM9)"),
              std::string::npos);
    EXPECT_EQ(p.err(), "");
}

} // namespace
