// The DTR two-byte mode: settings, the request line around each block, the
// display, its two ends (ESC and a port error) and DTR2FILE.TXT.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "samples_fixture.h"
#include "tests/support/cpu_time.h"

using namespace nuv;
using nuv::testing::fileExists;
using nuv::testing::processCpuSeconds;
using nuv::testing::readText;
using nuv::testing::SamplesTest;

namespace {

// Runs the DTR mode of the headless program against simulated devices and checks what it leaves
// behind: settings, screen text, line changes, end status and file. A test names the device with
// setPort and arranges the end of the run beforehand, because runMode returns only once the mode
// is over. That end is an ESC pressed ahead, from a timer or from the repaint hook, or a device
// that hangs up. Tests about line levels install recordingFactory before the port opens, so that
// each state reaches lineLog, which levels() then reduces to changes.
constexpr int kWaitMs = 20000;

// Every modem line state a device was given, across ports and runs: the port's
// own model is gone once the mode has closed the port.
std::vector<sim::ModemLines> lineLog;

// Wraps the real device model and passes each call on, so the inner model alone decides bytes and
// timing. Only setModemLines does more: it copies the state into lineLog, which outlives the port
// and this object.
class RecordingModel : public sim::DeviceModel {
  public:
    explicit RecordingModel(std::unique_ptr<sim::DeviceModel> inner) : inner_(std::move(inner)) {}
    std::string_view name() const override { return inner_->name(); }
    void setLine(const sim::LineSettings& line, uint64_t nowUs) override {
        inner_->setLine(line, nowUs);
    }
    void setModemLines(const sim::ModemLines& lines, uint64_t nowUs) override {
        lineLog.push_back(lines);
        inner_->setModemLines(lines, nowUs);
    }
    void advance(uint64_t nowUs, std::vector<uint8_t>& out) override {
        inner_->advance(nowUs, out);
    }
    std::optional<uint64_t> nextByteAt() const override { return inner_->nextByteAt(); }
    bool finished() const override { return inner_->finished(); }
    std::string refusal() const override { return inner_->refusal(); }
    void receive(std::span<const uint8_t> bytes, uint64_t nowUs) override {
        inner_->receive(bytes, nowUs);
    }
    bool hungUp() const override { return inner_->hungUp(); }
    const std::vector<sim::ModemLines>& modemHistory() const override {
        return inner_->modemHistory();
    }

  private:
    std::unique_ptr<sim::DeviceModel> inner_;
};

std::unique_ptr<sim::DeviceModel> recordingFactory(std::string_view spec, std::string& error) {
    std::unique_ptr<sim::DeviceModel> inner = sim::MakeDeviceModel(spec, error);
    // An unusable spec must stay a null result: RecordingModel calls through inner_ without a
    // check.
    if (!inner)
        return nullptr;
    return std::make_unique<RecordingModel>(std::move(inner));
}

// The watched line's level after each change of it.
std::vector<bool> levels(bool rts) {
    // Repeated states collapse, and the first one logged is always kept: low, low, high, low gives
    // {false, true, false}. A change of the other line alone adds nothing, so a line that never
    // moves gives exactly one entry.
    std::vector<bool> result;
    for (const sim::ModemLines& lines : lineLog) {
        bool level = rts ? lines.rts : lines.dtr;
        if (result.empty() || result.back() != level)
            result.push_back(level);
    }
    return result;
}

// Runs action from the reactor once the mode has opened its port: the loop lets
// the reactor run each time it looks at the ESC key.
void whenPortOpen(std::function<void()> action) {
    // A zero-delay timer that arms itself again until portOpen is set. The action is captured by
    // copy because it must outlive this call.
    events::StartTimer(0, [action] {
        if (commLink.portOpen)
            action();
        else
            whenPortOpen(action);
    });
}

class DtrMode : public SamplesTest {
  protected:
    void SetUp() override {
        // The base class creates renderer_, so it has to run before watchText. lineLog belongs to
        // the namespace and would otherwise carry states over from the previous test.
        SamplesTest::SetUp();
        lineLog.clear();
        renderer_->watchText(kIdDtrBlock);
    }

