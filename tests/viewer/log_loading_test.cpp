/*
 * Checks that loading a log either replaces the start of the transfer buffer and sets the count
 * and name, or leaves the old data in place. Each test scripts the file chooser, calls
 * LoadLogIntoBuffer directly or clicks the chart's load button, then inspects commLink,
 * ardoLogName and the recorded message boxes. The buffer is global state, so the fixture fills it
 * with known bytes before each test. The last test follows the same outcomes through to the
 * chart's caption and drawn curve.
 */
#include "viewer/log_loading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/cp1250.h"
#include "platform/text/system_reason.h"
#include "resources/program_texts.h"
#include "viewer_fixture.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

// Starts each test with a full buffer of known, non-zero contents, so both a stray write and a
// wrongly cleared tail show up against before_.
class LogLoadingTest : public ViewerTest {
  protected:
    void SetUp() override {
        // Must come first: the base class allocates the buffer and zeroes it, which would wipe the
        // pattern copied below.
        ViewerTest::SetUp();
        before_ = pattern(kTransferBufferSize, 3);
        std::memcpy(commLink.bufferAddress, before_.data(), before_.size());
        // No file in these tests has 1234 bytes, so a count that was overwritten cannot pass for
        // the old one.
        commLink.receivedCount = 1234;
    }

    // Returns a copy of the whole buffer, so a snapshot stays as it was when a later load writes
    // to the buffer.
    std::vector<uint8_t> buffer() const {
        return std::vector<uint8_t>(commLink.bufferAddress,
                                    commLink.bufferAddress + kTransferBufferSize);
    }

    void expectUnchanged(const char* what) {
        EXPECT_EQ(commLink.receivedCount, 1234u) << what;
        EXPECT_TRUE(buffer() == before_) << what << ": the buffer changed";
    }

    std::vector<uint8_t> before_;
};

TEST_F(LogLoadingTest, TheWholeFileReplacesTheBuffersFirstBytes) {
    const std::string log = path("ardo000w.log");
    // Salt 99 against the 3 in before_ makes every byte differ by 96 modulo 256, so no uncopied
    // byte can match by chance.
    std::vector<uint8_t> bytes = pattern(1000, 99);
    writeFile(log, bytes);
    chooseAnswers(log);

    EXPECT_EQ(LoadLogIntoBuffer(owner_), 1);
    EXPECT_EQ(commLink.receivedCount, 1000u);
    std::vector<uint8_t> now = buffer();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), now.begin()));
    EXPECT_TRUE(std::equal(now.begin() + 1000, now.end(), before_.begin() + 1000))
        << "bytes past the file keep what they held";
    EXPECT_STREQ(ardoLogName, log.c_str());
    EXPECT_STREQ(openRequest.chosenTitle, "ardo000w.log");

    ASSERT_EQ(requests_.size(), 1u);
    // This refers into requests_, and the next load appends to that vector and may move its
    // elements: don't use it after the second call.
    const ChooseFileRequest& asked = requests_[0];
    EXPECT_EQ(asked.owner, owner_);
    EXPECT_EQ(asked.title, "Odczyt pliku do bufora");
    EXPECT_EQ(asked.filterName, "Bufor Transmisji (*.log)");
    EXPECT_EQ(asked.filterPattern, "*.log");
    EXPECT_EQ(asked.defaultExtension, "log");
    EXPECT_EQ(asked.initialPath, "") << "nothing chosen yet";

    EXPECT_EQ(LoadLogIntoBuffer(owner_), 1);
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[1].initialPath, log) << "the last choice is offered again";
}

TEST_F(LogLoadingTest, CancelChangesNothing) {
    // Fills in a path and still returns false, to show that the return value decides and not the
    // string left behind.
    headless::setFileChooser([](const ChooseFileRequest&, std::string& chosen) {
        chosen = "/typed/but/cancelled.log";
        return false;
    });
    EXPECT_EQ(LoadLogIntoBuffer(owner_), 0);
    expectUnchanged("cancel");
    EXPECT_STREQ(ardoLogName, "c:\\nuv\\ardo%03iw.log");
    EXPECT_STREQ(openRequest.chosenPath, "");
}

