/*
 * Checks that a real number is written to an INI file as text and comes back as the same value.
 * Reading answers 1 when the value starts with a number, leading spaces allowed; otherwise it
 * answers 0 and hands back the caller's default. Both directions use the shared SettingsAnswer: a
 * write leaves its formatted text there, and a read leaves the value there, cut to 98 characters.
 */
#include "common/ini_real.h"

#include <gtest/gtest.h>

#include <string>

#include "common/settings_answer.h"
#include "platform/fs/settings.h"
#include "tests/support/temp_dir.h"

namespace nuv {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

class IniRealTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string ini = dir / "KV318COM.INI";
};

TEST_F(IniRealTest, ReadsANumberOrKeepsTheDefault) {
    WriteFileBytes(ini, "[Communication]\n"
                        "Speed=19200\n"
                        "Text=abc\n"
                        "Empty=\n"
                        "Padded=  300.6 baud\n"
                        "Comma=0,5\n");
    // "0,5" counts as a number: parsing stops at the comma, so the answer is 1 with 0.0, neither
    // 0.5 nor the default.
    struct Case {
        const char* key;
        int16_t answer;
        double result;
    } cases[] = {
        {"Missing", 0, 9600.0}, {"Text", 0, 9600.0},  {"Empty", 0, 9600.0},
        {"Speed", 1, 19200.0},  {"Padded", 1, 300.6}, {"Comma", 1, 0.0},
    };
    for (const Case& c : cases) {
        // -1 is neither the default nor a value in the file, so a result left unwritten would
        // show.
        double result = -1;
        EXPECT_EQ(ReadIniReal("Communication", c.key, 9600.0, &result, ini.c_str()), c.answer)
            << c.key;
        EXPECT_EQ(result, c.result) << c.key;
    }
    double result = -1;
    EXPECT_EQ(ReadIniReal("Communication", "Speed", 1.0, &result, (dir / "none").c_str()), 0);
    EXPECT_EQ(result, 1.0) << "a missing file keeps the default";
}

TEST_F(IniRealTest, WritesSixDecimalsThatReadBack) {
    WriteIniReal("Communication", "DTR2 COM Speed", 9600, ini.c_str());
    EXPECT_EQ(ReadFileBytes(ini), "[Communication]\nDTR2 COM Speed=9600.000000\n");
    EXPECT_STREQ(SettingsAnswer, "9600.000000") << "the text went through the shared answer";

    WriteIniReal("Communication", "DTR2 COM Speed", 300.6, ini.c_str());
    double result = 0;
    // The lower-case key finds the entry written in mixed case.
    EXPECT_EQ(ReadIniReal("Communication", "dtr2 com speed", 9600, &result, ini.c_str()), 1);
    EXPECT_EQ(result, 300.6);
    EXPECT_EQ(ReadFileBytes(ini), "[Communication]\nDTR2 COM Speed=300.600000\n");
}

TEST_F(IniRealTest, AnswersLongerThanTheSharedBufferAreCut) {
    // 97 ones and four more digits make 101 characters; the cut drops "345".
    WriteFileBytes(ini, "[C]\nLong=" + std::string(97, '1') + "2345\n");
    double result = 0;
    EXPECT_EQ(ReadIniReal("C", "Long", 0, &result, ini.c_str()), 1);
    EXPECT_EQ(std::string(SettingsAnswer), std::string(97, '1') + "2") << "98 characters";
}

} // namespace
} // namespace nuv
