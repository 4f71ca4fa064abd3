/*
 * Exercises the saves that write the received bytes to numbered files, and checks the name chosen,
 * the bytes on disk, the status line, the message boxes and the progress steps. A test fills the
 * shared transfer buffer, calls a save and compares the global file names and the data directory
 * with what it expects. The fixture gives every test its own directories, buffer and main dialog,
 * because the saves work on process-wide state. Tests that replace the name test or the data
 * directory variable must put them back before they end.
 */
#include "files/output_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/numbered_names.h"
#include "files/progress_window.h"
#include "platform/fs/files.h"
#include "platform/headless/headless.h"
#include "platform/ui/model.h"
#include "records/records.h"
#include "resources/controls.h"
#include "resources/dialogs.h"
#include "tests/support/program_directories.h"
#ifndef _WIN32
#include "tests/support/helper_process.h"
#endif

using namespace nuv;

namespace {

using testsupport::EntryNames;
using testsupport::ReadFile;

// The five bytes double as a mark: a test that later reads back "taken" knows that no save has
// truncated or replaced the file.
void touch(const std::string& path) {
    std::ofstream(path) << "taken";
}

class OutputFilesTest : public ::testing::Test {
  protected:
    // The order matters: the headless state is reset before the dialog is created, and the
    // templates are registered before CreateDialogParam looks one up. The dialog procedure handles
    // nothing, as the dialog is here to hold the status line that status() reads.
    void SetUp() override {
        dirs_.emplace("files");
        data_ = dirs_->data();
        headless::reset();
        RegisterDialogTemplates(ProgramDialogTemplates());
        ResetRecords();
        ResetOutputFiles();
        ASSERT_EQ(AllocateTransferBuffer(), 1);
        commLink.mainDialog = CreateDialogParam(
            TemplateRef(kMainDialogId), kNoWindow,
            [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; }, 0);
    }
    // The unmount comes before the directories go, since a directory with a file system mounted on
    // it cannot be removed. For tests that mounted nothing umount2 fails, and its result is
    // ignored.
    void TearDown() override {
        FreeTransferBuffer();
        headless::reset();
#ifndef _WIN32
        umount2(data_.c_str(), MNT_DETACH); // the full-disk test's tmpfs, if it is there
#endif
        dirs_.reset();
    }
    // Writes the letters A to Z over and over, so index 26 holds 'A' again and a shifted or lost
    // byte shows in a comparison. The count must not exceed kTransferBufferSize. Bytes above it
    // keep what an earlier call left there.
    void fill(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            commLink.bufferAddress[i] = static_cast<uint8_t>('A' + i % 26);
        commLink.receivedCount = count;
    }
    std::string status() const {
        return headless::text(commLink.mainDialog, kIdStatusLine);
    }

    // Optional, so that the directories come into being in SetUp and go at a chosen point of
    // TearDown, after the unmount, rather than with the fixture object.
    std::optional<testsupport::ProgramDirectories> dirs_;
    std::string data_;

    // A data file as the status line names it: on Linux its host path.
    std::string shownFile(const std::string& name) const {
#ifdef _WIN32
        return "C:\\NUV\\" + name;
#else
        return data_ + "/" + name;
#endif
    }
};

} // namespace

