// Conversion of a named log C:\NUV\PLIK.LOG into C:\NUV\PLIK.TXT.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/dos/dos_process.h"
#ifndef _WIN32
#include "tests/support/helper_process.h"
#endif

namespace nuv::dostest {
namespace {

using namespace std::string_literals;

// Runs the built program with a log's name as its one argument and checks the exit code, the exact
// output and the bytes of the text it writes. A test puts its logs into the fresh data directory,
// calls Convert, then compares what the run printed with the lines that Start, StartOutside and
// Done put together. Convert replaces the shared output on each run, so a test has to check one
// run before it starts the next. The runs use pipes, so the expected output begins with the banner
// alone.
class DosConvertTest : public ::testing::Test {
  protected:
    // The braces fill ProcessOptions by position: arguments, environment, argv0, terminal, size
    // limit, program. A field added in the middle of that struct would shift these values.
    // RunToEnd closes the input at once and gives the exit code, or -1 for a timeout or a signal.
    int Convert(const std::string& name, long fileSizeLimit = -1) {
        ProcessOptions options{{name},
                               {"NUV_DATA_DIR=" + data.path(), "HOME=" + data.path()},
                               "",
                               false,
                               fileSizeLimit,
                               ""};
        return RunToEnd(options, output);
    }
    // The conversion's line without a host path: a name outside the data directory.
    static std::string StartOutside(const std::string& name) {
        return BannerText() + "\nPrzetwarzanie ze zbioru C:\\NUV\\" + name + ".LOG do C:\\NUV\\" +
               name + ".TXT ...";
    }
    // The conversion's line and, on a line of its own, where the text goes
    // (textEntry: the name an existing text has in the directory).
    std::string Start(const std::string& name, const std::string& textEntry = "") const {
        // The / joins directory and name before + appends the path, as it binds tighter.
        // Start("EXAM", "exam.TxT") still says EXAM.TXT in the DOS name and differs only in the
        // host path.
        return StartOutside(name) + "\n" + data / (textEntry.empty() ? name + ".TXT" : textEntry);
    }
    std::string Done(const std::string& name) const {
        return Start(name) + Closing("Zbior w calosci przetworzony.");
    }
    DataDir data;
    std::string output;
};

// Every byte but the escape, against the table as the printer text needs it.
TEST_F(DosConvertTest, TranslatesEachByteByTheDosTable) {
    std::string log;
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        // An escape would take the next byte, 0x1C, with it and break the one-to-one match between
        // log and expected; the next test covers it.
        if (b == 0x1B) {
            continue;
        }
        char c = static_cast<char>(b);
        log += c;
        // The switch looks at the int b, not at c: where char is signed, 0xB4 in a char is
        // negative and would match no label.
        switch (b) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x08:
        case 0x18:
        case 0x19:
        case 0xB4:
        case 0xBF:
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC4:
        case 0xC5:
        case 0xD9:
        case 0xDA:
            expected += ' ';
            break;
        case 0xB3:
            expected += '\t';
            break;
        case 0x91:
            expected += 'e';
            break;
        // The other codes pass unchanged, 0x1A, CR and LF among them, so none of them ends the
        // text or is rewritten.
        default:
            expected += c;
        }
    }
    WriteFileBytes(data / "ALL.LOG", log);
    EXPECT_EQ(Convert("ALL"), 0);
    EXPECT_EQ(output, Done("ALL"));
    EXPECT_EQ(ReadFileBytes(data / "ALL.TXT"), expected);
}

