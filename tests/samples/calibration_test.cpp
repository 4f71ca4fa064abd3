// Calibration: the receiver's sample line in dialog 183, and CALIB.TXT as Save,
// Delete and the closing commands leave it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/sim_stream.h"
#include "reception/calibration_receiver.h"
#include "samples_fixture.h"
#ifndef _WIN32
#include "tests/support/helper_process.h"
#endif

using namespace nuv;
using nuv::testing::fileExists;
using nuv::testing::readText;
using nuv::testing::SamplesTest;

namespace {

// Counted from 0 in the main dialog's type list; selecting this row is what starts the
// calibration.
constexpr int kCalibrationRow = 3;
// Upper limit for one wait, not a delay: PumpUntil() comes back as soon as its condition holds.
constexpr int kWaitMs = 20000;

// Builds one sample as the line carries it: three signed 16-bit channels, low byte first, six
// bytes in all. For example -42 is 0xFFD6 and goes out as D6 FF.
std::vector<uint8_t> sample(int16_t a, int16_t b, int16_t c) {
    std::vector<uint8_t> bytes;
    for (int16_t value : {a, b, c}) {
        auto pattern = static_cast<uint16_t>(value);
        bytes.push_back(static_cast<uint8_t>(pattern & 0xFF));
        bytes.push_back(static_cast<uint8_t>(pattern >> 8));
    }
    return bytes;
}

// The sample line as the operator reads it, built independently of the receiver.
std::string expectedLine(int reading, int record, const std::vector<int16_t>& values,
                         const std::string& separator = ", ") {
    // Large enough for any int: at most 11 characters, two blanks and the closing zero make 14.
    char number[32];
    std::string line = "(  ";
    // The width of 5 counts the minus sign, so -42 becomes "-0042", while -32768 needs six
    // characters and makes its field one wider.
    std::snprintf(number, sizeof number, "%05d  ", reading);
    line += number;
    line += ")  ";
    std::snprintf(number, sizeof number, "%05d  ", record);
    line += number;
    for (int16_t value : values) {
        std::snprintf(number, sizeof number, "%05d  ", value);
        // The separator stands before each value, the first included, so it also divides the
        // record number from channel 0. Reading 1, record 0 and the values 1, -2, 3 give "(  00001
        // )  00000  , 00001  , -0002  , 00003  ".
        line += separator + number;
    }
    return line;
}

// Puts a scripted device on port 1, so that a test decides byte by byte what the receiver gets.
// The usual order is startCalibration(), pushAndWait(), clicks in the dialog, then closeWith().
// Settings that the dialog reads when it opens must be set before startCalibration().
class Calibration : public SamplesTest {
  protected:
    void SetUp() override {
        SamplesTest::SetUp();
        // A test can still name another device, as long as it does so before startCalibration()
        // opens the port.
        setPort(1, "sim:script");
    }

    // Chooses "Calibration of KV318 System": the reception starts and dialog 183 opens.
    void startCalibration() {
        // Selecting the row is enough, no button is pressed. The dialog's handle can be read from
        // calibrationState once the pending messages have been dispatched.
        ASSERT_TRUE(headless::select(dialog_, kIdTypeList, kCalibrationRow));
        DispatchPending();
        calib_ = calibrationState.calibrationDialog;
        ASSERT_TRUE(calib_);
        ASSERT_EQ(headless::dialog(TemplateRef(kCalibrationDialogId)), calib_);
    }

    // Needs a running reception, because the device is looked up through commLink.portId. It
    // returns without waiting for the receiver, so the caller has to wait for pendingBytes or
    // readingNumber before checking anything.
    void push(const std::vector<uint8_t>& bytes) {
        sim::ScriptDevice* device = sim::AsScript(CommSimDevice(commLink.portId));
        ASSERT_NE(device, nullptr);
        sim::PushBytes(device, bytes);
        // The bytes are put into the device first and the port is told afterwards, so that they
        // are there when it looks.
        CommSimDeviceChanged(commLink.portId);
    }

    // The reading is the running number of the last complete sample in these bytes, counted since
    // the dialog opened. Pass the final number: the wait tests for equality, and an earlier one
    // could be met too soon or be skipped when one read brings several samples.
    void pushAndWait(const std::vector<uint8_t>& bytes, int16_t reading) {
        push(bytes);
        ASSERT_TRUE(
            PumpUntil([reading] { return calibrationState.readingNumber == reading; }, kWaitMs));
    }