TEST_F(LogLoadingTest, SizesUpToTheBufferLoad) {
    // The edges of the accepted range. An empty file is a successful load with count 0, and the
    // odd size 1001 shows that the count is in bytes, not in 16-bit samples.
    for (size_t size : {size_t{0}, size_t{1}, size_t{1001}, size_t{kTransferBufferSize}}) {
        const std::string log = path("size.log");
        std::vector<uint8_t> bytes = pattern(size, 200);
        writeFile(log, bytes);
        chooseAnswers(log);
        // Keeps the passes independent of their order: a 1-byte pass after the 1001-byte one would
        // otherwise find that file's bytes at 1 to 1000 and fail the tail check.
        std::memcpy(commLink.bufferAddress, before_.data(), before_.size());
        EXPECT_EQ(LoadLogIntoBuffer(owner_), 1) << size;
        EXPECT_EQ(commLink.receivedCount, size);
        std::vector<uint8_t> now = buffer();
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), now.begin())) << size;
        // At the full buffer size this range is empty and compares equal.
        EXPECT_TRUE(std::equal(now.begin() + static_cast<long>(size), now.end(),
                               before_.begin() + static_cast<long>(size)))
            << size;
        EXPECT_EQ(FileLength(log.c_str()), static_cast<int64_t>(size));
    }
    EXPECT_TRUE(headless::messageBoxes().empty());
}

TEST_F(LogLoadingTest, AFileLargerThanTheBufferIsRefusedWithAMessage) {
    const std::string log = path("big.log");
    // One byte over the limit, 409601 against 409600, the smallest size that must be refused.
    writeFile(log, pattern(kTransferBufferSize + 1, 1));
    chooseAnswers(log);
    EXPECT_EQ(LoadLogIntoBuffer(owner_), 0);
    expectUnchanged("too large");
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    const ui::MessageBoxRecord& box = headless::messageBoxes()[0];
    // The text is in code page 1250, where \xBF is a dotted z and \xA0 a no-break space. The
    // literals are split after \xA0 because the B that follows is a hex digit and would be read as
    // part of the escape.
    EXPECT_EQ(box.text, "Plik " + log +
                            " jest za du\xBFy dla bufora transmisji (409601\xA0"
                            "B, bufor 409600\xA0"
                            "B)!")
        << "no line breaks between a number and its unit";
    EXPECT_EQ(box.type & MB_ICONSTOP, MB_ICONSTOP);
    EXPECT_STREQ(ardoLogName, "c:\\nuv\\ardo%03iw.log")
        << "the buffer holds the old data: the name stays the old one's";
}

TEST_F(LogLoadingTest, ALogOfSeveralGibibytesIsTooLargeNotASilentFailure) {
    // A sparse file: its size is past what 32 bits hold, its blocks take no room.
    const std::string log = path("huge.log");
    writeFile(log, pattern(1, 1));
    // The low 32 bits of this size are 7, so a length cut to 32 bits would look like a tiny file
    // that fits.
    const uintmax_t size = 4'294'967'296ull + 7;
    std::filesystem::resize_file(log, size);
    chooseAnswers(log);
    EXPECT_EQ(FileLength(log.c_str()), static_cast<int64_t>(size));
    EXPECT_EQ(LoadLogIntoBuffer(owner_), 0);
    expectUnchanged("huge");
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_NE(headless::messageBoxes()[0].text.find("(4294967303\xA0"
                                                    "B, bufor 409600\xA0"
                                                    "B)"),
              std::string::npos)
        << headless::messageBoxes()[0].text;
}

// What cannot be read leaves buffer, count and name, and says why in the
// window's Polish: the chart still shows the old data.
TEST_F(LogLoadingTest, FilesThatCannotBeReadLeaveBufferAndCountAndSayWhy) {
    SetMessageLanguage(Language::Polish);
    const std::string locked = path("locked.log");
    writeFile(locked, pattern(10, 0));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    struct Case {
        const char* what;
        std::string chosen;
        // The errno value whose system reason must end the message.
        int error;
    };
    // A directory can be opened for reading on Linux; it is the read that fails, with EISDIR.
    std::vector<Case> cases = {
        {"vanished", path("gone.log"), ENOENT}, // chosen, then gone before the read
        {"directory", root_, EISDIR},
    };
    if (access(locked.c_str(), R_OK) != 0) // root reads it anyway
        cases.push_back({"unreadable", locked, EACCES});
    for (const Case& c : cases) {
        // Boxes pile up over the cases, so each case expects one more than before it, not a total
        // of one.
        size_t boxesBefore = headless::messageBoxes().size();
        chooseAnswers(c.chosen);
        EXPECT_EQ(LoadLogIntoBuffer(owner_), 0) << c.what;
        expectUnchanged(c.what);
        EXPECT_STREQ(ardoLogName, "c:\\nuv\\ardo%03iw.log") << c.what;
        ASSERT_EQ(headless::messageBoxes().size(), boxesBefore + 1) << c.what;
        const ui::MessageBoxRecord& box = headless::messageBoxes().back();
        // SystemReason gives UTF-8 while the box holds code page 1250, so the reason is converted
        // before comparing; the path goes in as it was chosen.
        EXPECT_EQ(box.text, "Nie mo\xBFna odczyta\xE6 pliku " + c.chosen + ": " +
                                Utf8ToCp1250(SystemReason(c.error, Language::Polish)))
            << c.what;
        EXPECT_EQ(box.type & MB_ICONSTOP, MB_ICONSTOP) << c.what;
    }
    // A missing file has length -1, which keeps it apart from an empty one with length 0.
    EXPECT_EQ(FileLength(path("gone.log").c_str()), -1);
    SetMessageLanguage(Language::English);
}