    // The technician's shortcut; the mode runs inside the command and returns at its end.
    void runMode() {
        PostMessage(dialog_, WM_COMMAND, kCmdStartDtrMode, 0);
        DispatchPending();
        DispatchPending();
    }

    // Presses ESC as the given block reaches the screen, and notes the window's caption.
    // A backstop ends a run whose blocks never reach the screen.
    void escapeAfterBlocks(uint32_t blocks) {
        renderer_->onRepaintNow([this, blocks](HWND control) {
            ++repaints_;
            // The caption is taken here because the mode's window is gone by the time runMode
            // returns.
            dtrCaption_ = headless::caption(GetParent(control));
            if (DtrBlocksShown() == blocks)
                headless::pressAsyncEscape();
        });
        // With the backstop, a run that shows too few blocks fails on its counts instead of
        // hanging.
        events::StartTimer(kWaitMs, [] { headless::pressAsyncEscape(); });
    }

    std::string dtrCaption_;
    size_t repaints_ = 0;
};

TEST_F(DtrMode, RaisesDtrForEachBlockShowsItAndEndsOnEscape) {
    CommSetSimModelFactory(recordingFactory);
    setPort(1, "sim:dtr2?bytes=0x12,0x34");
    escapeAfterBlocks(5);
    runMode();

    EXPECT_EQ(LastDtrEndStatus(), kStatusUserBreak);
    EXPECT_EQ(DtrBlocksShown(), 5u) << "ESC ends the loop in the pass after it was pressed";
    // Each byte appears as its index and three decimal digits: 0x12 is 18 and 0x34 is 52.
    EXPECT_EQ(renderer_->texts(), std::vector<std::string>(5, "  0:018  1:052"));
    EXPECT_EQ(repaints_, 5u) << "each block is brought to the screen at once";
    // Low at opening, then raised before and dropped after each block; the pass that
    // saw ESC may have asked for one more.
    std::vector<bool> dtr = levels(false);
    // One low at opening plus a raise and a drop for each of 5 blocks makes 1 + 5 * 2 = 11 levels;
    // a last raise makes 12.
    ASSERT_GE(dtr.size(), 11u);
    EXPECT_LE(dtr.size(), 12u);
    for (size_t i = 0; i < dtr.size(); ++i)
        EXPECT_EQ(dtr[i], i % 2 == 1) << i;
    EXPECT_EQ(levels(true).size(), 1u) << "RTS stays as the driver has it";

    EXPECT_EQ(dtrCaption_, "Transmisja:  DTR - 2 bajty [" + settingsFile("DTR2FILE.TXT") + "]");
    EXPECT_FALSE(DtrWindow());
    EXPECT_TRUE(fileExists(settingsFile("DTR2FILE.TXT")));
    // The file is created, but showing blocks writes nothing into it.
    EXPECT_EQ(readText(settingsFile("DTR2FILE.TXT")), "");
    EXPECT_EQ(commLink.status, kStatusIdle);
    EXPECT_FALSE(commLink.portOpen);
    EXPECT_EQ(headless::caption(dialog_), commLink.plainTitle);
    EXPECT_EQ(headless::text(dialog_, kIdStatusLine), "Transmisja: DTR - 2 bajty  ...");
    for (int id : {kIdTypeList, kIdTypeLabel, kIdSaveData, kIdEditData, kIdEnd})
        EXPECT_TRUE(headless::enabled(dialog_, id)) << id;
    // The test sets none of these keys, so these are the values the mode uses and writes when left
    // to itself.
    EXPECT_EQ(setting("DTR2BlockStart"), "5");
    EXPECT_EQ(setting("DTR2BlockLenght"), "2");
    EXPECT_EQ(setting("DTR2BlockStop"), "6");
    EXPECT_EQ(setting("DTR2 COM Speed"), "9600.000000");
}

TEST_F(DtrMode, SettingsAreWrittenBackWithTheirEffectiveValues) {
    struct Case {
        const char* length;
        const char* written;
    };
    // Lengths are taken as 16-bit numbers: 65535 is -1 and 100000 is -31072. Negative values end
    // up as 9, just like those above 9, while text without a number gives 0.
    const std::vector<Case> cases = {
        {"12", "9"},    {"-1", "9"},     {"0", "0"},    {"9", "9"},
        {"65535", "9"}, {"100000", "9"}, {"junk", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        setSetting("DTR2BlockLenght", c.length);
        setPort(1, "sim:script");
        // ESC is already down when the mode starts, so the loop ends without needing any byte from
        // the silent device.
        headless::pressAsyncEscape();
        runMode();
        EXPECT_EQ(setting("DTR2BlockLenght"), c.written);
        EXPECT_EQ(LastDtrEndStatus(), kStatusUserBreak);
    }
    // -32768 is the lowest 16-bit value and survives unchanged; 99999 wraps to 99999 - 131072 =
    // -31073.
    setSetting("DTR2BlockStart", "-32768");
    setSetting("DTR2BlockStop", "99999");
    headless::pressAsyncEscape();
    runMode();
    EXPECT_EQ(setting("DTR2BlockStart"), "-32768");
    EXPECT_EQ(setting("DTR2BlockStop"), "-31073") << "16-bit, as the setting is read";
    EXPECT_EQ(commLink.status, kStatusIdle);
}

TEST_F(DtrMode, LongestBlockShowsEveryByteGathered) {
    // Length 9; the device answers with 10 bytes at once, and the block shows all of them.
    setSetting("DTR2BlockLenght", "12");
    setPort(1, "sim:dtr2?pace=fast&bytes=1,2,3,4,5,6,7,8,9,255");
    escapeAfterBlocks(2);
    runMode();
    ASSERT_EQ(renderer_->texts().size(), 2u);
    for (const std::string& text : renderer_->texts())
        EXPECT_EQ(text, "  0:001  1:002  2:003  3:004  4:005  5:006  6:007  7:008  8:009  9:255");
}

TEST_F(DtrMode, StartAndStopCodesThreeAndFourPollWithRts) {
    CommSetSimModelFactory(recordingFactory);
    // Codes 3 and 4 move RTS, where the default 5 and 6 move DTR.
    setSetting("DTR2BlockStart", "3");
    setSetting("DTR2BlockStop", "4");
    setPort(1, "sim:dtr2?line=rts&bytes=0x41,0x05");
    escapeAfterBlocks(3);
    runMode();
    EXPECT_EQ(renderer_->texts(), std::vector<std::string>(3, "  0:065  1:005"));
    // The driver opens with RTS high, which asks for the first block; each block
    // then drops it and the next pass raises it again.
    std::vector<bool> rts = levels(true);
    // Three blocks give high and low three times, 6 levels; a raise in the pass that saw ESC makes
    // 7. Even positions are high here, the reverse of the DTR run, which opens low.
    ASSERT_GE(rts.size(), 6u);
    EXPECT_LE(rts.size(), 7u);
    for (size_t i = 0; i < rts.size(); ++i)
        EXPECT_EQ(rts[i], i % 2 == 0) << i;
    EXPECT_EQ(levels(false), std::vector<bool>{false}) << "DTR stays low";
}

TEST_F(DtrMode, SilentDeviceLeavesTheCpuIdleUntilEscape) {
    setPort(1, "sim:script");
    uint64_t started = events::NowUs();
    // Armed before the mode starts, the timer fires from the reactor while the loop waits.
    events::StartTimer(1000, [] { headless::pressAsyncEscape(); });
    double cpuBefore = processCpuSeconds();
    runMode();
    double cpu = processCpuSeconds() - cpuBefore;
    double wall = static_cast<double>(events::NowUs() - started) / 1e6;

    EXPECT_EQ(LastDtrEndStatus(), kStatusUserBreak);
    EXPECT_GE(wall, 0.9);
    EXPECT_LT(wall, 10.0) << "ESC is seen within a pass";
    // A loop that spun without sleeping would use nearly the whole wall time; over 1 s of waiting,
    // 0.5 s of CPU is the limit.
    EXPECT_LT(cpu, 0.5 * wall) << "cpu " << cpu << " s over " << wall << " s";
    EXPECT_EQ(DtrBlocksShown(), 0u);
    std::printf("DTR loop on a silent line: %.3f s CPU over %.3f s\n", cpu, wall);
}

TEST_F(DtrMode, PortErrorEndsTheLoopWithoutShowingThePartialBlock) {
    setSetting("DTR2BlockLenght", "9");
    setPort(1, "sim:script");
    // Once the loop runs: five bytes of the block, then the device vanishes.
    whenPortOpen([] {
        // The device can be looked up only now, since portId belongs to the port the mode has just
        // opened.
        sim::ScriptDevice* device = sim::AsScript(CommSimDevice(commLink.portId));
        ASSERT_NE(device, nullptr);
        const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
        // The bytes go in before the hang-up, so the error meets a block that has 5 of its 9
        // bytes.
        sim::PushBytes(device, bytes);
        sim::HangUp(device);
        CommSimDeviceChanged(commLink.portId);
    });
    runMode();
    EXPECT_EQ(LastDtrEndStatus(), kStatusReadError);
    EXPECT_EQ(DtrBlocksShown(), 0u);
    EXPECT_TRUE(renderer_->texts().empty());
    EXPECT_FALSE(DtrWindow());
    EXPECT_EQ(commLink.status, kStatusIdle);
    EXPECT_FALSE(commLink.portOpen);
    EXPECT_EQ(readText(settingsFile("DTR2FILE.TXT")), "");
}

TEST_F(DtrMode, NegativeReadAnswerIsAnErrorWhateverWasCounted) {
    struct Case {
        int16_t count;
        int16_t answer;
        bool ok;
        int16_t after;
    };
    // A negative answer fails and leaves the count alone: 9 with -3 stays 9 rather than becoming
    // 6. Zero is a valid answer that adds nothing, and 3 with 7 gives 10.
    const Case cases[] = {
        {5, -1, false, 5}, {9, -3, false, 9}, {0, CE_DEVICE, false, 0},
        {0, 0, true, 0},   {3, 7, true, 10},
    };
    for (const Case& c : cases) {
        // AddReadAnswer changes its first argument, so it works on a copy and the table keeps the
        // starting count for the messages.
        int16_t count = c.count;
        EXPECT_EQ(AddReadAnswer(count, c.answer), c.ok) << c.count << " " << c.answer;
        EXPECT_EQ(count, c.after) << c.count << " " << c.answer;
    }
}

TEST_F(DtrMode, NoPortDrawsConnectErrorAndOpensNothing) {
    // The fixture starts with no ports and this test names none, so opening fails.
    runMode();
    EXPECT_EQ(statusText(), "Connect error!");
    EXPECT_FALSE(DtrWindow());
    EXPECT_FALSE(headless::dialog(TemplateRef(kDtrDialogId)));
    EXPECT_FALSE(fileExists(settingsFile("DTR2FILE.TXT")));
    EXPECT_EQ(setting("DTR2BlockLenght"), "2") << "the settings are written before the opening";
}

TEST_F(DtrMode, UnwritableDtr2FileShowsTheErrorAndRunsOn) {
    // A directory of the same name makes opening the file fail even for root, whom permission bits
    // would not stop.
    ASSERT_TRUE(std::filesystem::create_directory(settingsFile("DTR2FILE.TXT")));
    setPort(1, "sim:dtr2?bytes=7,8");
    escapeAfterBlocks(1);
    runMode();
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    // The literal is split after \xB9 because the following d is a hex digit and would be read as
    // part of the escape.
    EXPECT_EQ(headless::messageBoxes()[0].text, "B\xB3\xB9"
                                                "d otwarcia pliku DTR2FILE.TXT !!!");
    EXPECT_EQ(renderer_->texts(), std::vector<std::string>{"  0:007  1:008"});
    EXPECT_EQ(LastDtrEndStatus(), kStatusUserBreak);
}

TEST_F(DtrMode, ShortcutIsIgnoredWhileATransmissionRuns) {
    setPort(1, "sim:kv318-text?tests=3");
    ASSERT_TRUE(headless::select(dialog_, kIdTypeList, 0));
    DispatchPending();
    // Without a transmission under way the shortcut would start the mode, and the checks below
    // would say nothing about ignoring it.
    ASSERT_TRUE(IsRunning(commLink.status));
    runMode();
    EXPECT_FALSE(headless::dialog(TemplateRef(kDtrDialogId)));
    EXPECT_TRUE(IsRunning(commLink.status));
    EXPECT_TRUE(commLink.portOpen);
}

} // namespace
