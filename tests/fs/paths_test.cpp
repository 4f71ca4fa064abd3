/*
 * Checks how DOS names become host paths. DataDirectory takes the directory from the environment,
 * and HostPath and MapDosName place c:\nuv names in it, matching existing entries in any ASCII
 * letter case. For a DOS name outside it on a POSIX host, MapDosName gives nothing while HostPath
 * hands the name back unchanged. Lookups may read the directory or use a running watch, which
 * TakeRemovals starts and StopDirectoryWatch ends. That watch is shared state, so tests that start
 * it stop it again.
 */
#include "platform/fs/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/directory_watch.h"
#include "tests/support/temp_dir.h"

namespace nuv {
namespace {

using testing::HostSeparators;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFileBytes;

#ifdef _WIN32
TEST(DataDirectoryTest, ComesFromTheEnvironmentElseIsTheRealCNuv) {
    {
        // Lives only in this block, so the cases after it start without the setting.
        ScopedEnv dir("NUV_DATA_DIR", "D:\\Data\\");
        EXPECT_EQ(DataDirectory(), "D:\\Data") << "trailing backslash dropped";
    }
    // A null value removes the variable, which brings out the default.
    ScopedEnv unset("NUV_DATA_DIR", nullptr);
    EXPECT_EQ(DataDirectory(), "C:\\NUV");
}
#else
TEST(DataDirectoryTest, ComesFromTheEnvironmentElseTheHomeDirectory) {
    {
        ScopedEnv dir("NUV_DATA_DIR", "/srv/nuv-data/");
        EXPECT_EQ(DataDirectory(), "/srv/nuv-data") << "trailing slash dropped";
    }
    // The variable is removed and HOME is set, so the default can be computed without touching a
    // real home directory.
    ScopedEnv unset("NUV_DATA_DIR", nullptr);
    ScopedEnv home("HOME", "/home/operator");
    EXPECT_EQ(DataDirectory(), "/home/operator/nuv");
    ScopedEnv empty("NUV_DATA_DIR", "");
    EXPECT_EQ(DataDirectory(), "/home/operator/nuv") << "an empty setting counts as none";
}
#endif

TEST(DataDirectoryTest, MakeDataDirectoryCreatesMissingParents) {
    TempDir tmp;
    // None of the three levels a, b and nuv exists yet, so success means the parents were made
    // too.
    ScopedEnv dir("NUV_DATA_DIR", (tmp / "a/b/nuv").c_str());
    EXPECT_TRUE(MakeDataDirectory());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b/nuv"));
    EXPECT_TRUE(MakeDataDirectory()) << "an existing directory is fine";

    WriteFileBytes(tmp / "plain", "x");
    // Takes over from the earlier setting while that one is still alive; the two are undone in
    // reverse order.
    ScopedEnv file("NUV_DATA_DIR", (tmp / "plain").c_str());
    EXPECT_FALSE(MakeDataDirectory()) << "a file in the way is reported";
}

// A data directory holding entries in several letter cases.
class HostPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Sub has to exist before Sub/Data.LOG can be written into it.
        std::filesystem::create_directory(data / "Sub");
        // The literal is split after \xF3 because b and a are hexadecimal digits and would be read
        // as part of the escape. The lone byte 0xF3 is not valid UTF-8, so names have to be
        // handled as bytes.
        for (const char* name : {"MINI000W.TXT", "Sub/Data.LOG", "My File.txt",
                                 "pr\xF3"
                                 "ba.txt",
                                 "MINI002W.TXT", "mini002w.txt"}) {
            WriteFileBytes(data / name, "x");
        }
    }
    TempDir data;
    ScopedEnv env{"NUV_DATA_DIR", data.path().c_str()};
};