TEST_F(DosConvertTest, AnEscapeAndTheByteAfterItBecomeTwoSpaces) {
    struct Case {
        std::string log;
        std::string text;
    };
    // Pairs are taken from the left: three escapes and an x are two pairs, so four spaces. A byte
    // that follows an escape loses its own meaning, so \xb3 there gives a space and not a tab. The
    // split literal keeps the A out of the hex escape before it, and the s suffix keeps the bytes
    // after the zero.
    const Case cases[] = {
        {"a\x1b\rb", "a  b"},
        {"\x1b\x1b\x1b"
         "x",
         "    "},
        {"\x1b\xb3|\x1b\x19", "  |  "},
        {"\r\n\n\t\f", "\r\n\n\t\f"},
        {"\xb3"
         "A\xc4\x91\x19",
         "\tA e "},
        {"x\x00y"s, "x y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.log));
        WriteFileBytes(data / "E.LOG", c.log);
        EXPECT_EQ(Convert("E"), 0);
        EXPECT_EQ(output, Done("E"));
        EXPECT_EQ(ReadFileBytes(data / "E.TXT"), c.text);
    }
}

// Escape pairs that straddle the 64 KiB reads and writes of the streams.
TEST_F(DosConvertTest, EscapePairsAcrossBufferEdgesConvertLikeAnyOther) {
    const size_t kEdge = 64 * 1024;
    std::string log(3 * kEdge + 100, 'a');
    for (size_t i = 0; i < log.size(); i += 7) {
        log[i] = '\xc4';
    }
    // With an edge at 65536, the first escape is byte 65535 and its partner opens the next block.
    // The escapes at 131070 and 131071 form one pair that ends at the edge, so byte 131072 stays
    // an 'a'. The last one opens the fourth block.
    for (size_t at : {kEdge - 1, 2 * kEdge - 2, 2 * kEdge - 1, 3 * kEdge}) {
        log[at] = '\x1b';
    }
    log[3 * kEdge + 1] = '\r';
    std::string expected = log;
    // Decisions read log, which stays unchanged, while expected is rewritten. The extra ++i skips
    // the partner, so the escape at 131071 does not start a pair. i + 1 stays in range because 99
    // bytes follow the last escape.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (log[i] == '\x1b') {
            expected[i] = expected[i + 1] = ' ';
            ++i;
        } else if (log[i] == '\xc4') {
            expected[i] = ' ';
        }
    }
    WriteFileBytes(data / "EDGE.LOG", log);
    EXPECT_EQ(Convert("EDGE"), 0);
    EXPECT_EQ(output, Done("EDGE"));
    EXPECT_TRUE(ReadFileBytes(data / "EDGE.TXT") == expected);
}

TEST_F(DosConvertTest, AnEmptyLogGivesAnEmptyText) {
    WriteFileBytes(data / "EMPTY.LOG", "");
    EXPECT_EQ(Convert("EMPTY"), 0);
    EXPECT_EQ(output, Done("EMPTY"));
    EXPECT_TRUE(Exists(data / "EMPTY.TXT"));
    EXPECT_EQ(ReadFileBytes(data / "EMPTY.TXT"), "");
}

TEST_F(DosConvertTest, AnEscapeAsTheLastByteIsAReadError) {
    WriteFileBytes(data / "T.LOG", "ab\xc4\x1b");
    EXPECT_EQ(Convert("T"), 1);
    EXPECT_EQ(output, Start("T") + Closing("Blad odczytu ze zbioru: ", "C:\\NUV\\T.LOG"));
    EXPECT_EQ(data.Entries(), std::vector<std::string>{"T.LOG"}) << "no partial text is left";
}

TEST_F(DosConvertTest, LogsThatCannotBeReadLeaveNoText) {
    EXPECT_EQ(Convert("X"), 1);
    EXPECT_EQ(output, Start("X") + Closing("Brak zbioru: ", "C:\\NUV\\X.LOG"));

    std::filesystem::create_directory(data / "DIR.LOG");
    EXPECT_EQ(Convert("DIR"), 1);
    EXPECT_EQ(output, Start("DIR") + Closing("Brak zbioru: ", "C:\\NUV\\DIR.LOG"));

    // A FIFO is no log: it is not opened waiting for a writer.
    ASSERT_EQ(mkfifo((data / "FIFO.LOG").c_str(), 0600), 0);
    // Opening a FIFO to read blocks until a writer comes; the run would then end in the timeout of
    // Wait, as -1 and not 1.
    EXPECT_EQ(Convert("FIFO"), 1);
    EXPECT_EQ(output, Start("FIFO") + Closing("Brak zbioru: ", "C:\\NUV\\FIFO.LOG"));

    EXPECT_EQ(data.Entries(), (std::vector<std::string>{"DIR.LOG", "FIFO.LOG"}));
}

