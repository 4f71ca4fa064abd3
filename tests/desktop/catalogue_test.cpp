// The window's rows in the catalogue of receptions: one per reception when it
// ends, whatever ended it, and one more for each later "Save data".
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "devices/sim_stream.h"
#include "platform/fs/catalogue.h"
#include "platform/fs/paths.h"
#include "tests/support/catalogue_rows.h"

using namespace nuv;
using namespace nuv::testsupport;
using nuv::testing::DesktopTest;

namespace {

// Positions in the type list, counted from zero, as headless::select takes them.
constexpr int kKv318Row = 0;
constexpr int kKv146Row = 1;
constexpr int kArdoRow = 2;

// The first half of a simulated stream, rounded down. For a stream of three tests the cut falls
// inside the second one, so a single test is complete.
std::vector<uint8_t> half(const std::string& spec) {
    std::vector<uint8_t> stream = sim::StreamOf(spec);
    stream.resize(stream.size() / 2);
    return stream;
}

// One reception and the catalogue row expected of it. The entries are filled by position, so the
// order of the fields matters. announced and received are cell texts, with "" where the reception
// has no such number.
struct Case {
    const char* name;
    int row;
    std::string port;            // sim:DEVICE?OPTIONS, or sim:script fed with script
    std::vector<uint8_t> script; // for sim:script
    bool pressBreak;             // once the script's bytes are in
    const char* kind;
    uint32_t bytes;
    const char* announced;
    const char* received;
    const char* outcome;
};

class Catalogue : public DesktopTest {
  protected:
    // Reads the catalogue afresh at each call, so a table fetched earlier does not show rows added
    // since.
    std::vector<std::vector<std::string>> rows() const {
        return CatalogueRows(dataDir_ + "/" + kCatalogueName);
    }

    // Runs one reception from the selection of its type to its end handling. The end count is read
    // before the selection, because a short simulated stream can be over soon after it.
    void run(const Case& c) {
        setPort(1, c.port);
        uint32_t ends = EndHandlingCount();
        headless::select(dialog_, kIdTypeList, c.row);
        DispatchPending();
        // The script can be fed only once the selection has been dispatched, as the device is
        // found through the port id of the open port.
        if (!c.script.empty()) {
            sim::PushBytes(sim::AsScript(CommSimDevice(commLink.portId)), c.script);
            CommSimDeviceChanged(commLink.portId);
        }
        // "Break" waits until the script's bytes are all counted; pressed earlier, it would make
        // the row's byte count depend on timing.
        if (c.pressBreak) {
            size_t count = c.script.size();
            ASSERT_TRUE(PumpUntil([count] { return commLink.receivedCount == count; }, 10000));
            ASSERT_TRUE(headless::click(dialog_, kIdBreak));
        }
        ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 60000));
    }
};