TEST_F(LogLoadingTest, AFileThatVanishesWhileTheChooserIsOpen) {
    const std::string log = path("brief.log");
    writeFile(log, pattern(64, 5));
    // The file exists when the chooser is called and is deleted before the choice is returned, so
    // the loader gets a path that was valid a moment ago.
    headless::setFileChooser([log](const ChooseFileRequest&, std::string& chosen) {
        chosen = log;
        unlink(log.c_str());
        return true;
    });
    EXPECT_EQ(LoadLogIntoBuffer(owner_), 0);
    expectUnchanged("vanished");
}

#ifndef _WIN32 // Windows paths stop at 260 characters before the name area does
TEST_F(LogLoadingTest, APathLongerThanTheNameAreaIsRefused) {
    std::string deep = root_;
    // Each step adds 27 characters and one directory level, because create_directory makes a
    // single level and file systems limit the length of one name.
    while (deep.size() < kPathSize + 10) {
        deep += "/abcdefghijklmnopqrstuvwxyz";
        ASSERT_TRUE(std::filesystem::create_directory(deep));
    }
    const std::string log = deep + "/long.log";
    writeFile(log, pattern(10, 0));
    chooseAnswers(log);
    EXPECT_EQ(LoadLogIntoBuffer(owner_), 0);
    expectUnchanged("long path");
    EXPECT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_STREQ(ardoLogName, "c:\\nuv\\ardo%03iw.log");
}
#endif

TEST_F(LogLoadingTest, TheLoadButtonReloadsAndRedrawsTheChart) {
    HWND chart = openChart();
    std::vector<uint8_t> zeros(kTransferBufferSize, 0);
    const std::string log = path("flat.log");
    // Samples are 16 bits, low byte first: sample 1 is bytes 2 and 3, so this gives it the value
    // 200 and leaves the others at 0.
    zeros[2] = 200; // VOL sample 1
    writeFile(log, zeros);

    headless::setFileChooser(nullptr); // cancelled: the caption stays
    ASSERT_TRUE(headless::click(chart, kIdChartLoad));
    EXPECT_EQ(headless::caption(chart), "Wykres danych Ardo");

    chooseAnswers(log);
    ASSERT_TRUE(headless::click(chart, kIdChartLoad));
    paint(chart);
    EXPECT_EQ(headless::caption(chart), "Wykres danych Ardo - " + log);
    EXPECT_EQ(commLink.receivedCount, kTransferBufferSize);
    // With markers drawn, each curve segment is followed by four marker sides, so curvePoints
    // takes every fifth line.
    std::vector<POINT> curve = curvePoints(headless::drawing(chart, kIdChartPlot), true);
    ASSERT_GE(curve.size(), 3u);
    const RECT& r = chartView.plotRect;
    // Rounds the half height down from the bottom edge: with top 0 and bottom 301 this is 151,
    // while (top + bottom) / 2 would give 150.
    int32_t middle = r.bottom - (r.bottom - r.top) / 2;
    EXPECT_EQ(curve[0].y, middle);
    // Screen y grows downwards, so a positive sample lies above the middle, here one pixel per
    // unit.
    EXPECT_EQ(curve[1].y, middle - 200);
    EXPECT_EQ(curve[2].y, middle);

    ::unlink(log.c_str()); // a failed load redraws too, from what the buffer holds
    // The chooser set above still answers with the same path, whose file is now gone.
    ASSERT_TRUE(headless::click(chart, kIdChartLoad));
    paint(chart);
    curve = curvePoints(headless::drawing(chart, kIdChartPlot), true);
    ASSERT_GE(curve.size(), 2u);
    EXPECT_EQ(curve[1].y, middle - 200);
    EXPECT_EQ(headless::caption(chart), "Wykres danych Ardo - " + log)
        << "the title names the log the buffer holds";
    // The count covers the whole test so far, so it also shows that neither the cancelled nor the
    // successful load raised a box.
    EXPECT_EQ(headless::messageBoxes().size(), 1u) << "a log that is gone is said";

    const std::string big = path("big.log");
    writeFile(big, pattern(kTransferBufferSize + 1, 1));
    chooseAnswers(big);
    ASSERT_TRUE(headless::click(chart, kIdChartLoad));
    EXPECT_EQ(headless::messageBoxes().size(), 2u) << "za du\xBFy";
    EXPECT_EQ(headless::caption(chart), "Wykres danych Ardo - " + log);
    EXPECT_STREQ(ardoLogName, log.c_str()) << "\"Edycja logu\" opens the log that is drawn";
}

} // namespace