    // Closes the dialog with one of its commands and lets the main dialog end.
    void closeWith(int id) {
        // Taken before the command, so that an end already handled during the click is noticed as
        // well.
        uint32_t before = EndHandlingCount();
        // Cancel is given as the Escape key, the other commands as clicks on their buttons.
        if (id == kIdCancel)
            ASSERT_TRUE(headless::pressEscape(calib_));
        else
            ASSERT_TRUE(headless::click(calib_, id));
        // Requires a reception that is still running. After a break the closing ends nothing, the
        // count stays as it is and this wait would run out.
        ASSERT_TRUE(PumpUntil([before] { return EndHandlingCount() != before; }, kWaitMs));
    }

    std::string shown() const { return headless::text(calib_, kIdCalibSample); }
    // Reads the file from the disk even while the dialog is open, so a test can see what a single
    // Save has written.
    std::string calibFile() const { return readText(settingsFile("CALIB.TXT")); }

    // Keeps the old handle after the dialog has closed, which lets the tests ask IsWindow() about
    // it; the next startCalibration() overwrites it.
    HWND calib_{};
};

TEST_F(Calibration, IncompleteSamplesWaitAndOnlyTheNewestCompleteOneIsShown) {
    startCalibration();
    EXPECT_EQ(shown(), "No sample!");
    std::vector<uint8_t> first = sample(100, 200, 300);

    // Five of the six bytes: one short of a sample, so neither the line nor the reading number may
    // change.
    push({first.begin(), first.begin() + 5});
    ASSERT_TRUE(PumpUntil([] { return calibrationState.pendingBytes == 5; }, kWaitMs));
    EXPECT_EQ(shown(), "No sample!");
    EXPECT_EQ(calibrationState.readingNumber, 0);

    pushAndWait({first.begin() + 5, first.end()}, 1);
    EXPECT_EQ(shown(), "(  00001  )  00000  , 00100  , 00200  , 00300  ");
    EXPECT_EQ(calibrationState.pendingBytes, 0);

    // 5 pending bytes, then 13 more: three samples in one read, the third shown.
    std::vector<uint8_t> bytes = sample(1, 2, 3);
    for (auto values : {sample(-42, 0, 32767), sample(-32768, -1, 12)})
        bytes.insert(bytes.end(), values.begin(), values.end());
    // Waiting for the five bytes before sending the rest makes sure that the receiver meets the
    // split inside a sample.
    push({bytes.begin(), bytes.begin() + 5});
    ASSERT_TRUE(PumpUntil([] { return calibrationState.pendingBytes == 5; }, kWaitMs));
    EXPECT_EQ(calibrationState.readingNumber, 1);
    // 5 + 13 = 18 bytes are three samples, so the reading number goes from 1 to 4 although only
    // one new line is shown.
    pushAndWait({bytes.begin() + 5, bytes.end()}, 4);
    EXPECT_EQ(shown(), "(  00004  )  00000  , -32768  , -0001  , 00012  ");
    EXPECT_EQ(calibrationState.pendingBytes, 0);

    // A stream that stops in the middle of a sample keeps the part and shows the last whole one.
    std::vector<uint8_t> cut = sample(7, 8, 9);
    push({cut.begin(), cut.begin() + 3});
    ASSERT_TRUE(PumpUntil([] { return calibrationState.pendingBytes == 3; }, kWaitMs));
    EXPECT_EQ(calibrationState.readingNumber, 4);
    EXPECT_EQ(shown(), "(  00004  )  00000  , -32768  , -0001  , 00012  ");
    closeWith(kIdCalibEnd);
    EXPECT_EQ(statusText(), "End!");
}

TEST_F(Calibration, HexSwitchChangesTheNextSampleNotTheOneOnShow) {
    startCalibration();
    pushAndWait(sample(-42, 100, 0), 1);
    EXPECT_EQ(shown(), "(  00001  )  00000  , -0042  , 00100  , 00000  ");

    ASSERT_TRUE(headless::click(calib_, kIdCalibHex));
    EXPECT_TRUE(headless::checked(calib_, kIdCalibHex));
    // Ticking the box does not format the line again; the new form appears with the next sample.
    EXPECT_EQ(shown(), "(  00001  )  00000  , -0042  , 00100  , 00000  ");
    pushAndWait(sample(-42, 100, -1), 2);
    // The channels appear as their 16-bit patterns, -42 as 0xFFD6, without the two blanks that
    // follow a decimal value. The reading and record numbers stay decimal.
    EXPECT_EQ(shown(), "(  00002  )  00000  , 0xFFD6, 0x0064, 0xFFFF");

    ASSERT_TRUE(headless::click(calib_, kIdCalibHex));
    pushAndWait(sample(-42, 100, 0), 3);
    EXPECT_EQ(shown(), "(  00003  )  00000  , -0042  , 00100  , 00000  ");
}

TEST_F(Calibration, ReadingNumberIsShownAsASigned16BitValue) {
    startCalibration();
    std::vector<uint8_t> stream;
    // Sample n becomes reading n + 1, so the last one, with 32767 in its first channel, is reading
    // 32768, the first number that a signed 16-bit counter cannot hold.
    for (int n = 0; n < 32768; ++n) {
        std::vector<uint8_t> one = sample(static_cast<int16_t>(n), 1, 2);
        stream.insert(stream.end(), one.begin(), one.end());
    }
    // 32768 wraps to -32768, which this wait and the shown line both expect. Up to 32767 the
    // number is positive, so the wait cannot end early.
    pushAndWait(stream, -32768);
    EXPECT_EQ(shown(), "(  -32768  )  00000  , 32767  , 00001  , 00002  ");
    EXPECT_EQ(calibrationState.pendingBytes, 0);
}

// The calibration model sends in bursts of 1, 5, 13 and 600 bytes: samples split
// across reads and many samples in one read.
TEST_F(Calibration, BurstsShowTheNewestCompleteSampleAfterEachRead) {
    const std::string spec = "calibration?pace=fast&rate=3000&burst=1,5,13,600&samples=400&seed=3";
    // The same description, seed included, yields the same bytes here as on the port, so the test
    // can work out each expected line itself. 400 samples of 6 bytes make 2400.
    const std::vector<uint8_t> stream = sim::StreamOf(spec);
    ASSERT_EQ(stream.size(), 2400u);
    setPort(1, "sim:" + spec);
    // Watching starts before the reception, so that the first line is recorded too.
    renderer_->watchText(kIdCalibSample);
    startCalibration();
    ASSERT_TRUE(PumpUntil([] { return calibrationState.readingNumber == 400; }, kWaitMs));

    const std::vector<std::string>& lines = renderer_->texts();
    ASSERT_GE(lines.size(), 4u) << "the samples arrived in several reads";
    int previous = 0;
    for (const std::string& line : lines) {
        int reading = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "(  %d", &reading), 1) << line;
        // Numbers must rise but may leave gaps: when a read completes several samples, the ones
        // before the newest are never shown.
        ASSERT_GT(reading, previous) << line;
        ASSERT_LE(reading, 400);
        // Readings count from 1 and samples take six bytes: reading 3 begins at byte 12.
        size_t at = static_cast<size_t>(reading - 1) * 6;
        std::vector<int16_t> values;
        for (size_t channel = 0; channel < 3; ++channel)
            values.push_back(static_cast<int16_t>(stream[at + 2 * channel] |
                                                  (stream[at + 2 * channel + 1] << 8)));
        EXPECT_EQ(line, expectedLine(reading, 0, values));
        previous = reading;
    }
    EXPECT_EQ(previous, 400);
    EXPECT_EQ(calibrationState.pendingBytes, 0);
}