TEST_F(HostPathTest, DataDirectoryNamesResolveToExistingEntriesInAnyCase) {
    const std::string d = data.path();
    // Slashes, doubled separators, "." and ".." are all accepted as long as the name stays inside.
    // Mini002w.txt matches neither entry exactly, so it gets MINI002W.TXT, because M (0x4D) sorts
    // before m (0x6D).
    struct Case {
        const char* name;
        std::string host;
    } cases[] = {
        {"c:\\nuv\\mini000w.txt", d + "/MINI000W.TXT"},
        {"C:\\NUV\\MINI000W.TXT", d + "/MINI000W.TXT"},
        {"c:\\Nuv\\Mini000W.Txt", d + "/MINI000W.TXT"},
        {"c:\\nuv\\sub\\data.log", d + "/Sub/Data.LOG"},
        {"c:/nuv/SUB/DATA.log", d + "/Sub/Data.LOG"},
        {"c:\\\\nuv\\\\sub\\\\data.log", d + "/Sub/Data.LOG"},
        {"c:\\nuv\\sub\\..\\mini000w.txt", d + "/MINI000W.TXT"},
        {"c:\\nuv\\.\\sub\\.\\data.log", d + "/Sub/Data.LOG"},
        {"c:\\nuv\\MY FILE.TXT", d + "/My File.txt"},
        {"c:\\nuv\\PR\xF3"
         "BA.TXT",
         d + "/pr\xF3"
             "ba.txt"},
        {"c:\\nuv", d},
        {"c:\\nuv\\", d},
#ifndef _WIN32 // Windows keeps no two names that differ only in case
        // Of two entries differing in case, the exact one, else the lowest in byte order.
        {"c:\\nuv\\mini002w.txt", d + "/mini002w.txt"},
        {"c:\\nuv\\Mini002w.txt", d + "/MINI002W.TXT"},
#endif
    };
    // Found by reading the directory, and the same through its watch.
    for (bool watched : {false, true}) {
        if (watched)
            TakeRemovals(data.path());
        for (const Case& c : cases) {
            EXPECT_EQ(HostPath(c.name), HostSeparators(c.host)) << c.name << watched;
            // An empty result turns into "(none)", so a name that was not mapped shows up as a
            // readable mismatch.
            EXPECT_EQ(MapDosName(c.name).value_or("(none)"), HostSeparators(c.host))
                << c.name << watched;
        }
    }
    StopDirectoryWatch();
}