TEST_F(OutputFilesTest, LowestFreeNumberPerKindWithoutRegardToCase) {
    fill(10);
    touch(data_ + "/MINI000W.TXT");
    touch(data_ + "/mini001w.txt");
    // 000 is taken in upper case and 001 in lower case; both count as taken, so the save gets 002.
    ASSERT_EQ(SaveTextFile(), 1);
    EXPECT_STREQ(textFileName, "C:\\NUV\\MINI002W.TXT");
    EXPECT_EQ(ReadFile(data_ + "/mini001w.txt"), (std::vector<uint8_t>{'t', 'a', 'k', 'e', 'n'}))
        << "a file of another case is never overwritten";
    unlink((data_ + "/MINI000W.TXT").c_str());
    ASSERT_EQ(SaveTextFile(), 1);
    EXPECT_STREQ(textFileName, "C:\\NUV\\MINI000W.TXT") << "a freed number is used again";

    ASSERT_EQ(SaveBinaryFile(), 1);
    EXPECT_STREQ(binaryFileName, "C:\\NUV\\MINI000W.BIN") << "kinds are numbered apart";
    ASSERT_EQ(SaveTransferLog(), 1);
    EXPECT_STREQ(transferLogName, "C:\\NUV\\MINI000W.LOG");
    ASSERT_EQ(SaveArdoLog(), 1);
    EXPECT_STREQ(ardoLogName, "C:\\NUV\\ARDO000W.LOG");
    EXPECT_EQ(status(), "Badania zosta\xB3y zapisane do pliku " + shownFile("ARDO000W.LOG"));
}

// A run remembers how far it has seen the numbers taken; what other programs
// do between its saves must still give the number a search from 000 finds.
TEST_F(OutputFilesTest, BetweenSavesEachSaveTakesTheNumberASearchFromZeroFinds) {
    namespace fs = std::filesystem;
    // A sibling of the data directory, so that the rename in the last step stays on one file
    // system and empties nothing.
    const std::string moved = data_ + "-moved";
    auto txt = [this](const char* name) { return data_ + "/" + name; };
    struct Step {
        const char* between; // what happens before the save
        std::function<void()> act;
        const char* expected;
    };
    // The steps build on each other's files and cannot be reordered. From 000, 001 and 003, the
    // first two saves fill 002 and 004, and the foreign 005 pushes the third to 006. The removals
    // then open 001, 003, 000 and 002 again, and with 000 to 006 all taken the next save gets 007.
    const std::vector<Step> steps = {
        {"a gap", [] {}, "MINI002W.TXT"},
        {"the gap filled", [] {}, "MINI004W.TXT"},
        {"another program took the next, in another case", [&] { touch(txt("mini005w.txt")); },
         "MINI006W.TXT"},
        {"one removed", [&] { fs::remove(txt("MINI001W.TXT")); }, "MINI001W.TXT"},
        {"one of another case renamed away",
         [&] { fs::rename(txt("mini003w.txt"), data_ + "/../mini003w.old"); }, "MINI003W.TXT"},
        {"two removed", [&] { fs::remove(txt("MINI000W.TXT")), fs::remove(txt("MINI002W.TXT")); },
         "MINI000W.TXT"},
        {"the second of them", [] {}, "MINI002W.TXT"},
        {"none free below", [] {}, "MINI007W.TXT"},
        {"the data directory replaced by an empty one",
         [&] {
             fs::rename(data_, moved);
             fs::create_directory(data_);
         },
         "MINI000W.TXT"},
    };
    touch(txt("MINI000W.TXT"));
    touch(txt("MINI001W.TXT"));
    touch(txt("mini003w.txt"));
    fill(10);
    for (const Step& step : steps) {
        step.act();
        ASSERT_EQ(SaveTextFile(), 1) << step.between;
        EXPECT_STREQ(textFileName, ("C:\\NUV\\" + std::string(step.expected)).c_str())
            << step.between;
    }
    // The moved directory lies outside data_, so it is removed here by hand.
    fs::remove_all(moved);
}

