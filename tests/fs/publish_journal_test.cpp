// Saves that appear whole (publish.h) and the reception journal (journal.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs/journal.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish.h"
#include "tests/support/program_directories.h"
#include "tests/support/temp_dir.h"

namespace nuv {
namespace {

using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFileBytes;
using testsupport::EntryNames;

// Works on a temporary data directory. data comes before env because env takes its path from it.
class PublishTest : public ::testing::Test {
  protected:
    // Uses EXPECT instead of ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one. The temporary is made for OUT.LOG, but tests may publish it under
    // another name.
    HFILE Temporary(const std::string& bytes) {
        HFILE file = CreateTemporaryFor("c:\\nuv\\OUT.LOG");
        EXPECT_NE(file, HFILE_ERROR);
        EXPECT_EQ(_hwrite(file, bytes.data(), static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
        return file;
    }
    TempDir data;
    ScopedEnv env{"NUV_DATA_DIR", data.path().c_str()};
};

TEST_F(PublishTest, ATemporaryAppearsUnderItsNameOnlyWhenPublished) {
    HFILE file = Temporary("abc");
    ASSERT_EQ(EntryNames(data.path()).size(), 1u);
    // rfind with position 0 looks only at the start, so 0 means the name begins with the prefix.
    EXPECT_EQ(EntryNames(data.path())[0].rfind(".nuvtmp-", 0), 0u);
    // On success the temporary's entry becomes OUT.LOG, leaving a single entry. These tests do not
    // use a handle again after Published.
    EXPECT_EQ(PublishTemporary(file, "c:\\nuv\\OUT.LOG"), PublishResult::Published);
    EXPECT_EQ(EntryNames(data.path()), std::vector<std::string>{"OUT.LOG"});
    EXPECT_EQ(ReadFileBytes(data / "OUT.LOG"), "abc");
}

#ifndef _WIN32 // symbolic links and FIFOs
TEST_F(PublishTest, ANameInUseInAnyFormOrCaseIsNeverReplaced) {
    WriteFileBytes(data / "out.log", "old");
    HFILE file = Temporary("new");
    EXPECT_TRUE(NameInUse("c:\\nuv\\OUT.LOG"));
    // out.log differs only in case, which is enough to refuse. The refusal must not use up the
    // temporary, as the next call publishes it elsewhere.
    EXPECT_EQ(PublishTemporary(file, "c:\\nuv\\OUT.LOG"), PublishResult::NameTaken);
    EXPECT_EQ(PublishTemporary(file, "c:\\nuv\\OTHER.LOG"), PublishResult::Published)
        << "the handle stays open for another name";
    EXPECT_EQ(ReadFileBytes(data / "out.log"), "old");
    EXPECT_EQ(ReadFileBytes(data / "OTHER.LOG"), "new");

    // The link's target does not exist, so a check that followed links would take the name for
    // free. The FIFO has no partner, so a check that opened it could wait for ever.
    ASSERT_EQ(symlink("nowhere", (data / "LINK.LOG").c_str()), 0);
    ASSERT_EQ(mkfifo((data / "FIFO.LOG").c_str(), 0600), 0);
    for (const char* name : {"c:\\nuv\\link.log", "c:\\nuv\\fifo.log"}) {
        EXPECT_TRUE(NameInUse(name)) << name;
        HFILE other = Temporary("x");
        EXPECT_EQ(PublishTemporary(other, name), PublishResult::NameTaken) << name;
        // A refused temporary stays on the disk until it is discarded, and the listing below would
        // show it.
        DiscardTemporary(other);
    }
    EXPECT_FALSE(NameInUse("c:\\nuv\\FREE.LOG"));
    // The expected names stand in byte order, so out.log comes after the capitals.
    EXPECT_EQ(EntryNames(data.path()),
              (std::vector<std::string>{"FIFO.LOG", "LINK.LOG", "OTHER.LOG", "out.log"}))
        << "discarded temporaries leave nothing";
}

TEST_F(PublishTest, ReplacingTakesTheNameInOneStepWithoutFollowingALink) {
    TempDir outside;
    WriteFileBytes(outside / "target", "outside");
    // OUT.LOG leads to a file in another directory; writing through the link would change that
    // file.
    ASSERT_EQ(symlink((outside / "target").c_str(), (data / "OUT.LOG").c_str()), 0);
    HFILE file = Temporary("new");
    // The third argument allows an existing name to be replaced.
    EXPECT_EQ(PublishTemporary(file, "c:\\nuv\\OUT.LOG", true), PublishResult::Published);
    EXPECT_EQ(ReadFileBytes(data / "OUT.LOG"), "new");
    // The new bytes are read under OUT.LOG while the old target is untouched, so the link itself
    // was replaced.
    EXPECT_EQ(ReadFileBytes(outside / "target"), "outside");
}
#endif

TEST_F(PublishTest, OnlyTemporariesWithoutALivingWriterAreRemoved) {
    HFILE live = Temporary("mine");
    // Has the form of a temporary's name, but no open handle belongs to it, unlike the one created
    // above.
    WriteFileBytes(data / ".nuvtmp-1-1.tmp", "a dead run's");
    // The result is the number of files removed.
    EXPECT_EQ(RemoveDeadTemporaries(), 1);
    ASSERT_EQ(EntryNames(data.path()).size(), 1u) << "the living one stays";
    EXPECT_EQ(PublishTemporary(live, "c:\\nuv\\MINE.LOG"), PublishResult::Published);
    EXPECT_EQ(ReadFileBytes(data / "MINE.LOG"), "mine");
}

TEST_F(PublishTest, ADirectoryThatCannotBeWrittenIsNamedWithItsReason) {
    TempDir root;
    // Overrides the fixture's setting for the rest of the test, or until unnamed below takes over.
    ScopedEnv named{"NUV_DATA_DIR", (root / "missing").c_str()};
    // A directory named by the setting is reported when missing, not created; only the default one
    // below is made.
    EXPECT_EQ(DataDirectoryProblem(), "No such file or directory");
    // The slash operator binds tighter than plus, so the path is joined before the prefix goes in
    // front of it.
    EXPECT_EQ(DataDirectoryInMessages(), "NUV_DATA_DIR=" + root / "missing");
    EXPECT_EQ(CreateTemporaryFor("c:\\nuv\\X.LOG"), HFILE_ERROR);
    EXPECT_EQ(LastFileErrorReason(), "No such file or directory");
#ifndef _WIN32 // the default directory lies in the home directory (on Windows: C:\NUV)
    ScopedEnv unnamed{"NUV_DATA_DIR", nullptr};
    ScopedEnv home{"HOME", root.path().c_str()};
    EXPECT_EQ(DataDirectoryProblem(), "") << "the default directory is made";
    // Asking for the problem was enough to create nuv in the home directory.
    EXPECT_EQ(EntryNames(root.path()), std::vector<std::string>{"nuv"});
#endif
}

class JournalTest : public ::testing::Test {
  protected:
    // The journal is shared state, not a member, so it must be closed before the directory under
    // it goes away. TearDown runs ahead of the members' destructors, and also when an ASSERT has
    // ended the test early.
    void TearDown() override { JournalClose(); }
    TempDir state;
    // The nuv subdirectory does not exist yet; opening a journal has to make it.
    ScopedEnv env{"NUV_STATE_DIR", (state / "nuv").c_str()};
};

TEST_F(JournalTest, BytesWaitForTheirHandOffAndReachTheFileWithinTheirReservedRoom) {
    std::string reason;
    // A space, letters beyond ASCII and a percent sign test how the header writes the directory.
    // The literal is split because d is a hexadecimal digit and would extend the escape.
    const std::string dataDir = "/home/lab/dane pracowni/\xC5\x82\xC3\xB3"
                                "d\xC5\xBA 100%";
    ASSERT_TRUE(JournalOpen({"ardo", "COM3", 1700000000, dataDir}, 409600, reason)) << reason;
    EXPECT_EQ(JournalMsUntilFlush(), -1) << "nothing kept: no timer needed";
    JournalAppend(reinterpret_cast<const uint8_t*>("abc"), 3);
    // With bytes kept, the answer is the time left until they should be handed on, so it lies
    // between 0 and the full delay. JournalFlush hands them on and the answer returns to -1.
    int64_t due = JournalMsUntilFlush();
    EXPECT_GE(due, 0);
    EXPECT_LE(due, kJournalFlushDelayMs);
    JournalFlush();
    EXPECT_EQ(JournalMsUntilFlush(), -1);
    // These two bytes are never flushed by the test, so JournalSync has to carry them along
    // itself.
    JournalAppend(reinterpret_cast<const uint8_t*>("de"), 2);
    ASSERT_TRUE(JournalSync());
    EXPECT_EQ(JournalWriteFailure(), "");
    std::vector<std::string> names = EntryNames(state / "nuv");
    ASSERT_EQ(names.size(), 1u);
    const std::string path = state / "nuv/" + names[0];
    EXPECT_EQ(JournalPath(), path);
    // Only the percent sign is escaped, as %25. The spaces can stay because the directory is the
    // last field and the line break ends it.
    const std::string header = "NUVJ1 kind=ardo port=COM3 start=1700000000 dir=/home/lab/dane "
                               "pracowni/\xC5\x82\xC3\xB3"
                               "d\xC5\xBA 100%25\n";
    // Although room for 409600 bytes was asked for, the file's length covers just the header and
    // the five bytes.
    EXPECT_EQ(ReadFileBytes(path), header + "abcde") << "the length is what was written";
#ifndef _WIN32 // private to the owner, its room taken on the disk
    struct stat st {};
    ASSERT_EQ(stat((state / "nuv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string why;
    // Reserving may not succeed, and then a reason is required instead. Where it does, the blocks
    // of 512 bytes must hold the header on top of the 409600 bytes, which alone take 800 blocks.
    if (JournalRoomReserved(why))
        EXPECT_GE(static_cast<int64_t>(st.st_blocks) * 512,
                  409600 + static_cast<int64_t>(header.size()));
    else
        EXPECT_FALSE(why.empty()) << "a journal without its room says why";
#endif
    JournalRemove();
    // Removing deletes the journal file but leaves its directory.
    EXPECT_TRUE(EntryNames(state / "nuv").empty());
}

#ifdef __linux__
// The threads of this process, as the system counts them.
size_t threadCount() {
    // Linux keeps one entry per thread in this directory.
    return EntryNames("/proc/self/task").size();
}

// A short reception ends and is synced or saved before its bytes are due to be
// handed on: it starts no writer thread, and its bytes still reach the file.
TEST_F(JournalTest, ASyncOrCloseBeforeTheFirstHandOffWritesTheBytesWithoutAThread) {
    // Counts are compared with this one, so threads the process already has do not matter.
    const size_t before = threadCount();
    std::string reason;
    ASSERT_TRUE(JournalOpen({"kv318", "COM1", 1700000000, "/lab/nuv"}, 100, reason)) << reason;
    JournalAppend(reinterpret_cast<const uint8_t*>("xyz"), 3);
    EXPECT_EQ(threadCount(), before);
    // The bytes were never handed on, so the sync must write them itself, and the count stays as
    // it was.
    ASSERT_TRUE(JournalSync());
    EXPECT_EQ(threadCount(), before);
    std::vector<std::string> names = EntryNames(state / "nuv");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(ReadFileBytes(state / "nuv/" + names[0]),
              "NUVJ1 kind=kv318 port=COM1 start=1700000000 dir=/lab/nuv\nxyz");
    // The journal goes on after a sync: the new byte is added behind xyz.
    JournalAppend(reinterpret_cast<const uint8_t*>("!"), 1);
    JournalFlush();
    EXPECT_EQ(threadCount(), before + 1) << "the first hand-off starts the writer";
    ASSERT_TRUE(JournalSync());
    EXPECT_EQ(ReadFileBytes(state / "nuv/" + names[0]),
              "NUVJ1 kind=kv318 port=COM1 start=1700000000 dir=/lab/nuv\nxyz!");
    JournalRemove();
    // Removing the journal also ends its writer thread.
    EXPECT_EQ(threadCount(), before);

    // Closed (the program ends) with bytes kept and no writer: they are in the file.
    ASSERT_TRUE(JournalOpen({"kv146", "COM2", 1700000001, "/lab/nuv"}, 100, reason)) << reason;
    JournalAppend(reinterpret_cast<const uint8_t*>("left"), 4);
    JournalClose();
    EXPECT_EQ(threadCount(), before);
    names = EntryNames(state / "nuv");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(ReadFileBytes(state / "nuv/" + names[0]),
              "NUVJ1 kind=kv146 port=COM2 start=1700000001 dir=/lab/nuv\nleft");
}
#endif

TEST_F(JournalTest, RecoveryTakesOnlyTheKindsAndTheDataDirectoryAskedForAndOnlyUnlockedJournals) {
    std::string reason;
    const std::string here = "/lab/nuv z odst\xC4\x99pem";
    // Two journals of the same kind and directory: the first is closed and may be recovered, the
    // second stays open and must be passed over.
    ASSERT_TRUE(JournalOpen({"kv146", "COM1", 1, here}, 100, reason));
    JournalAppend(reinterpret_cast<const uint8_t*>("left"), 4);
    JournalClose(); // left for recovery
    ASSERT_TRUE(JournalOpen({"kv146", "COM1", 2, here}, 100, reason));
    JournalAppend(reinterpret_cast<const uint8_t*>("live"), 4);
    // Puts the bytes into the file, so that only its being open keeps this journal from being
    // offered.
    JournalSync();
    // This kind begins with kv318, which is asked for below, so kinds must match as a whole. Its
    // header also has no directory field.
    WriteFileBytes(state / "nuv/journal-9-9-9.nuvj", "NUVJ1 kind=kv318dos port=COM2 start=3\nd");
    WriteFileBytes(state / "nuv/journal-8-8-8.nuvj", "no journal at all");
    WriteFileBytes(state / "nuv/journal-7-7-7.nuvj",
                   "NUVJ1 kind=ardo port=COM4 start=4 dir=/elsewhere/nuv\nfar");

    std::vector<std::string> offered;
    std::vector<std::string> waiting;
    auto recover = [&](const JournalHeader& header, const std::vector<uint8_t>& bytes,
                       const std::string&) {
        offered.push_back(header.kind + ":" + std::string(bytes.begin(), bytes.end()) + ":" +
                          header.dataDirectory);
        // Returning true says that the bytes were saved, and the journal is then deleted.
        return true;
    };
    auto wait = [&](const JournalHeader& header, size_t count, const std::string& path) {
        waiting.push_back(header.dataDirectory + ":" + std::to_string(count) + ":" + path);
    };
    // The added slash must not make the directory a different one.
    RecoverJournals({"kv318", "kv146", "ardo"}, here + "/", recover, wait);
    EXPECT_EQ(offered, std::vector<std::string>{"kv146:left:" + here}) << "not the open one";
    // Journals of another directory are only announced, with the count of bytes after the header:
    // 3 for "far".
    EXPECT_EQ(waiting,
              std::vector<std::string>{"/elsewhere/nuv:3:" + (state / "nuv/journal-7-7-7.nuvj")});
    // There were five files, and only the recovered one is gone.
    EXPECT_EQ(EntryNames(state / "nuv").size(), 4u)
        << "the open one, kv318dos's, the stranger, the other directory's";

    offered.clear();
    waiting.clear();
    RecoverJournals(
        {"kv318dos"}, here,
        [&](const JournalHeader& header, const std::vector<uint8_t>&, const std::string&) {
            // Joins the port and the directory, so a plain "COM2" also shows that the directory is
            // empty.
            offered.push_back(header.port + header.dataDirectory);
            return false; // could not be saved: it stays
        },
        wait);
    EXPECT_EQ(offered, std::vector<std::string>{"COM2"}) << "a journal naming no directory is ours";
    // The journal of the other directory is of kind ardo, which was not asked for this time, so it
    // is not announced.
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(EntryNames(state / "nuv").size(), 4u);
}

// A damaged header's start time (what the fuzzer found): a number of seconds no
// date of the years 1970 to 9999 has reads as "?", never as a year of 3 or 10 digits.
TEST(JournalStartText, ATimeNoCalendarHasReadsAsAQuestionMark) {
    // 19 is the length of a date and time such as 2023-11-14 with hours, minutes and seconds after
    // it.
    EXPECT_EQ(JournalStartText({"kv318", "COM1", 1700000000, ""}).size(), 19u); // 2023-11-14 ...
    // 253402300800 is the first second of the year 10000 in UTC, just past the limit. The negative
    // value falls in the sixth century, and the largest one over a thousand million years ahead.
    for (int64_t damaged : {-44444448888LL, 44444444444444444LL, 253402300800LL})
        EXPECT_EQ(JournalStartText({"kv318", "COM1", damaged, ""}), "?") << damaged;
}

} // namespace
} // namespace nuv
