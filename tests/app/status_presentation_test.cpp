// What `kv318com receive` prints for the status line: on a pipe each change once
// and the statistics at most once a second plus the last; on a terminal one line
// rewritten in place with a bar.
#include "app/status_presentation.h"

#include <gtest/gtest.h>

#include <string>

namespace nuv {
namespace {

// Times given to the presentation are in microseconds.
constexpr uint64_t kSecond = 1000000;

// "Cały bufor: %010lu B ..." in code page 1250, as the Ardo receiver composes it.
std::string statistics(unsigned count) {
    char text[96];
    // The literal is split after \xB9 because the d that follows is a hex digit and would be read
    // into the escape.
    std::snprintf(text, sizeof text,
                  "Ca\xB3y bufor: %010u B    \xAF\xB9"
                  "dano: 00001 B     Odebrano: 00001 B",
                  count);
    return text;
}
// The same as printed: UTF-8, a line of its own.
std::string utf8Statistics(unsigned count) {
    std::string line = statistics(count);
    line = line.substr(0, line.find('\xB3')) + "\xC5\x82" + line.substr(line.find('\xB3') + 1);
    // The two bytes AF B9 become four in UTF-8, so z + 2 steps over both old ones.
    size_t z = line.find('\xAF');
    return line.substr(0, z) + "\xC5\xBB\xC4\x85" + line.substr(z + 2) + "\n";
}

TEST(StatusPresentation, OnAPipeEachChangeOnceAndTheStatisticsOnceASecondAndLast) {
    StatusPresentation p(StatusPresentation::Mode::Lines, 80);
    EXPECT_EQ(p.status("Waiting...", 0, 0), "Waiting...\n");
    EXPECT_EQ(p.status("Waiting...", 0, 10), "") << "a text repeated in a row once";
    EXPECT_EQ(p.status(statistics(1), 1, 100), utf8Statistics(1)) << "the first count at once";
    // Counts 2 to 999 come at 300 to 100000 us, all inside the second that began with the print at
    // 100, so each replaces the one held before it.
    for (unsigned n = 2; n < 1000; ++n)
        EXPECT_EQ(p.status(statistics(n), n, 100 + n * 100), "") << n;
    EXPECT_EQ(p.dueUs(), 100 + kSecond);
    EXPECT_EQ(p.tick(100 + kSecond - 1), "");
    EXPECT_EQ(p.tick(100 + kSecond), utf8Statistics(999))
        << "the held count when its second is over";
    EXPECT_EQ(p.dueUs(), 0u);
    // The tick at 100 + kSecond printed a count and began a new second, so 1500 is held 5 us
    // later.
    EXPECT_EQ(p.status(statistics(1500), 1500, 100 + kSecond + 5), "");
    EXPECT_EQ(p.status("User break!", 1500, 100 + kSecond + 6),
              utf8Statistics(1500) + "User break!\n")
        << "the last count before the next text";
    EXPECT_EQ(p.finish(), "");
}

TEST(StatusPresentation, OnATerminalOneLineInPlaceWithABar) {
    StatusPresentation p(StatusPresentation::Mode::Terminal, 120);
    EXPECT_EQ(p.status("Waiting...", 0, 0), "\rWaiting...\x1b[K");
    EXPECT_EQ(p.status("Waiting...", 0, 1), "") << "the same text is not written again";
    // 204800 of 409600 is half: 10 of the 20 cells. No rate is shown yet, as this is the first
    // count.
    EXPECT_EQ(p.status(statistics(204800), 204800, kSecond),
              "\r[##########..........]  50% 204800 of 409600 B  " +
                  utf8Statistics(204800).substr(0, utf8Statistics(204800).size() - 1) + "\x1b[K");
    // The rate runs from the first count: 204800 more bytes in 2 s make 102400 B/s. The 72 bytes
    // compared include the \r and a two-byte letter.
    EXPECT_EQ(p.status(statistics(409600), 409600, 3 * kSecond).substr(0, 72),
              "\r[####################] 100% 409600 of 409600 B, 102400 B/s  Ca\xC5\x82y bufor");
    EXPECT_EQ(p.beforeOwnLine(), "\n") << "an error or saved: line goes below the status";
    // The cursor is already on a fresh line, so a second call adds nothing.
    EXPECT_EQ(p.beforeOwnLine(), "");
    // The first test number seen is the total: at 4 none of 4 is done, and at 1 three are, which
    // gives 75% and 15 cells.
    EXPECT_EQ(p.status("Test 4 /only text, no curves/ ...", 10, 4 * kSecond),
              "\r[....................]   0% 4 of 4 tests left, 10 B  Test 4 /only text, no "
              "curves/ ...\x1b[K");
    EXPECT_EQ(p.status("Test 1 /only text, no curves/ ...", 900, 5 * kSecond).substr(0, 28),
              "\r[###############.....]  75%");
    EXPECT_EQ(p.finish(), "\n");
}

TEST(StatusPresentation, ATerminalLineIsCutToTheWidth) {
    StatusPresentation p(StatusPresentation::Mode::Terminal, 40);
    std::string line = p.status(statistics(100), 100, 0);
    ASSERT_EQ(line.substr(0, 1), "\r");
    // Drops the leading \r and the three bytes of \x1b[K, which take no column.
    std::string shown = line.substr(1, line.size() - 1 - 3);
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so a two-byte letter is one column. The
    // expected 39 leaves the last of the 40 columns free.
    size_t columns = 0;
    for (unsigned char c : shown)
        columns += (c & 0xC0) != 0x80;
    EXPECT_EQ(columns, 39u) << shown;
}

} // namespace
} // namespace nuv
