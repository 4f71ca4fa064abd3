/*
 * Runs the text helpers through tables of cases. ReplaceFirst, DeleteChars and InsertText change
 * the text where it stands, so each case gets a fresh Buffer, and both the returned pointer and
 * the resulting bytes are checked. Positions count from 0. A pattern that is not found, or a
 * position outside the text, leaves the text as it was.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nuv {
namespace {

// A text in a buffer with room to grow, as the callers provide.
struct Buffer {
    // strcpy checks no length: a text, together with what the test adds to it, must fit in 98
    // characters and the terminator.
    explicit Buffer(const char* text) { std::strcpy(bytes, text); }
    char bytes[99];
};

TEST(FindTextTest, AnswersTheFirstOccurrenceOrMinusOne) {
    struct Case {
        const char* text;
        const char* pattern;
        // Index from 0, or -1. In the first case "(", two spaces, five digits and two spaces come
        // before ")": 1 + 2 + 5 + 2 = 10. An empty pattern gives -1 even in an empty text, where
        // strstr would find it at the start.
        int16_t expected;
    } cases[] = {
        {"(  00012  )  00003", ")", 10},
        {"abcabd", "abd", 3}, // after the partial match "ab" at 0 fails
        {"aab", "ab", 1},     // the walk restarts one after the candidate start
        {"ababac", "abac", 2},
        {"abc", "", -1},
        {"", "", -1},
        {"", "a", -1},
        {"abc", "abcd", -1},
        {"abc", "abc", 0},
        {"xyz", "z", 2},
        {"ab", "b", 1},
        {"Kana\xB3", "\xB3", 4},
        {"ABC", "abc", -1}, // case-sensitive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindText(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
    }
}

TEST(ReplaceFirstTest, ReplacesOnlyTheFirstOccurrence) {
    struct Case {
        const char* text;
        const char* oldText;
        // May be longer than the old text, which moves the tail: "b" to "xyz" turns "abc" into
        // "axyzc". An empty one deletes.
        const char* newText;
        const char* expected;
    } cases[] = {
        {"0,5", ",", ".", "0.5"},     {"1,2,3", ",", ".", "1.2,3"}, {"12", ",", ".", "12"},
        {"abc", "b", "xyz", "axyzc"}, {"abc", "abc", "", ""},       {"abc", "", "x", "abc"},
        {"abc", "c", "de", "abde"},
    };
    for (const Case& c : cases) {
        Buffer b(c.text);
        EXPECT_EQ(ReplaceFirst(b.bytes, c.oldText, c.newText), b.bytes);
        EXPECT_STREQ(b.bytes, c.expected) << c.text << " " << c.oldText << "->" << c.newText;
    }
}

TEST(DeleteCharsTest, RemovesInsideTheTextAndCutsAtItsEnd) {
    struct Case {
        const char* text;
        int16_t position;
        // A count past the end is cut to what is left: 5 from position 4 of "abcdef" removes only
        // "ef". Zero or less removes nothing.
        int16_t count;
        const char* expected;
    } cases[] = {
        {"abcdef", 4, 5, "abcd"},    {"abcdef", 1, 2, "adef"},   {"abcdef", 0, 6, ""},
        {"abcdef", 2, 4, "ab"},      {"abcdef", 0, 0, "abcdef"}, {"abcdef", 2, -1, "abcdef"},
        {"abcdef", -1, 2, "abcdef"}, {"abcdef", 6, 1, "abcdef"}, {"abcdef", 40, 1, "abcdef"},
    };
    for (const Case& c : cases) {
        Buffer b(c.text);
        EXPECT_EQ(DeleteChars(b.bytes, c.position, c.count), b.bytes);
        EXPECT_STREQ(b.bytes, c.expected) << c.position << "," << c.count;
    }
}

TEST(InsertTextTest, InsertsBeforeThePositionAndAppendsAtTheEnd) {
    struct Case {
        const char* text;
        // The length itself is valid here and appends, as 3 does for "abc"; DeleteChars treats
        // that position as outside the text.
        int16_t position;
        const char* insertion;
        const char* expected;
    } cases[] = {
        {"abc", 3, "de", "abcde"}, {"abc", 0, "xy", "xyabc"}, {"abc", 1, "-", "a-bc"},
        {"", 0, "new", "new"},     {"abc", 1, "", "abc"},     {"abc", -1, "x", "abc"},
        {"abc", 4, "x", "abc"},
    };
    for (const Case& c : cases) {
        Buffer b(c.text);
        EXPECT_EQ(InsertText(b.bytes, c.position, c.insertion), b.bytes);
        EXPECT_STREQ(b.bytes, c.expected) << c.text << " at " << c.position;
    }
}

TEST(JoinTextsTest, JoinsIntoTheDestinationWhichMayBeTheFirstText) {
    char dest[99] = "garbage";
    EXPECT_EQ(JoinTexts(dest, "COM2", ":9600,n,8,1"), dest);
    EXPECT_STREQ(dest, "COM2:9600,n,8,1");
    // Destination and first text are the same buffer, so the 15 characters there must survive
    // until " /" is added behind them.
    JoinTexts(dest, dest, " /");
    EXPECT_STREQ(dest, "COM2:9600,n,8,1 /");
    JoinTexts(dest, "", "");
    EXPECT_STREQ(dest, "");
}

TEST(IsBlankTest, OnlySpacesCountAsBlank) {
    struct Case {
        const char* text;
        int16_t expected;
    } cases[] = {
        {"", 1}, {"   ", 1}, {" a ", 0}, {"\t", 0}, {"x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBlank(c.text), c.expected) << "[" << c.text << "]";
    }
}

} // namespace
} // namespace nuv

TEST(EqualIgnoringCaseTest, OnlyTheCaseOfAsciiLettersIsIgnored) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // In the "kv31" case one text is the start of the other: being equal up to there is not
    // enough.
    const Case cases[] = {
        {"receive", "RECEIVE", true},
        {"Mini000W.txt", "MINI000W.TXT", true},
        {"", "", true},
        {"kv318", "kv31", false},
        {"kv318", "kv319", false},
        {"\xB9", "\xA5", false}, // ą and Ą of code page 1250 are no ASCII letters
    };
    for (const Case& c : cases)
        EXPECT_EQ(nuv::EqualIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}