TEST_F(DosConvertTest, AnUnreadableLogIsNoLog) {
    // Root reads whatever the permissions say: the user nobody tries it.
    if (testsupport::RunInHelperProcess(testsupport::Helper::Unprivileged))
        return;
    WriteFileBytes(data / "U.LOG", "secret");
    chmod((data / "U.LOG").c_str(), 0);
    ASSERT_NE(access((data / "U.LOG").c_str(), R_OK), 0) << "permissions stop this user reading";
    EXPECT_EQ(Convert("U"), 1);
    EXPECT_EQ(output, Start("U") + Closing("Brak zbioru: ", "C:\\NUV\\U.LOG"));
    EXPECT_FALSE(Exists(data / "U.TXT"));
}

TEST_F(DosConvertTest, ATextThatCannotBeCreatedIsReported) {
    WriteFileBytes(data / "X.LOG", "abc");
    std::filesystem::create_directory(data / "X.TXT");
    EXPECT_EQ(Convert("X"), 1);
    EXPECT_EQ(output, Start("X") + Closing("Brak zbioru: ", "C:\\NUV\\X.TXT"));
}

TEST_F(DosConvertTest, AFullDiskWhileWritingTheTextIsAWriteError) {
    std::string log(300000, 'a');
    WriteFileBytes(data / "BIG.LOG", log);
    // The limit holds for the child only, so the test can write the 300000-byte log first.
    // DosProcess has the child ignore SIGXFSZ, which makes the write past 100000 bytes fail with
    // "File too large" instead of killing the program.
    EXPECT_EQ(Convert("BIG", 100000), 1);
    EXPECT_EQ(output,
              Start("BIG") + Closing("Blad zapisu do zbioru: ",
                                     "C:\\NUV\\BIG.TXT\n" + data / "BIG.TXT" + ": File too large"));
    EXPECT_EQ(data.Entries(), std::vector<std::string>{"BIG.LOG"}) << "no partial text is left";
}

TEST_F(DosConvertTest, AnExistingTextOfAnyCaseIsReplaced) {
    WriteFileBytes(data / "Exam.log", "new\xb3");
    // The old text is longer than the new one, so leftover bytes would show if the file were
    // overwritten without being cut.
    WriteFileBytes(data / "exam.TxT", "old contents, longer than the new");
    EXPECT_EQ(Convert("EXAM"), 0);
    EXPECT_EQ(output, Start("EXAM", "exam.TxT") + Closing("Zbior w calosci przetworzony."))
        << "the host path names the text as the directory has it";
    EXPECT_EQ(data.Entries(), (std::vector<std::string>{"Exam.log", "exam.TxT"}));
    EXPECT_EQ(ReadFileBytes(data / "exam.TxT"), "new\t");
}

TEST_F(DosConvertTest, NamesAreUsedAsTyped) {
    // The bytes \xb3 and \xc4 would be translated inside a log; in a name they have to come
    // through as they are.
    for (const std::string& name : {"a b"s, "\xb3\xc4\xe9"s, "MiXeD"s}) {
        SCOPED_TRACE(::testing::PrintToString(name));
        WriteFileBytes(data / (name + ".LOG"), "x\xc4y");
        EXPECT_EQ(Convert(name), 0);
        EXPECT_EQ(output, Done(name));
        EXPECT_EQ(ReadFileBytes(data / (name + ".TXT")), "x y");
    }
}

TEST_F(DosConvertTest, NamesOutsideTheDataDirectoryFindNoLog) {
    DataDir outside;
    WriteFileBytes(outside / "OUT.LOG", "abc");
    std::string climbing =
        "..\\" + std::filesystem::path(outside.path()).filename().string() + "\\OUT";
    for (const std::string& name : {""s, climbing, "..\\..\\etc\\passwd"s}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Convert(name), 1);
        EXPECT_EQ(output, (name.empty() ? Start(name) : StartOutside(name)) +
                              Closing("Brak zbioru: ", "C:\\NUV\\" + name + ".LOG"));
    }
    EXPECT_FALSE(Exists(outside / "OUT.TXT"));
    EXPECT_TRUE(data.Entries().empty());
}