#ifndef _WIN32 // Windows keeps no watch of the data directory: every search starts at 000
// The cost of a save does not grow with the files the directory holds: the
// run's first search starts above the numbers its one read of the directory
// found taken, the later ones where the last ended; each tests the name it takes.
TEST_F(OutputFilesTest, ASaveTestsAFewNamesHoweverManyFilesTheDirectoryHolds) {
    // Static, because a lambda without captures can still reach it.
    static int tests = 0;
    // The replacement counts its calls and still gives a true answer: OF_EXIST opens the file just
    // to see whether it is there and closes it again.
    SetNameTakenTest([](const char* name) {
        ++tests;
        OFSTRUCT record;
        return OpenFile(name, &record, OF_EXIST) != HFILE_ERROR;
    });
    // Takes 000 to 399, so a search that tried every name from 000 would need 401 tests to reach
    // 400.
    for (int i = 0; i < 400; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/MINI%03iW.LOG", i);
        touch(data_ + name);
    }
    fill(20);
    for (const char* expected :
         {"C:\\NUV\\MINI400W.LOG", "C:\\NUV\\MINI401W.LOG", "C:\\NUV\\MINI402W.LOG"}) {
        tests = 0;
        ASSERT_EQ(SaveTransferLog(), 1);
        EXPECT_STREQ(transferLogName, expected);
        EXPECT_EQ(tests, 1);
    }
    // The last save took 402, so 123 lies far below the point where the search would go on. One
    // test means that it goes straight to the freed number without trying 000 to 122.
    unlink((data_ + "/MINI123W.LOG").c_str());
    tests = 0;
    ASSERT_EQ(SaveTransferLog(), 1);
    EXPECT_STREQ(transferLogName, "C:\\NUV\\MINI123W.LOG") << "the freed number";
    EXPECT_EQ(tests, 1);
    SetNameTakenTest(nullptr);
}
#endif

TEST_F(OutputFilesTest, BytesWrittenPerKind) {
    fill(250);
    std::vector<uint8_t> all(commLink.bufferAddress, commLink.bufferAddress + 250);
    ASSERT_EQ(SaveBinaryFile(), 1);
    EXPECT_EQ(ReadFile(data_ + "/MINI000W.BIN"), all);
    ASSERT_EQ(SaveArdoLog(), 1);
    EXPECT_EQ(ReadFile(data_ + "/ARDO000W.LOG"), all);
    ASSERT_EQ(SaveTextFile(), 1); // letters convert to themselves
    // The text file leaves out the first four bytes of the buffer: 250 received bytes give 246
    // written ones, beginning with 'E'.
    EXPECT_EQ(ReadFile(data_ + "/MINI000W.TXT"), std::vector<uint8_t>(all.begin() + 4, all.end()));
}

TEST_F(OutputFilesTest, ProgressStepsAtIndicesDivisibleByHundred) {
    fill(250);
    uint32_t before = ProgressStepCount();
    ASSERT_EQ(SaveBinaryFile(), 1);
    EXPECT_EQ(ProgressStepCount() - before, 3u) << "bytes 0, 100 and 200";
    before = ProgressStepCount();
    ASSERT_EQ(SaveTextFile(), 1);
    // The text save starts at index 4, so index 0, which gave the binary save its third step, is
    // never passed. Its two passes over the data meet 100 and 200 once each.
    EXPECT_EQ(ProgressStepCount() - before, 2u + 2u) << "conversion 100, 200; write 100, 200";
}

TEST_F(OutputFilesTest, AFullBufferGoesOutInLargeBlocksWithEveryProgressStep) {
    fill(kTransferBufferSize);
    uint32_t steps = ProgressStepCount();
    uint64_t writes = FileSystemWriteCount();
    ASSERT_EQ(SaveBinaryFile(), 1);
    // The multiples of 100 from 0 up to a size number size / 100 only if the size divides by 100;
    // for 250 bytes there are 3, not 2. The equality therefore also relies on kTransferBufferSize
    // being such a multiple.
    EXPECT_EQ(ProgressStepCount() - steps, kTransferBufferSize / 100) << "one step per 100 bytes";
    // The added one allows for a last block that is not full: 100000 bytes, for example, divide to
    // 1 and need 2 writes.
    EXPECT_LE(FileSystemWriteCount() - writes, kTransferBufferSize / (64 * 1024) + 1)
        << "system writes of 64 KiB, not one per byte";
    EXPECT_EQ(
        ReadFile(data_ + "/MINI000W.BIN"),
        std::vector<uint8_t>(commLink.bufferAddress, commLink.bufferAddress + kTransferBufferSize));
}

