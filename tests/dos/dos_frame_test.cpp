// The frame of a kv318dos run: banner, Windows warning, command line, usage text.
#include <gtest/gtest.h>

#include <string>

#include "tests/dos/dos_process.h"

namespace nuv::dostest {
namespace {

// The whole block is expected between the banner and the usage text. Its three closing newlines
// and the one that opens the usage text leave three blank lines between them.
const std::string kWarning = "UWAGA: Sesja DOS'a w srodowisku Windows!!!\n"
                             "------------------------------------------\n"
                             "Moga nastapic przeklamania w transmisji.\n"
                             "Prosze uruchomic program bezposrednio z Windows.\n\n\n";

// The leading newline and the "Opis programu." line are kept apart from the rest, because the test
// for unknown options cuts that line off and expects its own message there.
std::string UsageText(const std::string& programName) {
    return "\nOpis programu.\n\nuzycie: " + programName +
           " [ /x | PLIK ]\n\n"
           "       /x - transmisja danych przez COM numer x,  ( /1 - COM1, ... /4 - COM4 )\n"
           "       do komunikacji standardowo ustawiony jest COM2\n"
           "       PLIK - przetworzenie z \"PLIK.LOG\" do \"PLIK.TXT\"\n"
           "\n"
           "UWAGI : Uruchomienie programu ze srodowiska Windows\n"
           "        moze spwodowac bledy w transmisji!\n";
}

class DosFrameTest : public ::testing::Test {
  protected:
    // Runs on pipes with standard input closed at once, and overwrites output, so each check has
    // to follow its own call. The directory entries are appended after those of the caller.
    int Run(std::vector<std::string> args, std::vector<std::string> env = {},
            std::string argv0 = "") {
        env.push_back("NUV_DATA_DIR=" + data.path());
        env.push_back("HOME=" + data.path());
        ProcessOptions options{std::move(args), std::move(env), std::move(argv0), false, -1, ""};
        return RunToEnd(options, output);
    }
    DataDir data;
    std::string output;
};

TEST_F(DosFrameTest, HelpOptionsShowTheUsageTextAndEndWithCodeOne) {
    for (const char* option : {"/?", "/h", "/H"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Run({option}), 1);
        EXPECT_EQ(output, BannerText() + UsageText("kv318dos"));
    }
}

TEST_F(DosFrameTest, UsageNamesTheProgramWithoutItsUpperCaseExtension) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Directories and a drive prefix are dropped, then one upper-case ".EXE" at the end. So
    // "PROG.EXE.EXE" loses a single extension and gives "PROG.EXE", while "PROG.exe" keeps its
    // lower-case one.
    const Case cases[] = {
        {"C:\\TOOLS\\PROG.EXE", "PROG"},
        {"C:\\NUV\\PROG.EXE", "PROG"},
        {"A:PROG.exe", "PROG.exe"},
        {"PROG.EXE.EXE", "PROG.EXE"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Run({"/h"}, {}, c.path), 1);
        EXPECT_EQ(output, BannerText() + UsageText(c.name));
    }
}

TEST_F(DosFrameTest, WarnsOnlyWhenAnEnvironmentEntryHoldsLowerCaseWindir) {
    struct Case {
        const char* entry;
        bool warns;
    };
    // The match is on the text "windir=" anywhere in an entry, even inside a value or at the end
    // of a longer name. Upper case does not match, and neither does "windir" without the equals
    // sign.
    const Case cases[] = {
        {"windir=C:\\WINDOWS", true},
        {"WINDIR=C:\\WINDOWS", false},
        {"MYwindir=x", true},
        {"NOTE=see windir=here", true},
        {"windir", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(Run({"/?"}, {c.entry}), 1);
        EXPECT_EQ(output, BannerText() + (c.warns ? kWarning : "") + UsageText("kv318dos"));
    }
}

TEST_F(DosFrameTest, ClearsTheScreenOnlyOnATerminal) {
    EXPECT_EQ(Run({"/?"}), 1);
    EXPECT_EQ(output.find('\x1b'), std::string::npos);

    // Built by hand because Run always asks for pipes. On a terminal the cursor-home and
    // erase-screen sequences must come before the banner.
    ProcessOptions options{{"/?"}, {"NUV_DATA_DIR=" + data.path()}, "", true, -1, ""};
    DosProcess process(options);
    EXPECT_EQ(process.Wait(), 1);
    EXPECT_EQ(process.output(), "\x1b[H\x1b[2J" + BannerText() + UsageText("kv318dos"));
}

TEST_F(DosFrameTest, WordsThatLookLikeOptionsShowTheUsageAndEndWithCodeTwo) {
    for (const char* argument : {"/5", "/x", "/0", "/hh", "--foo", "-x"}) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(Run({argument}), 2);
        // Index 0 is a newline, so the search starts at 1 and finds the one at index 15, after
        // "Opis programu.". What follows it must appear unchanged behind the message that names
        // the option.
        std::string usage = UsageText("kv318dos");
        EXPECT_EQ(output, BannerText() + "\nNieznana opcja: " + argument +
                              usage.substr(usage.find('\n', 1)));
    }
    // The six runs share one directory, so this single check covers them together.
    EXPECT_TRUE(data.Entries().empty());
}

TEST_F(DosFrameTest, LongHelpOptionsShowTheUsageAndEndWithCodeZero) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Run({option}), 0);
        EXPECT_EQ(output, BannerText() + UsageText("kv318dos"));
    }
}

TEST_F(DosFrameTest, OnlyTheFirstArgumentCountsForThePort) {
    struct Case {
        std::vector<std::string> args;
        const char* port;
    };
    // No argument gives COM2. In {"/4", "/1"} the second word would choose COM1 if it counted, yet
    // the prompt must name COM4.
    const Case cases[] = {
        {{}, "COM2"},          {{"/1"}, "COM1"},       {{"/2"}, "COM2"},
        {{"/3", "X"}, "COM3"}, {{"/4", "/1"}, "COM4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ProcessOptions options{c.args, {"NUV_DATA_DIR=" + data.path()}, "", false, -1, ""};
        DosProcess process(options);
        // Refusing at the prompt ends the run before the waiting text, so no device has to stand
        // behind the four ports.
        process.SendInput("n");
        EXPECT_EQ(process.Wait(), 3) << "abandoned by the user";
        EXPECT_EQ(process.output(), BannerText() + "Uruchomic komunikacje przez " + c.port +
                                        " (t/n) ? " +
                                        Closing("Program przerwany przez uzytkownika"));
    }
}

} // namespace
} // namespace nuv::dostest