#ifndef _WIN32 // the watch is Linux's
// The watch follows what other programs do after it started: names that come,
// go and are renamed in any case.
TEST_F(HostPathTest, TheWatchedDirectoryResolvesNamesAsTheyComeAndGo) {
    const std::string d = data.path();
    // Starts the watch, so it has to come before the changes below for them to be noticed.
    TakeRemovals(d);
    WriteFileBytes(data / "Late.Txt", "x");
    std::filesystem::remove(data / "My File.txt");
    std::filesystem::rename(data / "mini002w.txt", data / "Mini003w.txt");
    std::filesystem::remove(data / "MINI002W.TXT");
    // Both spellings of mini002w.txt and My File.txt are gone by now, so these count as new names
    // and keep the case given. An outdated list would still answer with the old entries.
    struct Case {
        const char* name;
        std::string host;
    } cases[] = {
        {"c:\\nuv\\LATE.TXT", d + "/Late.Txt"},
        {"c:\\nuv\\MY FILE.TXT", d + "/MY FILE.TXT"},
        {"c:\\nuv\\mini002w.txt", d + "/mini002w.txt"},
        {"C:\\NUV\\MINI003W.TXT", d + "/Mini003w.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostPath(c.name), HostSeparators(c.host)) << c.name;
    // The second call returns the names that went away since the first.
    Removals removals = TakeRemovals(d);
    EXPECT_TRUE(removals.known);
    // The order of arrival is not part of the check. After sorting, capitals come before small
    // letters.
    std::sort(removals.names.begin(), removals.names.end());
    // Three names for two removals and one rename: the old name of a renamed file counts as gone.
    EXPECT_EQ(removals.names,
              (std::vector<std::string>{"MINI002W.TXT", "My File.txt", "mini002w.txt"}));
    StopDirectoryWatch();
}
#endif

TEST_F(HostPathTest, NewNamesKeepTheCaseTheProgramGave) {
    const std::string d = data.path();
    // Only the part that exists takes its case from the disk: sub becomes Sub, while New.Txt stays
    // as written. Below a missing directory nothing can be matched, so the rest is kept as given.
    struct Case {
        const char* name;
        std::string host;
    } cases[] = {
        {"c:\\nuv\\mini001w.txt", d + "/mini001w.txt"},
        {"C:\\NUV\\MINI001W.TXT", d + "/MINI001W.TXT"},
        {"c:\\nuv\\sub\\New.Txt", d + "/Sub/New.Txt"},
        {"c:\\nuv\\Missing\\deeper\\X.txt", d + "/Missing/deeper/X.txt"},
#ifndef _WIN32 // Windows folds every letter: there both are one file
        // Only ASCII letters fold: 0xD3 is a different letter from 0xF3 here.
        {"c:\\nuv\\pr\xD3"
         "ba.txt",
         d + "/pr\xD3"
             "ba.txt"},
#endif
    };
    for (bool watched : {false, true}) {
        if (watched)
            TakeRemovals(data.path());
        for (const Case& c : cases) {
            EXPECT_EQ(HostPath(c.name), HostSeparators(c.host)) << c.name << watched;
        }
    }
    StopDirectoryWatch();
}

TEST_F(HostPathTest, HostPathsPassUnchangedAndOtherDosNamesAreNotMapped) {
    // A bare MINI000W.TXT is not looked up in the data directory, and "./c:\nuv\x" is a host path
    // because it does not begin with a drive.
    for (const char* host : {"/tmp/X.log", "relative/X", "MINI000W.TXT", "", "./c:\\nuv\\x"}) {
        EXPECT_EQ(HostPath(host), host);
        EXPECT_EQ(MapDosName(host).value_or("(none)"), host);
    }
    // The prefix must match a whole component, so c:\nuvx is outside. c:nuv\x lacks the backslash
    // after the drive, and ".." may not climb above the data directory or the root, even where the
    // rest leads back to nuv.
    for (const char* dos : {"d:\\x.txt", "D:\\NUV\\X", "c:\\other\\x", "c:nuv\\x", "c:\\nuvx\\a",
                            "c:\\nuv\\..\\x", "c:\\..\\nuv\\x", "c:", "c:\\"}) {
#ifdef _WIN32 // the system's own paths: they pass as host paths do
        EXPECT_EQ(MapDosName(dos).value_or("(none)"), dos);
#else
        EXPECT_FALSE(MapDosName(dos).has_value()) << dos;
#endif
        EXPECT_EQ(HostPath(dos), dos) << "left as it is";
    }
}

TEST_F(HostPathTest, AwkwardNamesNeverCrash) {
    // Far longer than the 255 bytes Linux file systems usually allow for a name, so resolving it
    // must not depend on the file system accepting it.
    std::string longName = "c:\\nuv\\" + std::string(10000, 'a');
    std::string junk = "c:\\nuv\\\xFF\xFE\x01\x7F\\..\\..\\..";
    for (const std::string& name : {longName, junk, std::string("c:\\nuv\\\\\\\\"),
                                    std::string("\\\\\\"), std::string("c:\\nuv\\a\\..\\..")}) {
        std::string host = HostPath(name);
        // For these names only a non-empty answer is required; which path comes out is left open,
        // except for the long one below.
        EXPECT_FALSE(host.empty()) << name;
    }
    EXPECT_EQ(HostPath(longName), data / std::string(10000, 'a'));
}

TEST(JoinHostPathTest, WritesTheSystemsOwnSeparatorsThroughout) {
    struct Case {
        const char* dir;
        const char* posix;
        const char* windows;
    };
    const Case cases[] = {
        {"/lab/nuv", "/lab/nuv/CALIB.TXT", "\\lab\\nuv\\CALIB.TXT"},
        {"/lab/nuv/", "/lab/nuv/CALIB.TXT", "\\lab\\nuv\\CALIB.TXT"},
        {"C:/lab\\nuv", "C:/lab\\nuv/CALIB.TXT", "C:\\lab\\nuv\\CALIB.TXT"},
        {"C:\\lab\\", "C:\\lab\\/CALIB.TXT", "C:\\lab\\CALIB.TXT"},
        {".", "./CALIB.TXT", ".\\CALIB.TXT"},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        EXPECT_EQ(JoinHostPath(c.dir, "CALIB.TXT"), c.windows) << c.dir;
#else
        EXPECT_EQ(JoinHostPath(c.dir, "CALIB.TXT"), c.posix) << c.dir;
#endif
    }
}

} // namespace
} // namespace nuv
