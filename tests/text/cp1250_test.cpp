#include "platform/text/cp1250.h"

#include <gtest/gtest.h>

#include <string>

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

// A host file name in a program text (a caption) shows as the host has it.
TEST(Cp1250, HostNamesInTextsShowAsTheHostHasThem) {
    struct Case {
        std::string name;   // as the host has it (UTF-8), or already code page 1250
        std::string inText; // in the program's text
    };
    const Case cases[] = {
        {"/home/lab/CALIB.TXT", "/home/lab/CALIB.TXT"},
        {"/home/łukasz/próby.log", "/home/\xB3ukasz/pr\xF3"
                                   "by.log"},                     // code page 1250 holds it
        {"/home/lab/Журнал.log", "\x0E/home/lab/Журнал.log\x0F"}, // it does not
        {"C:\\NUV\\pr\xF3"
         "ba.log",
         "C:\\NUV\\pr\xF3"
         "ba.log"}, // no UTF-8: 1250 already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "Kalibracja  [" + HostNameForText(c.name) + "]";
        EXPECT_EQ(text, "Kalibracja  [" + c.inText + "]");
        std::string shown = Cp1250ToUtf8(text);
        if (c.name.find('\\') == std::string::npos) {
            EXPECT_EQ(shown, "Kalibracja  [" + c.name + "]") << "shown as the host has it";
        }
    }
}

// A path too long for the status line keeps its start and its end, never half
// a character.
TEST(Cp1250, ALongTextIsCutInItsMiddleWithAnEllipsis) {
    struct Case {
        std::string text;
        size_t room;
        std::string cut;
    };
    const Case cases[] = {
        {"/home/lab/nuv/MINI000W.TXT", 26, "/home/lab/nuv/MINI000W.TXT"},
        {"/home/lab/nuv/MINI000W.TXT", 11, "/home\u2026W.TXT"},
        {"/home/lab/nuv/MINI000W.TXT", 10, "/hom\u2026W.TXT"},
        {"/d/\u0142\u00f3d\u017a/\u017c\u00f3\u0142w.txt", 9, "/d/\u0142\u2026.txt"},
        {"abc", 1, "\u2026"},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.room));
        EXPECT_EQ(CutInTheMiddle(c.text, c.room), c.cut);
    }
}