// A relative name's directory part is inside the data directory with '/' as
// with '\'; X.LOG is the log X.LOG.LOG when that is there, else X.LOG.
TEST_F(DosConvertTest, RelativeNamesAreInsideTheDataDirectoryAndXLogIsXLogLogWhenThere) {
    std::filesystem::create_directory(data / "sub");
    struct Case {
        std::string argument;
        std::string log;  // the file the test writes
        std::string text; // the file the conversion must write
    };
    const Case cases[] = {
        {"sub/y", data / "sub/y.LOG", data / "sub/y.TXT"},
        {"sub\\z", data / "sub/z.LOG", data / "sub/z.TXT"},
        {"sub/w.log", data / "sub/w.LOG", data / "sub/w.TXT"},
        {"X.LOG", data / "X.LOG.LOG", data / "X.LOG.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        WriteFileBytes(c.log, "x\xc4y");
        EXPECT_EQ(Convert(c.argument), 0) << output;
        EXPECT_EQ(ReadFileBytes(c.text), "x y");
    }
    EXPECT_FALSE(Exists(data / "X.TXT")) << "X.LOG was not the log named";

    std::filesystem::create_directory(data / "sub/sub");
    WriteFileBytes(data / "sub/sub/v.LOG", "v");
    WriteFileBytes(data / "v.LOG", "wrong");
    EXPECT_EQ(Convert("sub/sub/v"), 0) << "not sub/v.LOG from the current directory";
    EXPECT_EQ(ReadFileBytes(data / "sub/sub/v.TXT"), "v");
    EXPECT_EQ(Convert("../v"), 1) << "a name does not climb out of the data directory";
    EXPECT_EQ(output, StartOutside("..\\v") + Closing("Brak zbioru: ", "C:\\NUV\\..\\v.LOG"));
}

TEST_F(DosConvertTest, AHostPathOrANameWithItsLogExtensionNamesTheLog) {
    DataDir outside;
    std::string dir = outside / "My Logs";
    std::filesystem::create_directory(dir);
    struct Case {
        std::string argument;
        std::string log;  // the file the test writes
        std::string text; // the file the conversion must write
    };
    // The text's extension follows the case of the log's for a host path: .log gives .txt, .LOG
    // gives .TXT. Without an extension, or for a name in the data directory, these cases use .LOG
    // and .TXT.
    const Case cases[] = {
        {dir + "/badanie.log", dir + "/badanie.log", dir + "/badanie.txt"},
        {dir + "/BADANIE2.LOG", dir + "/BADANIE2.LOG", dir + "/BADANIE2.TXT"},
        {dir + "/trzecie", dir + "/trzecie.LOG", dir + "/trzecie.TXT"},
        {"PLIK.log", data / "PLIK.LOG", data / "PLIK.TXT"},
        {"Inny.LoG", data / "Inny.LOG", data / "Inny.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        WriteFileBytes(c.log, "x\xc4y");
        EXPECT_EQ(Convert(c.argument), 0);
        EXPECT_NE(output.find("Zbior w calosci przetworzony."), std::string::npos) << output;
        EXPECT_EQ(ReadFileBytes(c.text), "x y");
    }
}

TEST_F(DosConvertTest, ANameOfMoreThan88CharactersTouchesNoFile) {
    // 88 is the longest name that fits 99 characters: 7 for C:\NUV\, 88 for the name and 4 for
    // .LOG.
    std::string fits(88, 'n');
    WriteFileBytes(data / (fits + ".LOG"), "ok");
    EXPECT_EQ(Convert(fits), 0);
    EXPECT_EQ(output, Done(fits));
    EXPECT_EQ(ReadFileBytes(data / (fits + ".TXT")), "ok");

    std::string tooLong(89, 'n');
    WriteFileBytes(data / (tooLong + ".LOG"), "ok");
    EXPECT_EQ(Convert(tooLong), 1);
    // With 89 characters the full name has 100, so the cut at 99 drops the G and the message ends
    // in .LO.
    std::string cut = ("C:\\NUV\\" + tooLong + ".LOG").substr(0, 99);
    EXPECT_EQ(output, BannerText() + Closing("Brak zbioru: ", cut));
    EXPECT_FALSE(Exists(data / (tooLong + ".TXT")));
}

} // namespace
} // namespace nuv::dostest
