// WinExec: words without a shell, DOS names mapped, the working directory, and
// the desktop's default application when the program is missing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ui/process.h"
#include "records/editor_command.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace nuv::testing {
namespace {

#ifndef _WIN32 // scripts stand for the programs
// The scratch directory comes first on PATH, so the first word of a command finds a script here
// before an installed program of the same name. Tests that need a script to run switch on
// SetWinExecStartsPrograms and point SetWinExecDirectory at the same directory, where the output
// is then looked for.
class WinExecTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_FALSE(scratch.path().empty());
        dir = scratch.path();
        // The value is copied into oldPath before SetEnv, because a pointer from getenv may no
        // longer hold once the environment changes.
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        nuv::testing::SetEnv("PATH", (dir + ":" + oldPath).c_str());
        // Writes its arguments, one a line, to args.txt in its working directory.
        writeScript("recorder", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > args.txt\n");
        // Stands in for the desktop's opener, so a test never launches the real one; it notes only
        // its first argument.
        writeScript("xdg-open", "#!/bin/sh\necho \"$1\" > opened.txt\n");
    }
    // PATH belongs to the whole process; putting it back here also covers a test that leaves it at
    // /nonexistent.
    void TearDown() override {
        nuv::testing::SetEnv("PATH", oldPath.c_str());
        UiTest::TearDown();
    }
    void writeScript(const std::string& name, const std::string& body) {
        std::string path = dir + "/" + name;
        // The unnamed stream closes at the end of this statement, so the text is on disk and no
        // writer holds the file when it is started.
        std::ofstream(path) << body;
        chmod(path.c_str(), 0755);
    }
    // Waits for text that ends in a newline, since the shell creates the file empty before it
    // writes to it. After a timeout it returns whatever is there, empty for a missing file, and
    // the caller's comparison fails with that text.
    std::string readWhenThere(const std::string& name) {
        std::string path = dir + "/" + name;
        auto there = [&] {
            std::ifstream in(path);
            std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return !all.empty() && all.back() == '\n';
        };
        PumpUntil(there, 10000); // the child's end wakes the loop
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Needs at least one recorded command, as back() of an empty list is undefined.
    const std::vector<std::string>& lastWords() {
        return ui::RecordedEffects().commandWords.back();
    }

    TempDir scratch{"winexec"};
    std::string dir;
    std::string oldPath;
};

TEST_F(WinExecTest, SplitsIntoWordsWithoutAShellAndMapsDosNames) {
    // Cuts the seven characters of "c:\nuv\", so c:\nuv\MINI000W.TXT becomes /host/MINI000W.TXT.
    // The other words must not pass through it: "recorder" would come out as "/host/r".
    SetWinExecPathMapper(
        [](std::string_view dos) { return "/host/" + std::string(dos.substr(7)); });
    // WinExec answers above 31 for success and 31 or less for an error. The double space after the
    // program's name must not yield an empty word.
    EXPECT_GT(WinExec("recorder  100%s;ls |x c:\\nuv\\MINI000W.TXT", SW_SHOWMAXIMIZED), 31u);
    EXPECT_EQ(headless::commands().back(), "recorder  100%s;ls |x c:\\nuv\\MINI000W.TXT");
    EXPECT_EQ(lastWords(),
              (std::vector<std::string>{"recorder", "100%s;ls", "|x", "/host/MINI000W.TXT"}));
}

TEST_F(WinExecTest, StartsTheProgramInTheWorkingDirectory) {
    ui::SetWinExecStartsPrograms(true);
    SetWinExecDirectory(dir);
    ASSERT_GT(WinExec("recorder a;b $HOME CALIB.TXT", SW_SHOWMAXIMIZED), 31u);
    // The script writes to a relative name, so finding args.txt in dir proves the working
    // directory; $HOME arrives unexpanded and a;b in one piece.
    EXPECT_EQ(readWhenThere("args.txt"), "a;b\n$HOME\nCALIB.TXT\n");
}

TEST_F(WinExecTest, MissingProgramOpensTheFileWithTheDesktopsDefault) {
    ui::SetWinExecStartsPrograms(true);
    SetWinExecDirectory(dir);
    // Without this precondition an installed program of that name would start and the fallback
    // would go untested.
    ASSERT_FALSE(ui::ProgramInstalled("notepad-of-nowhere"));
    ASSERT_GT(WinExec("notepad-of-nowhere CALIB.TXT", SW_SHOWMAXIMIZED), 31u);
    EXPECT_EQ(lastWords(), (std::vector<std::string>{"xdg-open", "CALIB.TXT"}));
    EXPECT_EQ(readWhenThere("opened.txt"), "CALIB.TXT\n");
}

TEST_F(WinExecTest, NothingToStartAnswersFailure) {
    EXPECT_LE(WinExec("", SW_SHOWMAXIMIZED), 31u);
    EXPECT_LE(WinExec("notepad-of-nowhere", SW_SHOWMAXIMIZED), 31u); // no file to open
    // Hides the script xdg-open along with any real one.
    nuv::testing::SetEnv("PATH", "/nonexistent");
    EXPECT_LE(WinExec("notepad-of-nowhere x.txt", SW_SHOWMAXIMIZED), 31u); // no xdg-open either
    // Failed starts are recorded too, the empty command included.
    EXPECT_EQ(headless::commands().size(), 3u);
}

TEST_F(WinExecTest, AFileNameWithSpacesIsOneWord) {
    ui::SetWinExecStartsPrograms(true);
    SetWinExecDirectory(dir);
    std::string command = FormEditorCommand("recorder -x %s", "/tmp/My Logs/ardo000w.log");
    // The quotes added around the name are what keep it one word when WinExec splits the line;
    // they are gone from the words below.
    EXPECT_EQ(command, "recorder -x \"/tmp/My Logs/ardo000w.log\"");
    ASSERT_GT(WinExec(command.c_str(), SW_SHOWMAXIMIZED), 31u);
    EXPECT_EQ(lastWords(),
              (std::vector<std::string>{"recorder", "-x", "/tmp/My Logs/ardo000w.log"}));
    EXPECT_EQ(readWhenThere("args.txt"), "-x\n/tmp/My Logs/ardo000w.log\n");
    EXPECT_EQ(FormEditorCommand("recorder %s", "C:\\NUV\\MINI000W.TXT"),
              "recorder C:\\NUV\\MINI000W.TXT")
        << "a name without spaces as it is";
}

TEST_F(WinExecTest, AnEditorThatCannotStartIsNamedInAnErrorBoxWithTheFilesHostPath) {
    // The operator looks for the file where it lies, not under C:\NUV\; a name the
    // code page cannot hold stays UTF-8, one with a space is quoted as it was started.
    struct Case {
        std::string dataDir;  // NUV_DATA_DIR, below the scratch directory
        std::string fileName; // the program's own name
        std::string shown;    // the box's command, in code page 1250
    };
    const Case cases[] = {
        {"/nuv", "C:\\NUV\\MINI000W.TXT", "notepad " + dir + "/nuv/MINI000W.TXT"},
        {"/Moje dane", "c:\\nuv\\ardo001w.log", "notepad \"" + dir + "/Moje dane/ardo001w.log\""},
        {"/dane-\xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         "C:\\NUV\\MINI002W.BIN",
         "notepad " + dir +
             "/dane-\xB3\xF3"
             "d\x9F/MINI002W.BIN"},
        {"/nuv", "CALIB.TXT", "notepad CALIB.TXT"}, // beside the settings, in the working directory
    };
    const char* dataDir = std::getenv("NUV_DATA_DIR");
    const std::string oldDataDir = dataDir != nullptr ? dataDir : "";
    // Neither notepad nor xdg-open can be found now, so each StartEditor below ends in the error
    // box.
    nuv::testing::SetEnv("PATH", "/nonexistent");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        nuv::testing::SetEnv("NUV_DATA_DIR", (dir + c.dataDir).c_str());
        // Drops the box of the case before, so the count of one holds for each case.
        ui::ForgetRecordedEffects();
        StartEditor("notepad %s", c.fileName);
        ASSERT_EQ(headless::messageBoxes().size(), 1u);
        EXPECT_EQ(headless::messageBoxes()[0].text,
                  "Nie mo\xBFna uruchomi\xE6 edytora: " + c.shown);
        EXPECT_EQ(headless::messageBoxes()[0].type & MB_ICONSTOP, MB_ICONSTOP);
        EXPECT_EQ(headless::commands().back(), "notepad " + c.fileName)
            << "the command started keeps the program's name";
    }
    nuv::testing::SetEnv("NUV_DATA_DIR", oldDataDir.c_str());
    nuv::testing::SetEnv("PATH", (dir + ":" + oldPath).c_str());
    ui::ForgetRecordedEffects();
    StartEditor("recorder %s", "x.txt");
    EXPECT_TRUE(headless::messageBoxes().empty()) << "an editor that starts says nothing";
}

#else // Windows: CreateProcess, the program found along the system's search path

class WinExecTest : public UiTest {
  protected:
    TempDir scratch{"winexec"};
};

// mkdir is built into cmd, so the test needs no second program, and its relative name shows which
// directory cmd ran in.
TEST_F(WinExecTest, StartsTheProgramInTheWorkingDirectoryAndFindsItsExe) {
    ui::SetWinExecStartsPrograms(true);
    SetWinExecDirectory(scratch.path());
    EXPECT_TRUE(ui::ProgramInstalled("cmd")) << "found with .exe added";
    EXPECT_FALSE(ui::ProgramInstalled("notepad-of-nowhere"));
    EXPECT_GT(WinExec("cmd /c mkdir made", SW_SHOWMAXIMIZED), 31u);
    EXPECT_EQ(ui::RecordedEffects().commandWords.back(),
              (std::vector<std::string>{"cmd", "/c", "mkdir", "made"}));
    bool made = PumpUntil([&] { return std::filesystem::is_directory(scratch / "made"); }, 10000);
    EXPECT_TRUE(made) << "cmd ran in " << scratch.path();
}
#endif
} // namespace
} // namespace nuv::testing
