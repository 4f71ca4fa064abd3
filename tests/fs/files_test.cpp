/*
 * Drives the handle-based file calls (_lopen, _lcreat, OpenFile, _hread, _hwrite, _llseek,
 * _lclose) against real files. The fixture points NUV_DATA_DIR at a temporary directory, so a name
 * such as c:\nuv\calib.txt lands there. A test typically acts through the calls and then checks
 * the result from outside, by reading the bytes, the permissions or the directory itself. Writes
 * are buffered per handle, so contents are compared after _lclose, and a refused write may first
 * show there. Handles come from one limited table and the last failure is shared state, so the
 * order of calls within a test matters.
 */
#include "platform/fs/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace nuv {
namespace {

using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFileBytes;

// The member order is needed: env reads data.path() while it is constructed, so data has to be
// declared first. Destruction runs the other way round, env before the directory it names.
class FilesTest : public ::testing::Test {
  protected:
    // Counts direct entries only, without descending. Tests use it to prove that creating
    // calib.txt beside CALIB.TXT did not add a second file.
    size_t EntryCount() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(data.path())) {
            ++n;
        }
        return n;
    }
    // Returns text instead of a bool so that a failing comparison shows the count: a refused write
    // reads "wrote -1".
    std::string Write(HFILE f, const std::string& bytes) {
        int32_t n = _hwrite(f, bytes.data(), static_cast<int32_t>(bytes.size()));
        return n == static_cast<int32_t>(bytes.size()) ? "ok" : "wrote " + std::to_string(n);
    }
    // Sizes the buffer first and then cuts it to what was read. A failed read (-1) and the end of
    // the file both give "", so tests that must tell them apart call _hread directly. The count
    // must not be negative, since it becomes a string size.
    std::string Read(HFILE f, int32_t count) {
        std::string out(static_cast<size_t>(count), '\0');
        int32_t n = _hread(f, out.data(), count);
        out.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return out;
    }

    TempDir data;
    ScopedEnv env{"NUV_DATA_DIR", data.path().c_str()};
};

