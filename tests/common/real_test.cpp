/*
 * Holds FormatReal, ParseRealStrict and ParseReal to what the C library's printf and scanf give
 * for the same input. Format and Printf bring both sides to strings that can be compared, and
 * Scanf supplies the expected reading. The library's answers follow LC_NUMERIC, so these
 * comparisons need the "C" locale. The last test switches to a locale with a decimal comma and
 * puts "C" back at its end.
 */
#include "common/real.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "tests/support/temp_dir.h"

namespace nuv {
namespace {

std::string Format(double value, int16_t width, int16_t precision) {
    char dest[kRealTextSize];
    EXPECT_EQ(FormatReal(value, dest, width, precision), dest);
    return dest;
}

// What printf itself gives in the "C" locale the tests run in, cut as FormatReal cuts.
std::string Printf(double value, int width, int precision) {
    // Room for the longest result: 1e308 has 309 digits, which with the point and 200 decimals
    // makes 510 characters.
    char out[1024];
    // One negative argument drops both, so width 3 with precision -1 gives plain "2.500000".
    // Handed to "*", a negative width would mean left alignment instead.
    if (width < 0 || precision < 0) {
        std::snprintf(out, sizeof out, "%lf", value);
    } else {
        std::snprintf(out, sizeof out, "%*.*lf", width, precision, value);
    }
    return std::string(out).substr(0, kRealTextSize - 1);
}

TEST(FormatRealTest, ExamplesOfTheProgram) {
    EXPECT_EQ(Format(2.5, -1, 2), "2.500000");
    EXPECT_EQ(Format(2.5, 6, 2), "  2.50");
    EXPECT_EQ(Format(9600, -1, -1), "9600.000000");
    EXPECT_EQ(Format(2.5, 3, -1), "2.500000") << "a negative precision also means %lf";
}

TEST(FormatRealTest, MatchesPrintfForEveryWidthAndPrecision) {
    // -0.0 must keep its sign. 0.125 and 0.375 are exact in binary, so two decimals make them true
    // ties for rounding, while 0.005 is not exact.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             2.5,
                             0.125,
                             0.375,
                             0.005,
                             -1234.5678,
                             9600,
                             300.6,
                             1e20,
                             -1e-7,
                             1e308,
                             5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::nan("")};
    const int widths[] = {-1, 0, 1, 6, 12, 40, 97, 98, 150};
    const int precisions[] = {-1, 0, 1, 2, 3, 6, 10, 17, 60, 200};
    for (double v : values) {
        for (int w : widths) {
            for (int p : precisions) {
                ASSERT_EQ(Format(v, static_cast<int16_t>(w), static_cast<int16_t>(p)),
                          Printf(v, w, p))
                    << v << " width " << w << " precision " << p;
            }
        }
    }
}

// What scanf "%lf" reads from text, or nothing.
bool Scanf(const char* text, double* out) {
    return std::sscanf(text, "%lf", out) == 1;
}

TEST(ParseRealTest, ReadsWhatScanfReads) {
    const char* texts[] = {
        "19200", "  300.6",     "\t\n-2.5e3x", "+1.5",      "0,5",
        ".5",    "5.",          "1e",          "1e+",       "100ergs",
        "0x10",  "-0x1.8p1",    "0x",          "0xg",       "0x-1",
        "-0x+1", "0X1P-2",      "inf",         "-Infinity", "nan",
        "1e999", "-1e999",      "1e-999",      "4e-324",    "0.000000000000000000000000000001e-300",
        "00012", "9600.000000", "-0",          "  +.5e-1",  "1.7976931348623157e308",
    };
    for (const char* text : texts) {
        // No text in the table reads as -7, so a value still at -7 shows that nothing was stored.
        double expected = -7;
        double got = -7;
        bool read = Scanf(text, &expected);
        ASSERT_EQ(ParseRealStrict(text, &got), read) << text;
        if (!read) {
            EXPECT_EQ(got, -7) << text << ": left alone";
            continue;
        }
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << text;
        } else {
            EXPECT_EQ(got, expected) << text;
            // -0.0 == 0.0 holds, so the text "-0" needs its sign compared separately.
            EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
        }
        EXPECT_EQ(std::isnan(expected) || ParseReal(text) == expected, true) << text;
    }
}

TEST(ParseRealTest, TextsWithoutANumberAreReportedAndGiveZero) {
    for (const char* text : {"", " ", "abc", "-", "+", "+-1", "-+1", ".", "e5", "- 1", ",5"}) {
        double out = 42;
        EXPECT_FALSE(ParseRealStrict(text, &out)) << "[" << text << "]";
        EXPECT_EQ(out, 42) << text;
        // ParseReal has no way to report failure: its 0.0 for "abc" is the same as for "0".
        EXPECT_EQ(ParseReal(text), 0.0) << text;
    }
    double out = 42;
    EXPECT_FALSE(ParseRealStrict(nullptr, &out));
}

TEST(RealTextTest, DoesNotFollowTheProcessLocale) {
#ifdef NUV_LOCALE_DIR
    // Has to be set before setlocale below, which looks for the locale in this directory.
    nuv::testing::ScopedEnv localePath("LOCPATH", NUV_LOCALE_DIR); // made by the build
    const char* comma[] = {"pl_PL.UTF-8"};
#else
    const char* comma[] = {"pl-PL", "Polish_Poland.1250", "Polish"};
#endif
    const char* chosen = nullptr;
    for (const char* name : comma) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    ASSERT_NE(chosen, nullptr) << "no Polish locale: the build makes pl_PL.UTF-8 from the "
                                  "package locales, which ./run installs";
    // Without a comma in force, the two checks below would pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << chosen;
    EXPECT_EQ(Format(9600, -1, -1), "9600.000000") << chosen;
    EXPECT_EQ(ParseReal("300.6"), 300.6) << chosen;
    // The locale belongs to the whole process, and Printf and Scanf count on a decimal point.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace
} // namespace nuv