TEST_F(Calibration, OpeningNamesTheFileAndBuildsTheHeaderFromTheSeparator) {
    struct Case {
        const char* value; // nullptr: no SampleSep key
        std::string separator;
    };
    const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
    // The case without a key has to come first, because the settings made by the later cases stay
    // for the rest of the test. The 40-character separator is cut to 32, and percent signs must
    // come out as plain text, not act as a format.
    const std::vector<Case> cases = {
        {nullptr, ", "},
        {forty.c_str(), forty.substr(0, 32)},
        {"%s%n%%d|", "%s%n%%d|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separator);
        if (c.value != nullptr)
            setSetting("SampleSep", c.value);
        startCalibration();
        EXPECT_EQ(headless::caption(calib_), "Kalibracja [" + settingsFile("CALIB.TXT") + "]");
        EXPECT_EQ(headless::text(calib_, kIdCalibHeader),
                  "( Numer odczytu )   Numer zapisu" + c.separator + " Kana\xB3 0" + c.separator +
                      " ...1" + c.separator + " ...2");
        EXPECT_FALSE(headless::enabled(calib_, kIdCalibDelete));
        EXPECT_FALSE(headless::checked(calib_, kIdCalibHex));
        // Save has the focus from the start, so the operator can store samples from the keyboard.
        EXPECT_EQ(headless::focusId(), kIdCalibSave);
        pushAndWait(sample(1, -2, 3), 1);
        EXPECT_EQ(shown(), expectedLine(1, 0, {1, -2, 3}, c.separator));
        closeWith(kIdCalibEnd);
    }
}

TEST_F(Calibration, DescriptionFollowsTheRecordNumber) {
    const std::string longInfo(200, 'x');
    setSetting("SampleInfo0", "Zero %s %n");
    setSetting("SampleInfo1", longInfo);
    startCalibration();
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and
    // the "b" of the next part would count as one.
    const std::string prefix = "Pr\xF3"
                               "bka ";
    EXPECT_EQ(headless::text(calib_, kIdCalibDescription), prefix + "0 - Zero %s %n");
    // No sample has arrived, yet Save still moves on to record 1 and its description, which is cut
    // to 98 of its 200 characters.
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    EXPECT_EQ(headless::text(calib_, kIdCalibDescription),
              prefix + "1 - " + longInfo.substr(0, 98));
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    // Record 2 has no SampleInfo2 key, so the substitute text appears.
    EXPECT_EQ(headless::text(calib_, kIdCalibDescription), prefix + "2 - Brak informacji!");
    ASSERT_TRUE(headless::click(calib_, kIdCalibDelete));
    EXPECT_EQ(headless::text(calib_, kIdCalibDescription),
              prefix + "1 - " + longInfo.substr(0, 98));
}

TEST_F(Calibration, SaveDeleteSaveLeavesTheFileCutAtTheLastSave) {
    // An earlier run's file is emptied when the dialog opens.
    FILE* old = std::fopen(settingsFile("CALIB.TXT").c_str(), "w");
    ASSERT_NE(old, nullptr);
    std::fputs("an earlier run\r\n", old);
    std::fclose(old);
    startCalibration();
    EXPECT_EQ(calibFile(), "");

    pushAndWait(sample(100, 200, 300), 1);
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    // A successful Save makes no sound; Delete below gives one warning beep.
    EXPECT_EQ(headless::lastBeep(), 0);
    EXPECT_TRUE(headless::enabled(calib_, kIdCalibDelete));
    pushAndWait(sample(-1, -2, -3), 2);
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    pushAndWait(sample(7, 8, 9), 3);
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    EXPECT_EQ(calibrationState.recordNumber, 3);

    int beeps = headless::beeps();
    // Takes back the third line: the record number falls from 3 to 2, and the next Save writes
    // over that place.
    ASSERT_TRUE(headless::click(calib_, kIdCalibDelete));
    EXPECT_EQ(calibrationState.recordNumber, 2);
    EXPECT_EQ(headless::beeps(), beeps + 1);
    EXPECT_EQ(headless::lastBeep(), MB_ICONEXCLAMATION);
    EXPECT_TRUE(headless::enabled(calib_, kIdCalibDelete));
    EXPECT_EQ(headless::focusId(), kIdCalibSave);

    // The hexadecimal line is shorter than the one taken back.
    ASSERT_TRUE(headless::click(calib_, kIdCalibHex));
    pushAndWait(sample(10, 11, 12), 4);
    // A decimal line has 36 characters before its line end, this one 33. Without a cut after it,
    // the last three bytes of the old line would remain at the end of the file.
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    closeWith(kIdCalibEnd);

    // The file gets the part of the shown line after ")", so the reading number is left out.
    // Record 00002 appears once, with the values saved after the Delete.
    EXPECT_EQ(calibFile(), "  00000  , 00100  , 00200  , 00300  \r\n"
                           "  00001  , -0001  , -0002  , -0003  \r\n"
                           "  00002  , 0x000A, 0x000B, 0x000C\r\n");
    EXPECT_FALSE(calibrationState.calibrationDialog);
    EXPECT_EQ(statusText(), "End!");
    EXPECT_FALSE(headless::enabled(dialog_, kIdSaveData));
    EXPECT_FALSE(headless::enabled(dialog_, kIdEditData));
}

TEST_F(Calibration, DeletingTheOnlyLineGoesBackToTheStart) {
    startCalibration();
    // Before any sample the line "No sample!" holds no ")": it is saved whole.
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    EXPECT_EQ(calibFile(), "No sample!\r\n");
    ASSERT_TRUE(headless::click(calib_, kIdCalibDelete));
    EXPECT_EQ(calibrationState.recordNumber, 0);
    EXPECT_FALSE(headless::enabled(calib_, kIdCalibDelete));

    pushAndWait(sample(5, 6, 7), 1);
    // The same sample is saved twice without a new one between; both lines count as records and
    // both can be taken back.
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    ASSERT_TRUE(headless::click(calib_, kIdCalibDelete));
    ASSERT_TRUE(headless::click(calib_, kIdCalibDelete));
    EXPECT_FALSE(headless::enabled(calib_, kIdCalibDelete));
    closeWith(kIdCancel);
    EXPECT_EQ(calibFile(), "") << "the lines taken back are cut off at closing";
}

TEST_F(Calibration, EndEscapeAndEditCloseTheFileAndEndTheCalibration) {
    setSetting("SampleEdit", "my-editor --at=%d %s");
    for (int id : {kIdCalibEnd, kIdCancel, kIdCalibEdit}) {
        SCOPED_TRACE(id);
        // Counted anew in each round, so that the check below sees just the commands this closing
        // has started.
        size_t commands = headless::commands().size();
        startCalibration();
        pushAndWait(sample(1, 2, 3), 1);
        ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
        closeWith(id);
        EXPECT_FALSE(IsWindow(calib_));
        EXPECT_FALSE(calibrationState.calibrationDialog);
        // One line in each round shows that opening the dialog empties the file left by the round
        // before.
        EXPECT_EQ(calibFile(), "  00000  , 00001  , 00002  , 00003  \r\n");
        EXPECT_EQ(statusText(), "End!");
        EXPECT_EQ(commLink.status, kStatusIdle);
        EXPECT_TRUE(headless::enabled(dialog_, kIdTypeList));
        if (id == kIdCalibEdit) {
            ASSERT_EQ(headless::commands().size(), commands + 1);
            // Only "%s" is replaced, by the bare file name; the "%d" in the setting passes through
            // unchanged.
            EXPECT_EQ(headless::commands().back(), "my-editor --at=%d CALIB.TXT");
        } else {
            EXPECT_EQ(headless::commands().size(), commands);
        }
    }
}

TEST_F(Calibration, SamplesQueuedBeforeTheClosingDoNotReviveTheCalibration) {
    startCalibration();
    pushAndWait(sample(1, 2, 3), 1);
    // Sent without waiting, because the sample must still be unread when End is pressed.
    push(sample(4, 5, 6));
    // Let the driver queue its notification without dispatching it.
    MSG msg;
    bool queued = false;
    for (int turn = 0; turn < kWaitMs && !queued; ++turn) {
        // PM_NOREMOVE leaves the notification in the queue, so that the closing itself has to deal
        // with it. The loop is bounded by a number of turns, not by milliseconds.
        queued = PeekMessage(&msg, kNoWindow, WM_COMMNOTIFY, WM_COMMNOTIFY, PM_NOREMOVE) != 0;
        if (!queued)
            events::RunOnce(1);
    }
    ASSERT_TRUE(queued) << "a notification waits when the operator presses End";
    closeWith(kIdCalibEnd);
    EXPECT_EQ(calibrationState.readingNumber, 2) << "the queued sample was received";
    EXPECT_EQ(statusText(), "End!");
    EXPECT_EQ(commLink.status, kStatusIdle);
}

TEST_F(Calibration, BreakEndsTheReceptionButLeavesTheDialogOpen) {
    startCalibration();
    pushAndWait(sample(1, 2, 3), 1);
    uint32_t before = EndHandlingCount();
    ASSERT_TRUE(headless::click(dialog_, kIdBreak));
    ASSERT_TRUE(PumpUntil([before] { return EndHandlingCount() != before; }, kWaitMs));
    EXPECT_EQ(statusText(), "User break!");
    ASSERT_TRUE(IsWindow(calib_));
    // The dialog outlives the reception, and its last line can still be saved.
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    EXPECT_EQ(calibFile(), "  00000  , 00001  , 00002  , 00003  \r\n");

    ASSERT_TRUE(headless::click(calib_, kIdCalibEnd));
    // closeWith() would not do here: the break has already ended the reception, so the end count
    // does not rise again.
    DispatchPending();
    EXPECT_FALSE(IsWindow(calib_));
    EXPECT_EQ(statusText(), "User break!") << "nothing ran that the closing could end";
    EXPECT_EQ(calibFile(), "  00000  , 00001  , 00002  , 00003  \r\n");
}

TEST_F(Calibration, ClosingTheDialogAfterABreakLeavesTheNextReceptionRunning) {
    constexpr int kArdoRow = 2;
    startCalibration();
    uint32_t before = EndHandlingCount();
    ASSERT_TRUE(headless::click(dialog_, kIdBreak));
    ASSERT_TRUE(PumpUntil([before] { return EndHandlingCount() != before; }, kWaitMs));
    ASSERT_TRUE(IsWindow(calib_));
    ASSERT_TRUE(headless::select(dialog_, kIdTypeList, kArdoRow));
    DispatchPending();
    ASSERT_EQ(commLink.transferType, kTypeArdo);
    ASSERT_TRUE(IsRunning(commLink.status));
    // Remembered to show that closing the old dialog leaves the status of the new reception
    // untouched.
    int16_t running = commLink.status;

    // Read again because the break has already raised the count; from here on it must stand still.
    before = EndHandlingCount();
    ASSERT_TRUE(headless::click(calib_, kIdCalibEnd));
    DispatchPending();
    EXPECT_FALSE(IsWindow(calib_));
    EXPECT_EQ(EndHandlingCount(), before) << "the Ardo test goes on";
    EXPECT_EQ(commLink.status, running);
    EXPECT_EQ(commLink.transferType, kTypeArdo);
}

TEST_F(Calibration, ReadErrorDestroysTheDialogAndKeepsTheSavedLines) {
    startCalibration();
    pushAndWait(sample(1, 2, 3), 1);
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    // Two lines were saved and one taken back, so the file must be cut to a single line on this
    // way out too.
    ASSERT_TRUE(headless::click(calib_, kIdCalibDelete));

    uint32_t before = EndHandlingCount();
    std::vector<uint8_t> half = sample(4, 5, 6);
    // Four of six bytes: the connection breaks in the middle of a sample, and the part must not
    // reach the file.
    push({half.begin(), half.begin() + 4});
    sim::HangUp(sim::AsScript(CommSimDevice(commLink.portId)));
    CommSimDeviceChanged(commLink.portId);
    ASSERT_TRUE(PumpUntil([before] { return EndHandlingCount() != before; }, kWaitMs));

    EXPECT_FALSE(IsWindow(calib_));
    EXPECT_FALSE(calibrationState.calibrationDialog);
    EXPECT_EQ(statusText(), "Read error!");
    EXPECT_EQ(calibFile(), "  00000  , 00001  , 00002  , 00003  \r\n");
    // After a read error Save data is enabled, whereas closing with End leaves it disabled.
    EXPECT_TRUE(headless::enabled(dialog_, kIdSaveData));
    EXPECT_EQ(commLink.status, kStatusIdle);
}

TEST_F(Calibration, DialogWorksOnWhenCalibTxtCannotBeCreated) {
    // A directory in the way refuses the file even to root.
    ASSERT_TRUE(std::filesystem::create_directory(settingsFile("CALIB.TXT")));
    startCalibration();
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, "B\xB3\xB9"
                                                "d otwarcia pliku CALIB.TXT !!!");
    EXPECT_EQ(headless::messageBoxes()[0].type & MB_ICONSTOP, MB_ICONSTOP);

    pushAndWait(sample(1, 2, 3), 1);
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    // Records are counted and described even without a file, but Delete stays disabled since there
    // is no line to take back.
    EXPECT_EQ(calibrationState.recordNumber, 2);
    EXPECT_EQ(headless::text(calib_, kIdCalibDescription), "Pr\xF3"
                                                           "bka 2 - Brak informacji!");
    EXPECT_FALSE(headless::enabled(calib_, kIdCalibDelete));
    closeWith(kIdCalibEnd);
    EXPECT_EQ(statusText(), "End!");
    EXPECT_FALSE(fileExists(settingsFile("CALIB.TXT")));
}

#ifndef _WIN32 // Windows keeps no write permission on a directory
TEST_F(Calibration, ReadOnlySettingsDirectoryShowsTheErrorAndWritesNothing) {
    // Root writes into a read-only directory: the user nobody tries it.
    if (testsupport::RunInHelperProcess(testsupport::Helper::Unprivileged))
        return;
    // Mode 0555 allows reading and entering the directory but not creating a file in it.
    ASSERT_EQ(chmod((root_ + "/settings").c_str(), 0555), 0);
    startCalibration();
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    // Save and End must still work after the error, without leaving a file behind.
    ASSERT_TRUE(headless::click(calib_, kIdCalibSave));
    closeWith(kIdCalibEnd);
    EXPECT_FALSE(fileExists(settingsFile("CALIB.TXT")));
}
#endif

} // namespace