TEST_F(FilesTest, ExistenceTestFindsAFileInAnyCaseAndKeepsNothingOpen) {
    WriteFileBytes(data / "MINI000W.TXT", "x");
    OFSTRUCT of;
    // Success is any value from 0 up; the result is not closed, because OF_EXIST only asks.
    EXPECT_GE(OpenFile("c:\\nuv\\mini000w.txt", &of, OF_EXIST), 0);
    // The structure receives the host path with the letter case found on disk, not the name as it
    // was asked for.
    EXPECT_EQ(std::string(of.szPathName), data / "MINI000W.TXT");
    EXPECT_EQ(OpenFile("c:\\nuv\\mini001w.txt", &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(OpenFile("d:\\nuv\\mini000w.txt", &of, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(OpenFile(nullptr, nullptr, OF_EXIST), HFILE_ERROR);

    // 200 is more than the handle table holds (TheHandleTableRunsOutCleanlyAndRecovers shows
    // that), so a test that kept one handle per call would run out of slots within this loop.
    for (int i = 0; i < 200; ++i) {
        ASSERT_GE(OpenFile("c:\\nuv\\MINI000W.TXT", nullptr, OF_EXIST), 0);
    }
    HFILE f = _lopen("c:\\nuv\\mini000w.txt", READ);
    EXPECT_GE(f, 0) << "the existence tests left no handle open";
    EXPECT_EQ(_lclose(f), 0);
}

TEST_F(FilesTest, CreationEmptiesTheExistingFileOfAnyCaseInsteadOfAddingOne) {
    // Lambdas that capture nothing convert to plain function pointers, which lets calls with
    // different parameters share one table.
    struct Case {
        const char* what;
        HFILE (*create)(const char* name);
    } cases[] = {
        {"_lcreat", [](const char* n) { return _lcreat(n, 0); }},
        {"OpenFile OF_CREATE|OF_READWRITE",
         [](const char* n) { return OpenFile(n, nullptr, OF_CREATE | OF_READWRITE); }},
        {"OpenFile OF_CREATE", [](const char* n) { return OpenFile(n, nullptr, OF_CREATE); }},
    };
    for (const Case& c : cases) {
        // The old text is longer than the new one on purpose: without emptying, writing "new" over
        // "old contents" would leave "new contents".
        WriteFileBytes(data / "CALIB.TXT", "old contents");
        HFILE f = c.create("c:\\nuv\\calib.txt");
        ASSERT_GE(f, 0) << c.what;
        EXPECT_EQ(Write(f, "new"), "ok") << c.what;
        EXPECT_EQ(_llseek(f, 0, FILE_BEGIN), 0);
        // Neither _lcreat nor plain OF_CREATE asks for read access here, yet the handle has to
        // give it.
        EXPECT_EQ(Read(f, 10), "new") << c.what << ": created files are readable too";
        EXPECT_EQ(_lclose(f), 0) << c.what;
        EXPECT_EQ(ReadFileBytes(data / "CALIB.TXT"), "new") << c.what;
        // Still one entry, so calib.txt was resolved to CALIB.TXT rather than created next to it.
        EXPECT_EQ(EntryCount(), 1u) << c.what;
    }
    HFILE f = _lcreat("c:\\nuv\\New.Log", 0);
    ASSERT_GE(f, 0);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_TRUE(std::filesystem::exists(data / "New.Log")) << "a new file keeps its case";
}

TEST_F(FilesTest, ReadOnlyAttributeCreatesAFileWithoutWritePermission) {
    // The attribute 1 affects the permissions of the new file, not this handle, which must stay
    // writable until it is closed.
    HFILE f = _lcreat("c:\\nuv\\ro.txt", 1);
    ASSERT_GE(f, 0);
    EXPECT_EQ(Write(f, "still writable through this handle"), "ok");
    EXPECT_EQ(_lclose(f), 0);
    struct stat st;
    ASSERT_EQ(stat((data / "ro.txt").c_str(), &st), 0);
    // 0222 masks the write bits of owner, group and others; none of them may be set.
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(FilesTest, SeekTruncateAndReadAsTheCalibrationFileUsesThem) {
    HFILE f = OpenFile("c:\\nuv\\calib.txt", nullptr, OF_CREATE | OF_READWRITE);
    ASSERT_GE(f, 0);
    // Each line is 13 bytes: 2 spaces, 5 digits, 2 spaces, a comma, 1 digit, CR and LF. Two lines
    // put the position at 26, and going back 13 lands at the start of the second.
    EXPECT_EQ(Write(f, "  00000  ,1\r\n"), "ok");
    EXPECT_EQ(Write(f, "  00001  ,2\r\n"), "ok");
    EXPECT_EQ(_llseek(f, 0, FILE_CURRENT), 26);
    EXPECT_EQ(_llseek(f, -13, FILE_CURRENT), 13) << "back over the last line";
    EXPECT_EQ(_hwrite(f, "", 0), 0) << "a write of 0 bytes cuts the file here";
    // Seeking to the end returns the file's length, so 13 proves that the second line is gone.
    EXPECT_EQ(_llseek(f, 0, FILE_END), 13);
    EXPECT_EQ(_llseek(f, 0, FILE_BEGIN), 0);
    EXPECT_EQ(Read(f, 100), "  00000  ,1\r\n");
    EXPECT_EQ(Read(f, 100), "") << "0 bytes at the end";
    // The reads left the position at 13, which is also the end, so this cut removes nothing and
    // the first line survives.
    EXPECT_EQ(_lwrite(f, "x", 0), 0) << "_lwrite of 0 bytes cuts too";
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(ReadFileBytes(data / "calib.txt"), "  00000  ,1\r\n");
}

TEST_F(FilesTest, SeekResults) {
    WriteFileBytes(data / "ten", "0123456789");
    HFILE f = _lopen("c:\\nuv\\TEN", READ);
    ASSERT_GE(f, 0);
    // The cases share one handle and run in order, each starting where the last one left the
    // position. In the 10-byte file, 4 plus 2 gives 6, and 5 past the end gives 15, which is
    // allowed. The four refused seeks that follow must not move the position, so asking for it
    // still gives 15. Going back 20 from there would be -5 and is refused.
    struct Case {
        int32_t offset;
        int origin;
        int32_t expected;
    } cases[] = {
        {4, FILE_BEGIN, 4},    {2, FILE_CURRENT, 6},    {-1, FILE_END, 9},  {5, FILE_END, 15},
        {-1, FILE_BEGIN, -1},  {-100, FILE_END, -1},    {0, 3, -1},         {0, -1, -1},
        {0, FILE_CURRENT, 15}, {-20, FILE_CURRENT, -1}, {0, FILE_BEGIN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_llseek(f, c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
    }
    EXPECT_EQ(_lclose(f), 0);
}

TEST_F(FilesTest, OneByteWritesAreCollectedIntoFewSystemWrites) {
    HFILE f = _lcreat("c:\\nuv\\mini000w.bin", 0);
    ASSERT_GE(f, 0);
    const int32_t total = 1 << 20;
    // Only the difference between two readings is used, so system writes made before this point do
    // not count.
    uint64_t before = FileSystemWriteCount();
    for (int32_t i = 0; i < total; ++i) {
        // The pattern i * 7 repeats every 256 bytes, so a lost or doubled byte shifts what follows
        // and shows in the comparison below.
        char byte = static_cast<char>(i * 7);
        ASSERT_EQ(_hwrite(f, &byte, 1), 1) << "at byte " << i;
    }
    // Closing comes before the second reading so that the write of the last, partly filled buffer
    // is counted too.
    EXPECT_EQ(_lclose(f), 0);
    uint64_t writes = FileSystemWriteCount() - before;
    // One system write per full buffer, plus one for a remainder.
    EXPECT_LE(writes, static_cast<uint64_t>(total / kFileWriteBufferSize + 1));
    std::string bytes = ReadFileBytes(data / "mini000w.bin");
    ASSERT_EQ(bytes.size(), static_cast<size_t>(total));
    // The step 4099 is 16 * 256 + 3, so successive samples fall on different places of the
    // 256-byte pattern.
    for (int32_t i = 0; i < total; i += 4099) {
        ASSERT_EQ(bytes[static_cast<size_t>(i)], static_cast<char>(i * 7)) << "at byte " << i;
    }
}

TEST_F(FilesTest, ReadsSeeksAndTruncationSeeBufferedWrites) {
    WriteFileBytes(data / "f", "0123456789");
    HFILE f = _lopen("c:\\nuv\\f", READ_WRITE);
    ASSERT_GE(f, 0);
    // "ab" covers bytes 0 and 1, the read takes 2 to 4, and "XY" covers 5 and 6, giving
    // ab234XY789. Switching between writing and reading has to keep one common position, although
    // the written bytes may still be in the buffer.
    EXPECT_EQ(Write(f, "ab"), "ok");
    EXPECT_EQ(Read(f, 3), "234") << "the read continues after the buffered bytes";
    EXPECT_EQ(Write(f, "XY"), "ok");
    EXPECT_EQ(_llseek(f, 0, FILE_BEGIN), 0);
    EXPECT_EQ(Read(f, 20), "ab234XY789");
    EXPECT_EQ(_llseek(f, 3, FILE_BEGIN), 3);
    EXPECT_EQ(Write(f, "!"), "ok");
    // The "!" went to byte 3, so the position is 4 and the cut leaves ab2!. The buffered "!" must
    // be counted before the cut. A null buffer is accepted because the count is 0.
    EXPECT_EQ(_hwrite(f, nullptr, 0), 0);
    EXPECT_EQ(_lclose(f), 0);
    EXPECT_EQ(ReadFileBytes(data / "f"), "ab2!");
}

TEST_F(FilesTest, ARefusedWriteIsReportedAtTheLatestByClose) {
    // Small writes stay in the buffer; the refusal shows when it is written out.
    HFILE f = _lopen("/dev/full", WRITE);
    ASSERT_GE(f, 0);
    EXPECT_EQ(_hwrite(f, "x", 1), 1);
    EXPECT_EQ(_lclose(f), HFILE_ERROR);

    // The write call that fills the buffer reports it, and every later one too.
    f = _lopen("/dev/full", WRITE);
    ASSERT_GE(f, 0);
    std::string chunk(1000, 'x');
    int32_t failedAt = -1;
    // Stops at the first short write; the limit of 100 only keeps the loop finite.
    for (int32_t i = 0; i < 100 && failedAt < 0; ++i) {
        if (_hwrite(f, chunk.data(), 1000) != 1000) {
            failedAt = i;
        }
    }
    // The chunks that fit have the indexes below the quotient, so the first failing index equals
    // it. With a buffer of 2500 bytes, for example, chunks 0 and 1 fit and chunk 2 fails.
    EXPECT_EQ(failedAt, kFileWriteBufferSize / 1000) << "the first write that did not fit";
    // One byte is refused as well: the handle stays failed once a write-out was refused.
    EXPECT_EQ(_hwrite(f, "x", 1), -1);
    // _lwrite reports an error as 0xFFFF, the 16-bit form of -1, where _hwrite gives -1.
    EXPECT_EQ(_lwrite(f, "x", 1), 0xFFFF);
    EXPECT_EQ(_lclose(f), HFILE_ERROR);

    // A write larger than the buffer goes straight to the system and fails at once.
    f = _lopen("/dev/full", WRITE);
    ASSERT_GE(f, 0);
    std::string big(static_cast<size_t>(kFileWriteBufferSize) * 2, 'y');
    EXPECT_EQ(_hwrite(f, big.data(), static_cast<int32_t>(big.size())), -1);
    EXPECT_EQ(_lclose(f), HFILE_ERROR);
}

#ifndef _WIN32 // /dev/full and /dev/null
// Each failure names its kind, the host path it happened on and the system's reason.
TEST_F(FilesTest, AFailedCallLeavesItsKindPathAndReason) {
    // The lambdas below capture this by reference, so it has to outlive the table.
    const std::string missing = data / "missing.log";
    WriteFileBytes(data / "taken.txt", "x");
    struct Case {
        const char* call;
        std::function<HFILE()> run;
        FailureKind kind;
        std::string where;
        std::string reason;
    };
    // The expected path is the host's, with the case on disk: asking for TAKEN.TXT names
    // taken.txt. The reasons are the C library's English error texts.
    const Case cases[] = {
        {"_lopen of a missing file", [&] { return _lopen(missing.c_str(), READ); },
         FailureKind::NoSuchThing, missing, "No such file or directory"},
        {"OpenFile asking whether it exists",
         [&] { return OpenFile(missing.c_str(), nullptr, OF_EXIST); }, FailureKind::NoSuchThing,
         missing, "No such file or directory"},
        {"_lopen of a directory", [&] { return _lopen(data.path().c_str(), READ); },
         FailureKind::NotSuitable, data.path(), "Is a directory"},
        {"CreateNewFile of a taken name", [&] { return CreateNewFile("c:\\nuv\\TAKEN.TXT"); },
         FailureKind::Exists, data / "taken.txt", "File exists"},
        {"_lclose of a refused write",
         [&] {
             // The one-byte write only reaches the buffer, so the failure recorded here is the one
             // _lclose meets when it writes the buffer out.
             HFILE f = _lopen("/dev/full", WRITE);
             _hwrite(f, "x", 1);
             return _lclose(f);
         },
         FailureKind::NoResources, "/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_EQ(c.run(), HFILE_ERROR);
        // Fetched straight after the call, before another file call can record its own outcome.
        Failure failure = LastFileFailure();
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.where, c.where);
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_EQ(LastFileErrorReason(), c.reason);
    }
}
#endif

TEST_F(FilesTest, BadHandlesGiveErrorsNeverACrash) {
    HFILE closed = _lcreat("c:\\nuv\\x", 0);
    ASSERT_GE(closed, 0);
    ASSERT_EQ(_lclose(closed), 0);
    char byte = 0;
    // Covers the error value, zero, numbers beyond the table, a negative number and a handle
    // already closed. Nothing may be opened between closing that handle and this loop, because its
    // slot could be used again and the number would become valid.
    for (HFILE bad : {HFILE_ERROR, HFILE{0}, HFILE{65}, HFILE{1000}, HFILE{-32768}, closed}) {
        EXPECT_EQ(_hread(bad, &byte, 1), -1) << bad;
        EXPECT_EQ(_hwrite(bad, &byte, 1), -1) << bad;
        // A bad handle gives -1 even for 0 bytes, so the handle is judged before the count.
        EXPECT_EQ(_hwrite(bad, &byte, 0), -1) << bad;
        EXPECT_EQ(_lwrite(bad, &byte, 1), 0xFFFF) << bad;
        EXPECT_EQ(_llseek(bad, 0, FILE_BEGIN), -1) << bad;
        EXPECT_EQ(_lclose(bad), HFILE_ERROR) << bad;
    }
    HFILE f = _lcreat("c:\\nuv\\y", 0);
    ASSERT_GE(f, 0);
    // From here the handle is good and only the arguments are wrong. A null buffer is refused with
    // a count of 1, though a count of 0 allows it.
    EXPECT_EQ(_hwrite(f, &byte, -1), -1) << "negative count";
    EXPECT_EQ(_hread(f, &byte, -1), -1) << "negative count";
    EXPECT_EQ(_hwrite(f, nullptr, 1), -1) << "no buffer";
    EXPECT_EQ(_lclose(f), 0) << "the rejected calls did not spoil the handle";
}

TEST_F(FilesTest, AccessModesAreEnforcedAtTheCallNotLater) {
    WriteFileBytes(data / "ro", "abc");
    HFILE r = _lopen("c:\\nuv\\ro", READ);
    ASSERT_GE(r, 0);
    EXPECT_EQ(_hwrite(r, "x", 1), -1) << "a read-only handle refuses writes at once";
    EXPECT_EQ(_hwrite(r, "", 0), -1) << "and truncation";
    // The refused write and cut left neither the contents nor the position changed.
    EXPECT_EQ(Read(r, 3), "abc");
    EXPECT_EQ(_lclose(r), 0);

    HFILE w = OpenFile("c:\\nuv\\ro", nullptr, OF_WRITE);
    ASSERT_GE(w, 0);
    char byte;
    EXPECT_EQ(_hread(w, &byte, 1), -1) << "a write-only handle cannot read";
    EXPECT_EQ(_lclose(w), 0);
    EXPECT_EQ(ReadFileBytes(data / "ro"), "abc") << "OF_WRITE without OF_CREATE keeps contents";

    EXPECT_EQ(_lopen("c:\\nuv\\ro", 3), HFILE_ERROR) << "no such access mode";
    EXPECT_EQ(_lopen("c:\\nuv\\missing", READ), HFILE_ERROR) << "_lopen does not create";
    EXPECT_EQ(OpenFile("c:\\nuv\\missing", nullptr, OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen(data.path().c_str(), READ), HFILE_ERROR) << "a directory is no file";
}

#ifndef _WIN32 // FIFOs and /dev/null
TEST_F(FilesTest, AFifoOrADeviceIsNoFileAndIsRefusedAtOnce) {
    std::string fifo = data / "pipe.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Without a writer an open for reading would wait for ever.
    for (const std::string& path : {fifo, std::string("/dev/null"), data.path()}) {
        SCOPED_TRACE(path);
        OFSTRUCT of;
        EXPECT_EQ(OpenFile(path.c_str(), &of, OF_READ), HFILE_ERROR);
        EXPECT_EQ(_lopen(path.c_str(), READ), HFILE_ERROR);
    }
    std::string plain = data / "plain.log";
    // Makes an empty regular file, the counterpart that must still open.
    std::fclose(std::fopen(plain.c_str(), "w"));
    HFILE file = _lopen(plain.c_str(), READ);
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_EQ(Read(file, 1), "") << "a regular file reads as before";
    _lclose(file);
}
#endif

#ifndef _WIN32 // on Windows such names are the system's own paths
TEST_F(FilesTest, DosNamesOutsideTheDataDirectoryAreRefused) {
    // Another drive, another directory, and a name that starts in the data directory but climbs
    // out of it through "..".
    for (const char* name : {"d:\\x.txt", "c:\\windows\\x.txt", "c:\\nuv\\..\\x.txt"}) {
        EXPECT_EQ(_lcreat(name, 0), HFILE_ERROR) << name;
        EXPECT_EQ(CreateNewFile(name), HFILE_ERROR) << name;
        // On this host a backslash is an ordinary character, so an unmapped name could become a
        // file of that literal name in the current directory.
        EXPECT_FALSE(std::filesystem::exists(name)) << "nothing created under the raw name";
    }
    std::string host = data / "host.txt";
    HFILE f = _lcreat(host.c_str(), 0);
    EXPECT_GE(f, 0) << "host paths work";
    EXPECT_EQ(_lclose(f), 0);
}
#endif

TEST_F(FilesTest, CreateNewFileRefusesAnExistingNameInAnyCase) {
    WriteFileBytes(data / "MINI000W.LOG", "first");
    // The order matters: the third case creates mini001w.log and the fourth finds it taken. The
    // last one fails because its directory is missing, which must not be reported as a taken name.
    struct Case {
        const char* name;
        bool created;
        bool exists;
    } cases[] = {
        {"c:\\nuv\\MINI000W.LOG", false, true},         {"c:\\nuv\\mini000w.log", false, true},
        {"c:\\nuv\\mini001w.log", true, false},         {"c:\\nuv\\mini001w.log", false, true},
        {"c:\\nuv\\nodir\\mini000w.log", false, false},
    };
    for (const Case& c : cases) {
        HFILE f = CreateNewFile(c.name);
        EXPECT_EQ(f >= 0, c.created) << c.name;
        // Asked before the write and close below. The third case also shows that a success clears
        // the answer left by the refusal before it.
        EXPECT_EQ(LastFileErrorWasExists(), c.exists) << c.name;
        if (f >= 0) {
            EXPECT_EQ(Write(f, "second"), "ok");
            EXPECT_EQ(_lclose(f), 0);
        }
    }
    EXPECT_EQ(ReadFileBytes(data / "MINI000W.LOG"), "first") << "never overwritten";
    EXPECT_EQ(ReadFileBytes(data / "mini001w.log"), "second");
    EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(FilesTest, TheHandleTableRunsOutCleanlyAndRecovers) {
    std::vector<HFILE> open;
    // Opens until the table refuses; 200 only bounds the loop and must not be reached.
    for (int i = 0; i < 200; ++i) {
        HFILE f = _lcreat((data / ("f" + std::to_string(i))).c_str(), 0);
        if (f < 0) {
            break;
        }
        open.push_back(f);
    }
    ASSERT_GE(open.size(), 20u);
    ASSERT_LT(open.size(), 200u) << "the table has an end";
    // f0 exists, so the refusal can only come from the full table.
    EXPECT_EQ(_lopen((data / "f0").c_str(), READ), HFILE_ERROR);
    EXPECT_EQ(_lclose(open.back()), 0);
    open.pop_back();
    HFILE again = _lopen((data / "f0").c_str(), READ);
    EXPECT_GE(again, 0) << "a closed slot is used again";
    EXPECT_EQ(_lclose(again), 0);
    // The handle taken off the list and the reopened one are closed already, so each handle is
    // closed once.
    for (HFILE f : open) {
        EXPECT_EQ(_lclose(f), 0);
    }
}

} // namespace
} // namespace nuv