TEST_F(OutputFilesTest, EmptyDataGivesEmptyFilesAndSuccess) {
    // Four bytes are just the part that the text save leaves out, so nothing remains to write, yet
    // the file must be created.
    fill(4);
    ASSERT_EQ(SaveTextFile(), 1);
    EXPECT_TRUE(ReadFile(data_ + "/MINI000W.TXT").empty());
    fill(0);
    ASSERT_EQ(SaveBinaryFile(), 1);
    EXPECT_TRUE(ReadFile(data_ + "/MINI000W.BIN").empty());
    EXPECT_TRUE(headless::messageBoxes().empty());
}

#ifndef _WIN32
// On Linux the status line names the file where it is; a path too long for the
// line is cut in its middle and keeps the file's own name.
TEST_F(OutputFilesTest, TheStatusLineNamesTheHostPathCutInItsMiddleWhenLong) {
    std::string deep = data_;
    // Each round adds 24 characters, so the path ends at 150 or more before the file name is
    // added.
    while (deep.size() < 150)
        deep += "/katalog-danych-pracowni";
    std::filesystem::create_directories(deep);
    nuv::testing::SetEnv("NUV_DATA_DIR", deep.c_str());
    fill(10);
    ASSERT_EQ(SaveArdoLog(), 1);
    const std::string shown = status();
    const std::string start = "Badania zosta\xB3y zapisane do pliku " + data_.substr(0, 20);
    EXPECT_EQ(shown.rfind(start, 0), 0u) << shown;
    EXPECT_NE(shown.find('\x85'), std::string::npos) << "an ellipsis in the middle: " << shown;
    EXPECT_TRUE(shown.ends_with("pracowni/ARDO000W.LOG")) << "the file's own name whole: " << shown;
    // The words before the path take 34 characters, which leaves 64 for the path, the one-byte
    // ellipsis included.
    EXPECT_EQ(shown.size(), 98u) << "as long as the status line's texts";
    // The variable belongs to the process and not to the fixture, so it is pointed back at the
    // plain data directory.
    nuv::testing::SetEnv("NUV_DATA_DIR", data_.c_str());
}
#endif

TEST_F(OutputFilesTest, FileThatCannotBeCreatedIsAFailedSaveEvenWithoutBytes) {
    // With the directory gone the create call itself fails, so even the round with 0 bytes, which
    // has nothing to write, must report an error. No file appears, so both rounds name 000.
    std::filesystem::remove_all(data_);
    ASSERT_FALSE(std::filesystem::exists(data_));
    for (uint32_t count : {0u, 100u}) {
        fill(count);
        EXPECT_EQ(SaveBinaryFile(), 0) << count;
        ASSERT_FALSE(headless::messageBoxes().empty());
        // The literal is split after \xB9 because a hex escape takes in every hex digit that
        // follows, and the 'd' of the next word is one. The last box is read, as the second round
        // adds its own to the first one's.
        EXPECT_EQ(headless::messageBoxes().back().text,
                  "B\xB3\xB9"
                  "d podczas zapisu bada\xF1 do pliku " +
                      shownFile("MINI000W.BIN") + " ...\n" +
                      nuv::testing::HostSeparators(data_ + "/MINI000W.BIN") +
                      ": No such file or directory")
            << "the host path and the reason in a second line";
        EXPECT_EQ(status(),
                  "Zapis przetransmitowanych danych do pliku " + shownFile("MINI000W.BIN") + " ...")
            << "the status line keeps the text of the save";
    }
}

