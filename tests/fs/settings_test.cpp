/*
 * Checks how INI settings are read and written through GetPrivateProfileString,
 * GetPrivateProfileInt and WritePrivateProfileString, and where the settings file is looked for.
 * The fixture gives a test its own temporary directory and an INI path in it, where no file exists
 * until the test or a write creates one. Tests lay down exact bytes, call the functions on that
 * path, then compare the answers or the file's whole contents, so that damage to untouched lines
 * shows. A write answers 1 for success and 0 when it is refused or fails. The tests at the end
 * need no fixture: they change NUV_INI or build directory trees and check the paths and the layout
 * reported.
 */
#include "platform/fs/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/fs/module.h"
#ifndef _WIN32
#include "tests/support/child_environment.h"
#endif
#include "tests/support/temp_dir.h"

namespace nuv {
namespace {

using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFileBytes;

// gtest builds a new fixture for each test, so no test sees another's file. The helpers bind the
// calls to ini; a test that needs another path or a buffer of size 0 calls the functions directly.
class SettingsTest : public ::testing::Test {
  protected:
    // Each call also checks the return value, which has to equal the length of the text delivered.
    // size is only what the function is told about the 200-byte buffer, so keep it within 1..200:
    // at 0 nothing is written and strlen would run over an unset buffer.
    std::string Get(const char* section, const char* key, const char* def = "(default)",
                    int16_t size = 99) {
        char out[200];
        int16_t n = GetPrivateProfileString(section, key, def, out, size, ini.c_str());
        EXPECT_EQ(n, static_cast<int16_t>(std::strlen(out))) << "result is the length copied";
        return out;
    }
    // The default goes in signed and the answer comes out unsigned, so a default of -1 is seen as
    // 0xFFFF.
    uint16_t GetInt(const char* section, const char* key, int16_t def = 77) {
        return GetPrivateProfileInt(section, key, def, ini.c_str());
    }
    std::string Contents() const { return ReadFileBytes(ini); }
    // Counts whatever lies in the temporary directory, so a leftover shows up whatever its name
    // is.
    size_t EntryCount() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
            ++n;
        }
        return n;
    }

    // Has to stay above ini, whose initializer uses it: members are built in the order of their
    // declaration.
    TempDir dir;
    std::string ini = dir / "KV318COM.INI";
};

// The literal of SampleInfo1 is split after \xF3 because a hex escape swallows every hex digit
// behind it, and the b and a that follow are such digits. Several tests depend on the exact
// blanks, duplicates and order here.
const char kSample[] = "; settings of the program\n"
                       "[Communication]\n"
                       "COM = 3 \n"
                       "TXT_Edit=\t notepad %s  \n"
                       "Empty=\n"
                       "SampleInfo1=Pr\xF3"
                       "ba \xB9\x9C\n"
                       "[communication]\n"
                       "COM=7\n"
                       "Only2=x\n"
                       "[ Other ]\n"
                       "com=9\n"
                       "COM=10\n"
                       "Neg=-12\n"
                       "Num=42abc\n"
                       "Big=70000\n"
                       "Junk=abc\n"
                       "Plus=+5\n";

