// The chart's export of the Ardo channels, and the CSV and text copies themselves.
// (tests/viewer/export_readback.py reads the CSV back with another language's reader.)
#include "viewer/channel_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "files/exports.h"
#include "platform/text/system_reason.h"
#include "resources/program_texts.h"
#include "tests/support/temp_dir.h"
#include "viewer_fixture.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Rows and the last row for logs that end inside each stretch, an odd last
// byte included: a channel's cells stay empty where the log holds no sample.
TEST(ChannelsAsCsv, RowsFollowTheLongestChannelInTheLog) {
    struct Case {
        size_t size;
        size_t rows;
        std::string last;
    } cases[] = {
        {0, 0, "sample,VOL,CO2,O2,EKG"},
        {1, 0, "sample,VOL,CO2,O2,EKG"}, // an odd last byte is no sample
        {5, 2, "1,257,,,"},
        {32768 + 3, 16384, "16383,257,,,"},        // CO2 has its first sample only
        {131072 + 1, 16384, "16383,257,257,257,"}, // the gap adds nothing
        {131072 + 4, 16384, "16383,257,257,257,"},
        {409600, 139264, "139263,,,,257"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> log(c.size, 0x01); // every sample 0x0101 = 257
        std::vector<std::string> lines = linesOf(ChannelsAsCsv(log.data(), log.size()));
        ASSERT_EQ(lines.size(), c.rows + 1) << c.size;
        EXPECT_EQ(lines.front(), "sample,VOL,CO2,O2,EKG");
        EXPECT_EQ(lines.back(), c.last) << c.size;
    }
    std::vector<uint8_t> log(131072 + 4, 0x01);
    std::vector<std::string> lines = linesOf(ChannelsAsCsv(log.data(), log.size()));
    EXPECT_EQ(lines[1], "0,257,257,257,257");
    EXPECT_EQ(lines[2], "1,257,257,257,257");
    EXPECT_EQ(lines[3], "2,257,257,257,");
    log.assign(32768 + 3, 0x01);
    lines = linesOf(ChannelsAsCsv(log.data(), log.size()));
    EXPECT_EQ(lines[1], "0,257,257,,");
    EXPECT_EQ(lines[2], "1,257,,,");
}

TEST(ChannelsAsCsv, SamplesAreSignedLittleEndian) {
    std::vector<uint8_t> log(8, 0);
    const uint8_t words[] = {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x34, 0x12};
    std::copy(std::begin(words), std::end(words), log.begin());
    std::vector<std::string> lines = linesOf(ChannelsAsCsv(log.data(), log.size()));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "0,-32768,,,");
    EXPECT_EQ(lines[2], "1,32767,,,");
    EXPECT_EQ(lines[3], "2,-1,,,");
    EXPECT_EQ(lines[4], "3,4660,,,");
}

TEST(TextForToday, Utf8WithLfAndNoByteLost) {
    struct Case {
        std::string cp1250;
        std::string utf8;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\rb\r"}, // a CR that no LF follows stays
        {"\r\r\n", "\r\n"},   // only the CR before the LF goes
        {"\xA5\xB9\xEA\xB3\xF1\xF3\x9C\x9F\xAF", "ĄąęłńóśźŻ"},
        {"\x81\x98", "\xC2\x81\xC2\x98"}, // unused bytes keep their number
        {"\t\x19", "\t\x19"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextForToday(c.cp1250), c.utf8) << c.cp1250;
}

class ChartExportTest : public ViewerTest {
  protected:
    std::string exportPath(const std::string& name) const {
        return HostSeparators(dataDir_ + "/export/" + name);
    }
    static std::string readText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ChartExportTest, BeforeAnyLogThereIsNothingToExport) {
    HWND chart = openChart();
    ASSERT_TRUE(headless::click(chart, kIdChartExport));
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, texts::kChartNothingToExport);
    EXPECT_EQ(headless::messageBoxes()[0].caption, headless::caption(chart));
    EXPECT_FALSE(std::filesystem::exists(dataDir_ + "/export")) << "nothing was made";
}

TEST_F(ChartExportTest, TheLoadedLogBecomesItsCsvAndAgainReplacesIt) {
    HWND chart = openChart();
    const std::string log = dataDir_ + "/ARDO004W.LOG";
    std::vector<uint8_t> bytes(6, 0);
    bytes[0] = 7;
    writeFile(log, bytes);
    chooseAnswers(log);
    ASSERT_TRUE(headless::click(chart, kIdChartLoad));
    ASSERT_TRUE(headless::click(chart, kIdChartExport));
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_NE(headless::messageBoxes()[0].text.find(exportPath("ARDO004W.csv")), std::string::npos)
        << headless::messageBoxes()[0].text;
    EXPECT_EQ(readText(dataDir_ + "/export/ARDO004W.csv"),
              "sample,VOL,CO2,O2,EKG\n0,7,,,\n1,0,,,\n2,0,,,\n");

    bytes[0] = 9;
    writeFile(log, bytes);
    ASSERT_TRUE(headless::click(chart, kIdChartExport));
    EXPECT_EQ(readText(dataDir_ + "/export/ARDO004W.csv"),
              "sample,VOL,CO2,O2,EKG\n0,9,,,\n1,0,,,\n2,0,,,\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir_ + "/export"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"ARDO004W.csv"}) << "no temporary stays";
}

// The export folder's name taken by a file: the error box names the program's
// text, the host path and the system's reason; the file stays as it was.
TEST_F(ChartExportTest, AFolderThatCannotBeMadeIsSaidWithTheReason) {
    HWND chart = openChart();
    const std::string log = dataDir_ + "/ARDO000W.LOG";
    writeFile(log, std::vector<uint8_t>(4, 1));
    writeFile(dataDir_ + "/export", {'x'});
    chooseAnswers(log);
    ASSERT_TRUE(headless::click(chart, kIdChartLoad));
    ASSERT_TRUE(headless::click(chart, kIdChartExport));
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    const std::string& text = headless::messageBoxes()[0].text;
    EXPECT_EQ(text.rfind("B\xB3\xB9"
                         "d podczas eksportu",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(HostSeparators(dataDir_ + "/export") + ": File exists"), std::string::npos)
        << text;
    EXPECT_EQ(readText(dataDir_ + "/export"), "x");

    // The window speaks Polish: the reason in the window's code page.
    SetMessageLanguage(Language::Polish);
    ASSERT_TRUE(headless::click(chart, kIdChartExport));
    SetMessageLanguage(Language::English);
    ASSERT_EQ(headless::messageBoxes().size(), 2u);
    EXPECT_NE(headless::messageBoxes()[1].text.find(HostSeparators(dataDir_ + "/export") +
                                                    ": plik ju\xBF istnieje"),
              std::string::npos)
        << headless::messageBoxes()[1].text;
}

} // namespace