TEST_F(OutputFilesTest, NameTakenByAnotherProgramMeanwhileIsNeverEmptied) {
    // Another station creates MINI000W.LOG after our test found the name free.
    touch(data_ + "/mini000w.log");
    // Calls every name free, so the save must notice the existing file when it creates its own.
    // The file there is in lower case, so a create that compared exact names would miss it.
    SetNameTakenTest([](const char*) { return false; });
    fill(20);
    EXPECT_EQ(SaveTransferLog(), 1);
    SetNameTakenTest(nullptr);
    EXPECT_STREQ(transferLogName, "C:\\NUV\\MINI001W.LOG") << "the next number is taken";
    EXPECT_EQ(ReadFile(data_ + "/mini000w.log"), (std::vector<uint8_t>{'t', 'a', 'k', 'e', 'n'}));
    EXPECT_EQ(ReadFile(data_ + "/MINI001W.LOG").size(), 20u);
}

TEST_F(OutputFilesTest, NumberNineHundredNinetyNineIsTheLastOneTaken) {
    // Stops at 998, which leaves 999 as the single free name.
    for (int i = 0; i < 999; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/ardo%03iw.log", i);
        touch(data_ + name);
    }
    fill(50);
    EXPECT_EQ(SaveArdoLog(), 1);
    EXPECT_STREQ(ardoLogName, "C:\\NUV\\ARDO999W.LOG");
    EXPECT_EQ(ReadFile(data_ + "/ARDO999W.LOG").size(), 50u);
    EXPECT_TRUE(headless::messageBoxes().empty());
}

TEST_F(OutputFilesTest, AllThousandNamesTakenWritesNothing) {
    for (int i = 0; i <= 999; ++i) {
        char name[32];
        snprintf(name, sizeof name, "/ardo%03iw.log", i);
        touch(data_ + name);
    }
    fill(50);
    EXPECT_EQ(SaveArdoLog(), 0);
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_NE(headless::messageBoxes()[0].text.find("000 do 999"), std::string::npos);
    EXPECT_EQ(ReadFile(data_ + "/ardo999w.log"), (std::vector<uint8_t>{'t', 'a', 'k', 'e', 'n'}));
    // The name still holds its pattern with the number unfilled, so a failed search leaves the
    // variable as it was.
    EXPECT_STREQ(ardoLogName, "c:\\nuv\\ardo%03iw.log") << "no name was chosen";
}

#ifndef _WIN32 // a small tmpfs stands for the full disk
TEST_F(OutputFilesTest, FullDiskIsAFailedSaveThatLeavesNoFileBehind) {
    // Mounting needs rights that the test process may lack, so the body runs in a helper process;
    // where the call returns true, this process has nothing left to do.
    if (testsupport::RunInHelperProcess(testsupport::Helper::Mounting))
        return;
    if (mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here, not even in a user namespace";
    fill(kTransferBufferSize);
    EXPECT_EQ(SaveBinaryFile(), 0);
    ASSERT_FALSE(headless::messageBoxes().empty());
    EXPECT_EQ(headless::messageBoxes().back().text, "B\xB3\xB9"
                                                    "d podczas zapisu bada\xF1 do pliku " +
                                                        data_ + "/MINI000W.BIN ...\n" + data_ +
                                                        "/MINI000W.BIN: No space left on device");
    EXPECT_TRUE(EntryNames(data_).empty()) << "neither a partial file nor its temporary";
    // The callback would run for a file that a save had announced as written, so any call here is
    // a failure.
    TakeWrittenFiles([](const char* path) { ADD_FAILURE() << "announced as saved: " << path; });
    EXPECT_FALSE(IsWindow(ProgramProgress().window)) << "the progress window is closed";
    // Room again: the same data are saved whole.
    fill(32 * 1024);
    // 32 KiB fit into the 64 KiB file system only if the failed save gave its space back. The name
    // is 000 again, so the failure used up no number either.
    EXPECT_EQ(SaveBinaryFile(), 1);
    EXPECT_EQ(ReadFile(data_ + "/MINI000W.BIN"),
              std::vector<uint8_t>(commLink.bufferAddress, commLink.bufferAddress + 32 * 1024));
}
#endif
