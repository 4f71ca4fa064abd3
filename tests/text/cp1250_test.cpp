#include "platform/text/cp1250.h"

#include <gtest/gtest.h>

using namespace nuv;

TEST(Cp1250, PolishLettersBecomeUtf8AndBack) {
    struct Case {
        const char* cp1250;
        const char* utf8;
    } cases[] = {
        {"Prosz\xEA czeka\xE6 ...", "Proszę czekać ..."},
        {"\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF", "ĄĆĘŁŃÓŚŹŻ"},
        {"\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF", "ąćęłńóśźż"},
        {"plain ASCII 0123", "plain ASCII 0123"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1250ToUtf8(c.cp1250), c.utf8);
        EXPECT_EQ(Utf8ToCp1250(c.utf8), c.cp1250);
    }
}

TEST(Cp1250, UnusedBytesAndForeignCharactersAreMarked) {
    EXPECT_EQ(Cp1250ToCodePoint(0x81), 0xFFFDu);
    EXPECT_EQ(Cp1250ToCodePoint(0x80), 0x20ACu); // the euro sign
    EXPECT_EQ(Utf8ToCp1250("日本"), "??");
    EXPECT_EQ(Utf8ToCp1250("\xFF"), "?") << "a broken sequence";
}