// Blanks inside the brackets do not count, so Other finds [ Other ], and neither does the blank
// after the key asked for. Only2 stands in the second communication section alone and is not
// found: the search does not go on to a later section of the same name.
TEST_F(SettingsTest, ReadsMatchSectionsAndKeysInAnyCaseAndTrimValues) {
    WriteFileBytes(ini, kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Communication", "COM", "3"},
        {"COMMUNICATION", "com", "3"},
        {"Communication", "TXT_Edit", "notepad %s"},
        {"Communication", "Empty", ""},
        {"Communication", "SampleInfo1",
         "Pr\xF3"
         "ba \xB9\x9C"},
        {"Communication", "Missing", "(default)"},
        {"Communication", "Only2", "(default)"}, // the first of duplicate sections counts
        {"Missing", "COM", "(default)"},
        {"Other", "COM", "9"}, // the first of duplicate keys counts
        {"Other", "Com ", "9"},
        {"Communication", "; settings of the program", "(default)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_EQ(Get("Communication", "Missing", nullptr), "") << "no default is an empty one";
    EXPECT_EQ(Get(nullptr, "COM"), "(default)");
    EXPECT_EQ(Get("Communication", nullptr), "(default)");
}

// A key that is there but holds no number gives 0; the default is kept for a missing key. Results
// are cut to 16 bits: 70000 comes back as 70000 - 65536 = 4464, and -12 as 65536 - 12 = 65524.
TEST_F(SettingsTest, IntegersTakeTheLeadingNumberAndTheDefaultOnlyWhenMissing) {
    WriteFileBytes(ini, kSample);
    struct Case {
        const char* section;
        const char* key;
        uint16_t expected;
    } cases[] = {
        {"Communication", "COM", 3},
        {"Communication", "Missing", 77},
        {"Communication", "Empty", 0},
        {"Other", "Junk", 0},
        {"Other", "Num", 42},
        {"Other", "Plus", 5},
        {"Other", "Neg", static_cast<uint16_t>(-12)},
        {"Other", "Big", static_cast<uint16_t>(70000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetInt(c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
    EXPECT_EQ(GetInt("Communication", "Missing", -1), 0xFFFF);
}

TEST_F(SettingsTest, AnswersAreCutToTheBufferAndAMissingFileGivesDefaults) {
    WriteFileBytes(ini, kSample);
    // The size includes the closing zero, so 4 leaves room for three characters of the value.
    // Defaults are cut by the same rule, and a size of 1 leaves just the empty string.
    EXPECT_EQ(Get("Communication", "TXT_Edit", "", 4), "not");
    EXPECT_EQ(Get("Communication", "Missing", "defaultvalue", 5), "defa");
    EXPECT_EQ(Get("Communication", "COM", "", 1), "");
    char out[4] = "abc";
    EXPECT_EQ(GetPrivateProfileString("Communication", "COM", "", out, 0, ini.c_str()), 0);
    EXPECT_STREQ(out, "abc") << "a buffer of no size is not touched";

    std::string missing = dir / "none.ini";
    // The 1 expected here is the length of the default "d", while the 1 expected from
    // GetPrivateProfileInt below is the default itself.
    EXPECT_EQ(GetPrivateProfileString("Communication", "COM", "d", out, 4, missing.c_str()), 1);
    EXPECT_STREQ(out, "d");
    EXPECT_EQ(GetPrivateProfileInt("Communication", "COM", 1, missing.c_str()), 1);
}

// The three writes build on each other, and expected is carried along with them, so their order
// matters. The file uses CRLF throughout to show that added lines take over its line ends.
TEST_F(SettingsTest, WritesChangeOnlyTheirLineAndKeepEverythingElse) {
    const std::string before = "; comment\r\n"
                               "\r\n"
                               "[Communication]\r\n"
                               "  COM = 3   ; port\r\n"
                               "Other=x\r\n"
                               "\r\n"
                               "[Ports]\r\n"
                               "COM1=/dev/ttyS0\r\n";
    WriteFileBytes(ini, before);

    // The whole line gives way to key=value: the indent, the blanks round the equals sign and the
    // "; port" remark go, and the key takes the spelling of the call.
    EXPECT_EQ(WritePrivateProfileString("communication", "com", "5", ini.c_str()), 1);
    std::string expected = "; comment\r\n"
                           "\r\n"
                           "[Communication]\r\n"
                           "com=5\r\n"
                           "Other=x\r\n"
                           "\r\n"
                           "[Ports]\r\n"
                           "COM1=/dev/ttyS0\r\n";
    EXPECT_EQ(Contents(), expected) << "the key's line replaced in place";

    EXPECT_EQ(WritePrivateProfileString("Communication", "DTR2BlockStart", "5", ini.c_str()), 1);
    // The text searched for starts with the CRLF that ends Other=x; adding 2 steps over it to the
    // start of the blank line, which is where the new line belongs.
    expected.insert(expected.find("\r\n\r\n[Ports]") + 2, "DTR2BlockStart=5\r\n");
    EXPECT_EQ(Contents(), expected) << "a new key ends its section, before the blank line";

    EXPECT_EQ(WritePrivateProfileString("Chart", "Scale", "1.5", ini.c_str()), 1);
    expected += "\r\n[Chart]\r\nScale=1.5\r\n";
    EXPECT_EQ(Contents(), expected) << "a new section at the end, in the file's line ends";

    EXPECT_EQ(Get("communication", "COM"), "5");
    EXPECT_EQ(Get("Chart", "scale"), "1.5");
    EXPECT_EQ(EntryCount(), 1u) << "no temporary file left beside it";
}

// With no file to copy line ends from, the new one gets plain LF and no blank line before its
// first section. Bytes above 0x7F have to come back unchanged.
TEST_F(SettingsTest, WritesCreateTheFileAndKeepBytesExactly) {
    EXPECT_EQ(
        WritePrivateProfileString("Communication", "SampleInfo0", "Kana\xB3 \xA5\xEA", ini.c_str()),
        1);
    EXPECT_EQ(Contents(), "[Communication]\nSampleInfo0=Kana\xB3 \xA5\xEA\n");
    EXPECT_EQ(Get("Communication", "SampleInfo0"), "Kana\xB3 \xA5\xEA");

    // The directory named here does not exist, and the write is expected to fail, not to create
    // it.
    std::string noDir = dir / "missing/KV318COM.INI";
    EXPECT_EQ(WritePrivateProfileString("Communication", "COM", "1", noDir.c_str()), 0)
        << "a file that cannot be written is reported";
}

// An entry added after an unfinished last line needs a line end put in first; without it x=1 and
// y=2 would run together into one value.
TEST_F(SettingsTest, NoEndOfLineOnTheLastLineStillGivesWholeLines) {
    WriteFileBytes(ini, "[A]\nx=1");
    EXPECT_EQ(WritePrivateProfileString("A", "y", "2", ini.c_str()), 1);
    EXPECT_EQ(Contents(), "[A]\nx=1\ny=2\n");
    WriteFileBytes(ini, "[A]\nx=1");
    EXPECT_EQ(WritePrivateProfileString("B", "y", "2", ini.c_str()), 1);
    EXPECT_EQ(Contents(), "[A]\nx=1\n\n[B]\ny=2\n");

    // A CR at the very end already ends the line: the value before it stays as it read.
    for (const char* text : {"[A]\nx=1\r", "[A]\r\nx=1\r"}) {
        WriteFileBytes(ini, text);
        // The checks from here on go by reading back, not by bytes. A lone CR in the middle of a
        // file ends no line, as the "CR only line ends" case further down shows, so text put
        // straight behind it would become part of x.
        ASSERT_EQ(Get("A", "x"), "1");
        EXPECT_EQ(WritePrivateProfileString("A", "y", "2", ini.c_str()), 1);
        EXPECT_EQ(WritePrivateProfileString("B", "z", "3", ini.c_str()), 1);
        EXPECT_EQ(Get("A", "x"), "1") << text;
        EXPECT_EQ(Get("A", "y"), "2") << text;
        EXPECT_EQ(Get("B", "z"), "3") << text;
    }
}

// Removing a section takes its header and its remaining keys. Removing something that is not there
// counts as success, whether the section or the whole file is missing.
TEST_F(SettingsTest, NullValueRemovesTheKeyAndNullKeyTheSection) {
    WriteFileBytes(ini, "[A]\nx=1\ny=2\n[B]\nz=3\n");
    EXPECT_EQ(WritePrivateProfileString("A", "x", nullptr, ini.c_str()), 1);
    EXPECT_EQ(Contents(), "[A]\ny=2\n[B]\nz=3\n");
    EXPECT_EQ(WritePrivateProfileString("a", nullptr, nullptr, ini.c_str()), 1);
    EXPECT_EQ(Contents(), "[B]\nz=3\n");
    EXPECT_EQ(WritePrivateProfileString("Missing", "k", nullptr, ini.c_str()), 1);
    EXPECT_EQ(Contents(), "[B]\nz=3\n");
    std::string none = dir / "none.ini";
    EXPECT_EQ(WritePrivateProfileString("A", "x", nullptr, none.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(none)) << "removing creates no file";
}

// Written out, these texts would change the structure of the file: a line break in the value
// starts a new line, here even a section, an equals sign ends the key early, a leading bracket
// makes the key look like a header, and a closing bracket ends the section name. Refusal has to
// leave the file as it was.
TEST_F(SettingsTest, TextsThatWouldNotReadBackAreRefused) {
    WriteFileBytes(ini, "[A]\nx=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"A", "x", "1\n[B]"}, {"A", "x", "1\r"}, {"A", "k=v", "1"},
        {"A", "[k", "1"},     {"A]", "x", "1"},  {nullptr, "x", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, ini.c_str()), 0)
            << (c.key ? c.key : "(null)");
    }
    EXPECT_EQ(Contents(), "[A]\nx=1\n");
}

// Guards against keeping parsed contents between calls, which would hide changes made by another
// process.
TEST_F(SettingsTest, EveryReadSeesTheFileAsItIsNow) {
    WriteFileBytes(ini, "[A]\nx=1\n");
    EXPECT_EQ(Get("A", "x"), "1");
    WriteFileBytes(ini, "[A]\nx=2\n"); // another instance changed it
    EXPECT_EQ(Get("A", "x"), "2");
    ASSERT_EQ(WritePrivateProfileString("A", "x", "3", ini.c_str()), 1);
    EXPECT_EQ(Get("A", "x"), "3");
}

#ifndef _WIN32 // permission bits and symbolic links are POSIX matters
// A write that simply put a new file at ini would turn the link into a plain file and lose the
// mode of the target.
TEST_F(SettingsTest, ReplacingKeepsPermissionsAndSymbolicLinks) {
    std::string target = dir / "real.ini";
    WriteFileBytes(target, "[A]\nx=1\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, ini);
    ASSERT_EQ(WritePrivateProfileString("A", "x", "2", ini.c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(ReadFileBytes(target), "[A]\nx=2\n");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

TEST_F(SettingsTest, HostileFilesNeitherCrashNorHang) {
    // The fixed seed gives the same junk in each run. The first case relies on this, since it
    // expects that no section A with a key x turns up in it.
    std::mt19937 random(318);
    std::string binary(64 * 1024, '\0');
    for (char& c : binary) {
        c = static_cast<char>(random());
    }
    // The length has to be given, as the constructor would otherwise stop at the NUL after x=1.
    // The 12 bytes are the 11 written out plus the closing zero of the literal.
    std::string nul("[A]\nx=1\0 2\n", 12);
    std::string longLine = "[A]\n" + std::string(10000, 'k') + "=" + std::string(10000, 'v') +
                           "\nx=" + std::string(10000, ' ') + "5\n";
    struct Case {
        const char* what;
        std::string contents;
        const char* expectedX;
    } cases[] = {
        {"binary junk", binary, "(default)"},
        {"NUL in a value", nul, "1"},
        {"long lines", longLine, "5"},
        {"missing ]", "[A\nx=4\n[B]\nx=5\n", "4"},
        {"only [", "[\n[\n[[[\nx=1", "(default)"},
        {"duplicates", "[A]\nx=1\nx=2\n[A]\nx=3\n", "1"},
        {"key line before any section", "x=0\n[A]\nx=6\n", "6"},
        {"CR only line ends", "[A]\rx=1\r", "(default)"},
        {"empty", "", "(default)"},
    };
    for (const Case& c : cases) {
        WriteFileBytes(ini, c.contents);
        EXPECT_EQ(Get("A", "x"), c.expectedX) << c.what;
        // The number does not matter for such contents; the call just has to return.
        GetInt("A", "x");
        ASSERT_EQ(WritePrivateProfileString("A", "x", "written", ini.c_str()), 1) << c.what;
        EXPECT_EQ(Get("A", "x"), "written") << c.what;
    }
    // The junk around the changed line is still there byte for byte.
    WriteFileBytes(ini, binary);
    // The junk has to be an exact prefix of the result, so the new section may only be added
    // behind it.
    ASSERT_EQ(WritePrivateProfileString("A", "x", "1", ini.c_str()), 1);
    EXPECT_EQ(Contents().substr(0, binary.size()), binary);
}

#ifndef _WIN32 // FIFOs, /dev/zero and fork()
// Opening a FIFO without a writer can block, and /dev/zero never ends, so a plain open and read
// would hang here. Such paths, and a directory, answer like a missing file.
TEST_F(SettingsTest, DevicesAndPipesAreNotReadAsSettings) {
    std::string fifo = dir / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path()}) {
        char out[8];
        EXPECT_EQ(GetPrivateProfileString("A", "x", "d", out, 8, path.c_str()), 1) << path;
        EXPECT_STREQ(out, "d");
    }
    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", fifo.c_str()), 0);
}

// Each write changes one line of a shared file, so two unguarded writers could each put back a
// copy without the other's key. The processes use different key names, and all 50 keys have to be
// there at the end. The file does not exist at the start, so its creation is contested too.
TEST_F(SettingsTest, ConcurrentWritersLoseNoChange) {
    constexpr int kKeys = 25;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const char* who = child == 0 ? "child" : "parent";
    bool ok = true;
    for (int i = 0; i < kKeys; ++i) {
        std::string key = std::string(who) + std::to_string(i);
        // The write stands to the left of && so that it still runs after an earlier one has
        // failed.
        ok = WritePrivateProfileString("Race", key.c_str(), "1", ini.c_str()) == 1 && ok;
    }
    if (child == 0) {
        // _exit ends the child without running destructors or the remaining tests, which belong to
        // the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // The keys may be read back only after the child has ended; the time limit turns a deadlock
    // between the writers into a failure.
    ASSERT_TRUE(testsupport::WaitForExit(child, status, std::chrono::seconds(30)))
        << "the other writer did not end within 30 s";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(ok);
    for (const char* name : {"parent", "child"}) {
        for (int i = 0; i < kKeys; ++i) {
            std::string key = std::string(name) + std::to_string(i);
            EXPECT_EQ(Get("Race", key.c_str()), "1") << key;
        }
    }
}

TEST(SettingsFileTest, ComesFromTheEnvironmentElseLiesBesideTheExecutable) {
    // The path is resolved first because the module name is compared with it as text. The test
    // also depends on the executable being called fs_settings_test.
    const std::string bin = std::filesystem::canonical(NUV_BIN_DIR).string();
    EXPECT_EQ(GetModuleFileName(), bin + "/fs_settings_test");
    {
        ScopedEnv env("NUV_INI", "/etc/nuv/site.ini");
        EXPECT_EQ(SettingsFilePath(), "/etc/nuv/site.ini");
        EXPECT_EQ(SettingsDirectory(), "/etc/nuv");
    }
    // From here to the end NUV_INI must not be set: a value from the shell that runs the tests
    // would otherwise decide the path.
    ScopedEnv unset("NUV_INI", nullptr);
    if (access(bin.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "the build directory is not writable";
    }
    EXPECT_EQ(SettingsFilePath(), bin + "/KV318COM.INI");
    EXPECT_EQ(SettingsDirectory(), bin);
}

#else

TEST(SettingsFileTest, ComesFromTheEnvironmentElseLiesBesideTheExecutable) {
    const std::string module = GetModuleFileName();
    ASSERT_TRUE(module.ends_with("\\fs_settings_test.exe")) << module;
    // The directory is taken from the module path itself, without its last backslash, so just the
    // program's name is fixed here.
    const std::string bin = module.substr(0, module.rfind('\\'));
    {
        ScopedEnv env("NUV_INI", "D:\\nuv\\site.ini");
        EXPECT_EQ(SettingsFilePath(), "D:\\nuv\\site.ini");
        EXPECT_EQ(SettingsDirectory(), "D:\\nuv");
    }
    ScopedEnv unset("NUV_INI", nullptr);
    EXPECT_EQ(SettingsFilePath(), bin + "\\KV318COM.INI");
    EXPECT_EQ(SettingsDirectory(), bin);
}
#endif

// Only PREFIX/bin with the mark in PREFIX/share/nuv is an installation; the build
// tree's bin and a program folder keep their settings beside the program.
TEST(SettingsFileTest, AnInstallationIsABinDirectoryWithTheMarkBesideIt) {
    TempDir root;
    const std::filesystem::path top(root.path());
    for (const char* dir : {"usr/bin", "usr/share/nuv", "build/bin", "tools", "share/nuv"})
        std::filesystem::create_directories(top / dir);
    WriteFileBytes((top / "usr/share/nuv" / kInstalledLayoutMark).string(), "mark\n");
    // This mark lies beside tools, so the only thing that keeps tools from counting as installed
    // is its name.
    WriteFileBytes((top / "share/nuv" / kInstalledLayoutMark).string(), "mark\n");
    EXPECT_TRUE(IsInstalledLayout((top / "usr/bin").string()));
    EXPECT_FALSE(IsInstalledLayout((top / "build/bin").string())); // no mark beside it
    EXPECT_FALSE(IsInstalledLayout((top / "tools").string()));     // a mark, but no bin
    EXPECT_FALSE(IsInstalledLayout(""));
}

} // namespace
} // namespace nuv