TEST_F(Catalogue, EachEndOfAReceptionIsOneRowWithItsOutcomeAndFiles) {
    const std::string binary = "kv318-binary?pace=fast&tests=3&block=1024";
    // The bytes FF FF announce 65535 tests. The resize keeps these four bytes and fills up with
    // 'a' to ten more than the buffer holds, so the buffer is full before the first test is
    // complete and the row says 0 received.
    std::vector<uint8_t> overfull = {0xBB, 0x00, 0xFF, 0xFF}; // more tests than the buffer holds
    overfull.resize(kTransferBufferSize + 10, 'a');
    // The cases share one dialog and one catalogue, so their order counts: case i expects i + 1
    // rows. Expected sizes come from the simulator without the pace option, which changes the
    // timing and not the bytes.
    const std::vector<Case> cases = {
        {"KV318 text, complete",
         kKv318Row,
         "sim:kv318-text?pace=fast&tests=2",
         {},
         false,
         "KV318 text",
         static_cast<uint32_t>(sim::StreamOf("kv318-text?tests=2").size()),
         "2",
         "2",
         kOutcomeComplete},
        {"KV318 binary, Break after its first test", kKv318Row, "sim:script", half(binary), true,
         "KV318 binary", static_cast<uint32_t>(half(binary).size()), "3", "1", kOutcomeBreak},
        {"KV318, no known header",
         kKv318Row,
         "sim:script",
         {0xAA, 0x01, 0x03, 0x00, 0x10, 0x00, 0x41, 0x42},
         false,
         "KV318",
         8,
         "",
         "",
         kOutcomeWrongFormat},
        {"KV318 text cut by the full buffer", kKv318Row, "sim:script", overfull, false,
         "KV318 text", kTransferBufferSize, "65535", "0", kOutcomeBufferFull},
        {"KV146, complete",
         kKv146Row,
         "sim:kv146?pace=fast&tests=3",
         {},
         false,
         "KV146",
         static_cast<uint32_t>(sim::StreamOf("kv146?tests=3").size()) - 9, // after the header
         "3",
         "3",
         kOutcomeComplete},
        {"Ardo, device gone",
         kArdoRow,
         "sim:ardo?pace=fast&stop-after=700",
         {},
         false,
         "Ardo",
         700,
         "",
         "",
         kOutcomeDeviceGone},
        {"Ardo, the full buffer",
         kArdoRow,
         "sim:ardo?pace=fast",
         {},
         false,
         "Ardo",
         kTransferBufferSize,
         "",
         "",
         kOutcomeComplete},
    };
    const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)");
    // The number of data files before the current case. dataFiles() is sorted by name, so cutting
    // the list at this number gives the new files as long as their names sort after the older
    // ones.
    size_t filesBefore = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        run(c);
        // The data of a reception that no save holds are kept when the next one
        // starts: a row of their own.
        std::vector<std::vector<std::string>> table;
        // Leaves out the recovered rows, which would upset the count of one row per case. A row
        // with a wrong number of cells is let through unread, so that the size check below reports
        // it instead of an index running past its end.
        for (const std::vector<std::string>& row : rows()) {
            if (row.size() != CatalogueColumns || row[ColumnOutcome] != kOutcomeRecovered)
                table.push_back(row);
        }
        ASSERT_EQ(table.size(), i + 1);
        const std::vector<std::string>& row = table.back();
        ASSERT_EQ(row.size(), CatalogueColumns) << row[0];
        EXPECT_TRUE(std::regex_match(row[ColumnStart], stamp)) << row[ColumnStart];
        EXPECT_TRUE(std::regex_match(row[ColumnEnd], stamp)) << row[ColumnEnd];
        // Comparing the stamps as text orders them by time, because their width is fixed and the
        // largest unit comes first. This holds while both have the same UTC offset.
        EXPECT_LE(row[ColumnStart], row[ColumnEnd]);
        EXPECT_EQ(row[ColumnProgram], "kv318com");
        EXPECT_EQ(row[ColumnKind], c.kind);
        EXPECT_EQ(row[ColumnPort], "COM1");
        // Searched for and not compared whole, since the cell may hold more than the port's
        // setting.
        EXPECT_NE(row[ColumnDevice].find(c.port), std::string::npos) << row[ColumnDevice];
        EXPECT_EQ(row[ColumnBytes], std::to_string(c.bytes));
        EXPECT_EQ(row[ColumnTestsAnnounced], c.announced);
        EXPECT_EQ(row[ColumnTestsReceived], c.received);
        EXPECT_EQ(row[ColumnOutcome], c.outcome);
        // The files the end wrote by itself (the transfer log), and no other.
        std::vector<std::string> files = dataFiles();
        std::vector<std::string> written(files.begin() + static_cast<long>(filesBefore),
                                         files.end());
        EXPECT_EQ(CellWords(row[ColumnFiles]), written);
        filesBefore = files.size();
    }
    // Checked once at the end, over the rows of all cases together, recovered ones included.
    ExpectHashesMatch(rows(), dataDir_);
    size_t kept = 0;
    for (const std::vector<std::string>& row : rows()) {
        if (row[ColumnOutcome] == kOutcomeRecovered) {
            ++kept;
            // rfind with position 0 looks only at the start of the cell, so this tests for a
            // prefix. The files cell is relative to the data directory, while the kept-in cell is
            // the same path joined to it.
            EXPECT_EQ(row[ColumnFiles].rfind("recovered", 0), 0u) << row[ColumnFiles];
            EXPECT_EQ(row[ColumnUnsavedKeptIn], JoinHostPath(dataDir_, row[ColumnFiles]));
        }
    }
    EXPECT_GT(kept, 0u) << "the Break and the lost device left unsaved data";
}

TEST_F(Catalogue, ALaterSaveIsARowThatNamesTheReceptionByItsStart) {
    // run() reads only the row, port, script and pressBreak, so the expected values are left
    // blank.
    run({"Ardo, Break", kArdoRow, "sim:script", std::vector<uint8_t>(300, 0x11), true, "", 0, "",
         "", ""});
    ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
    ASSERT_TRUE(headless::click(dialog_, kIdSaveData)); // and once more
    std::vector<std::vector<std::string>> table = rows();
    // One row for the "Break" and one for each of the two saves. The saves repeat the start time
    // of the first row, which ties them to their reception, and the second save takes the next
    // file number instead of writing over the first.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0][ColumnOutcome], kOutcomeBreak);
    EXPECT_EQ(table[0][ColumnFiles], "") << "an Ardo reception writes no file by itself";
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(table[i][ColumnStart], table[0][ColumnStart]);
        EXPECT_EQ(table[i][ColumnOutcome], kOutcomeSaved);
        EXPECT_EQ(table[i][ColumnBytes], "300");
    }
    EXPECT_EQ(table[1][ColumnFiles], "ARDO000W.LOG");
    EXPECT_EQ(table[2][ColumnFiles], "ARDO001W.LOG");
    ExpectHashesMatch(table, dataDir_);
}

// An apostrophe goes before a text whose first character is =, +, -, @, a tab or a carriage
// return; the same character further in, as in a=b, changes nothing. Quoting is a separate step
// around the result: "\rx" gets both, "\tx" only the apostrophe.
TEST_F(Catalogue, TextFromOutsideNeverRunsAsAFormula) {
    struct Cell {
        const char* text;
        const char* written;
    };
    const Cell cells[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-1+2", "'-1+2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"a,b", "\"a,b\""},
        {"FTDI \"USB\"", "\"FTDI \"\"USB\"\"\""},
        {"", ""},
        {"a=b", "a=b"},
    };
    for (const Cell& cell : cells)
        EXPECT_EQ(CsvText(cell.text), cell.written) << cell.text;

    // Fields left unset become empty cells, so the columns keep their places. The device begins
    // with a minus and contains a comma, so it is both prefixed and quoted; its inner =cmd stays
    // as it is because it does not begin the cell.
    CatalogueRow row;
    row.program = "kv318com";
    row.device = "-FTDI,=cmd";
    row.bytes = 12;
    row.testsAnnounced = 3;
    row.testsReceived = 2;
    row.outcome = kOutcomeComplete;
    EXPECT_EQ(CatalogueLine(row), ",,kv318com,,,\"'-FTDI,=cmd\",12,3,2,complete,,,\r\n")
        << "numbers stay numbers";
}

} // namespace
