/*
 * Drives the reception dialog inside the test process, without a screen: a test names a simulated
 * device for COM1, selects a row of the type list and pumps events until the end has been handled.
 * It then compares the status text, the enabled controls, the message boxes and the files with the
 * bytes the device sent. Starting is asynchronous, so a test has to dispatch pending events before
 * it relies on the port or the byte count of a new reception. The end is recognised by a running
 * counter, whose value must be taken before the reception it is meant to observe.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "devices/sim_stream.h"
#include "files/text_conversion.h"
#include "platform/fs/settings.h"
#include "reception/notify_window.h"
#include "records/stream_header.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"
#include "serial/com_port.h"

using namespace nuv;
using nuv::testing::DesktopTest;

namespace {

// An index into the type list; the test of the list's order below keeps it tied to the KV318
// entry.
constexpr int kKv318Row = 0;

// Converts its own copy and leaves out the first four bytes, as the saved text file does. The
// stream must have at least four.
std::vector<uint8_t> convertedText(std::vector<uint8_t> stream) {
    ConvertTextBytes(stream.data(), static_cast<uint32_t>(stream.size()), nullptr);
    return std::vector<uint8_t>(stream.begin() + 4, stream.end());
}

// Adds the steps shared by the KV318 tests to the desktop fixture. untilEnded counts from the
// construction of the fixture, so it serves one reception per test; tests that run several take
// the counter themselves before each.
class Kv318Reception : public DesktopTest {
  protected:
    // Starts a KV318 reception on a script device and sends it these bytes.
    void startScripted(const std::vector<uint8_t>& bytes) {
        setPort(1, "sim:script");
        headless::select(dialog_, kIdTypeList, kKv318Row);
        // The selection only queues the start. Until it has been dispatched, commLink.portId does
        // not name the port of this reception, and the bytes would have no device to go to.
        DispatchPending();
        sim::PushBytes(sim::AsScript(CommSimDevice(commLink.portId)), bytes);
        // Pushing bytes only stores them in the script; this call tells the simulated port that
        // there is something to read.
        CommSimDeviceChanged(commLink.portId);
    }

    bool untilEnded(int timeoutMs) {
        // Waits for a difference from the remembered count, so an end that was handled before this
        // call is seen at once and not missed.
        uint32_t ends = endsBefore_;
        return PumpUntil([ends] { return EndHandlingCount() != ends; }, timeoutMs);
    }

    uint32_t endsBefore_ = EndHandlingCount();

    void expectIdleControls(bool save, bool edit) {
        testsupport::ExpectIdleControls(dialog_, save, edit);
    }
};

} // namespace

// The list as the operator sees it: the four kinds, in the order of the rows
// that start them.
TEST_F(Kv318Reception, TheListOffersTheFourKindsInTheOrderOfTheirRows) {
    EXPECT_EQ(
        headless::rows(dialog_, kIdTypeList),
        (std::vector<std::string>{"Read data from KV318 System", "Read data from KV146 System",
                                  "Read data from Ardo System", "Calibration of KV318 System"}));
}

TEST_F(Kv318Reception, TextTransmissionEndsAfterItsLastTestAndSavesByteForByte) {
    // No test at all, one, a few, and more than a single decimal digit can show.
    for (int tests : {0, 1, 3, 200}) {
        SCOPED_TRACE("tests=" + std::to_string(tests));
        const std::string spec = "kv318-text?pace=fast&seed=7&tests=" + std::to_string(tests);
        std::vector<uint8_t> stream = sim::StreamOf(spec);
        if (tests == 0) {
            // The header is taken at six bytes and the end seen in the pass after, which
            // reads one more: three bytes past the four-byte stream are stored.
            std::vector<uint8_t> withTrailing = sim::StreamOf(spec + "&trailing=50");
            // Four bytes of stream and three trailing ones make the seven bytes expected here.
            stream.assign(withTrailing.begin(), withTrailing.begin() + 7);
        }
        setPort(1, "sim:" + spec + "&trailing=50");
        // Removing the files of the previous round lets the numbering begin at MINI000W again.
        for (const std::string& name : dataFiles())
            unlink((dataDir_ + "/" + name).c_str());

        ASSERT_TRUE(receive(kKv318Row));
        EXPECT_EQ(statusText(), "End!");
        // After a complete reception the data can be saved but not yet edited: the editor needs a
        // file, and the check after the save expects it enabled.
        expectIdleControls(true, false);
        EXPECT_EQ(dataFiles(), (std::vector<std::string>{"MINI000W.LOG"}));
        EXPECT_EQ(dataFile("MINI000W.LOG"), stream) << "the log is the stream, not one byte more";

        ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
        EXPECT_EQ(dataFile("MINI000W.TXT"), convertedText(stream));
        EXPECT_TRUE(headless::enabled(dialog_, kIdEditData));
        // The window text is in Windows-1250, where B3 is the Polish l with stroke; the
        // command-line test expects the same sentence in UTF-8.
        EXPECT_EQ(headless::text(dialog_, kIdStatusLine),
                  "Badania zosta\xB3y zapisane do pliku " + shownFile("MINI000W.TXT"));
    }
}

TEST_F(Kv318Reception, BinaryTransmissionEndsAtItsExactLastByte) {
    const std::string spec = "kv318-binary?pace=fast&tests=3&block=100";
    const std::vector<uint8_t> stream = sim::StreamOf(spec);
    // Three tests of 100 bytes and four bytes before them. The 20 trailing bytes must raise
    // neither the count nor the size of a file.
    ASSERT_EQ(stream.size(), 304u);
    setPort(1, "sim:" + spec + "&trailing=20");

    ASSERT_TRUE(receive(kKv318Row));
    EXPECT_EQ(statusText(), "End!");
    EXPECT_EQ(commLink.receivedCount, 304u);
    EXPECT_EQ(dataFile("MINI000W.LOG"), stream);
    ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
    EXPECT_EQ(dataFile("MINI000W.BIN"), stream);
    ASSERT_TRUE(headless::click(dialog_, kIdEditData));
    ASSERT_FALSE(headless::commands().empty());
    // The editor gets the file just saved, the BIN and not the log, under its DOS path.
    EXPECT_EQ(headless::commands().back(), "notepad C:\\NUV\\MINI000W.BIN");
}

TEST_F(Kv318Reception, TitleCarriesThePortItsSourceAndTheFallbackWhileTheTransmissionRuns) {
    setPort(1, "sim:kv318-text?tests=3");
    // The literal is split after the escape on purpose: a hex escape takes in every hex digit that
    // follows, so the "d" of the next part would become part of it.
    const std::string used = "NUV KV318  / COM1:9600,n,8,1 /  sim:kv318-text?tests=3 (urz\xB9"
                             "dzenie symulowane, z NUV_COM1)";
    struct Case {
        const char* com; // the settings' "COM"
        std::string title;
    };
    // COM3 is a valid number whose device does not open, while 12 and -7 lie outside COM1 to COM9.
    // In all three the reception runs on COM1 and the title says why the setting was not followed.
    const Case cases[] = {
        {"1", used},
        {"3", used + "; ustawienia wskazuj\xB9 COM3, kt\xF3rego nie mo\xBFna otworzy\xE6: COM3 "
                     "(sim:no-such-device): "},
        {"12", used + "; COM=12 w ustawieniach jest poza zakresem (COM1 do COM9)"},
        {"-7", used + "; COM=-7 w ustawieniach jest poza zakresem (COM1 do COM9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("COM=") + c.com);
        // Written before the selection, because the port is chosen when the reception starts.
        WritePrivateProfileString(kCommSection, "COM", c.com, commLink.iniPath);
        headless::select(dialog_, kIdTypeList, kKv318Row);
        DispatchPending(); // the start command
        std::string title = headless::caption(dialog_);
        // For COM3 the reason follows the expected beginning, so only the beginning is compared
        // here and the reason is searched for separately. The other titles must match to the end.
        EXPECT_EQ(title.substr(0, c.title.size()), c.title);
        if (std::string(c.com) == "3") {
            EXPECT_NE(title.find("nie jest urz\xB9"
                                 "dzeniem symulowanym: nieznane urz\xB9"
                                 "dzenie 'no-such-device'"),
                      std::string::npos)
                << "why COM3 did not open: " << title;
        } else {
            EXPECT_EQ(title, c.title);
        }
        EXPECT_FALSE(headless::enabled(dialog_, kIdTypeList));
        EXPECT_TRUE(headless::enabled(dialog_, kIdBreak));
        ASSERT_TRUE(headless::click(dialog_, kIdBreak));
        DispatchPending();
        // The title has to be plain again, or the next case would start from the text of this one.
        EXPECT_EQ(headless::caption(dialog_), "NUV KV318");
    }
}

TEST_F(Kv318Reception, BreakEscapeAndCloseBoxEndWithUserBreak) {
    using Action = bool (*)(HWND);
    // Lambdas without captures convert to plain function pointers, so the dialog is handed in as
    // an argument.
    const Action actions[] = {
        [](HWND d) { return headless::click(d, kIdBreak); },
        [](HWND d) { return headless::pressEscape(d); },
        [](HWND d) { return headless::closeBox(d); },
    };
    setPort(1, "sim:kv318-text?tests=50"); // paced at 9600 bit/s: runs for a while
    for (Action act : actions) {
        // Taken anew in each round: after the first break the fixture's own count already differs,
        // and waiting on it would end at once.
        uint32_t ends = EndHandlingCount();
        headless::select(dialog_, kIdTypeList, kKv318Row);
        DispatchPending(); // the reception starts: the count begins at 0
        // More than ten bytes puts the break past the six-byte header, in the middle of the text.
        PumpUntil([] { return commLink.receivedCount > 10; }, 5000);
        ASSERT_TRUE(act(dialog_));
        ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
        EXPECT_EQ(statusText(), "User break!");
        EXPECT_TRUE(headless::text(dialog_, kIdStatusLine).empty()) << "drawn, not stored";
        expectIdleControls(true, true);
        EXPECT_EQ(commLink.status, 5);
        EXPECT_TRUE(IsWindow(dialog_)) << "ESC and the close box never close the dialog";
    }
    EXPECT_TRUE(dataFiles().empty()) << "a break writes no log";
    // Three receptions are broken off, but only a new start puts the previous data aside, so the
    // third is not among the kept files yet.
    EXPECT_EQ(keptFiles().size(), 2u) << "each new reception kept the unsaved one before it";
}

TEST_F(Kv318Reception, NoPortMeansConnectErrorAndNothingStarts) {
    headless::select(dialog_, kIdTypeList, kKv318Row);
    DispatchPending();
    EXPECT_EQ(statusText(), "Connect error!");
    // Why, in an error box: the reason of the settings' port (COM1), not of COM9.
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    // The message begins with the port, its device and then the reason; the wording of the reason
    // is left open.
    EXPECT_EQ(headless::messageBoxes()[0].text.rfind("COM1 (sim:no-such-device): ", 0), 0u)
        << headless::messageBoxes()[0].text;
    // The mask 0xF0 selects the icon bits of a message box type, so the buttons don't matter to
    // the comparison.
    EXPECT_EQ(headless::messageBoxes()[0].type & 0xF0, MB_ICONSTOP);
    EXPECT_TRUE(headless::enabled(dialog_, kIdTypeList));
    EXPECT_FALSE(headless::enabled(dialog_, kIdBreak));
    EXPECT_FALSE(commLink.notifyWindow);
    EXPECT_EQ(commLink.status, 5);
}

TEST_F(Kv318Reception, UnrecognisedStreamIsDrawnAsWrongFormatWithItsLog) {
    const std::vector<uint8_t> stream = {0xAA, 0x01, 0x03, 0x00, 0x10, 0x00, 0x41, 0x42};
    startScripted(stream);
    ASSERT_TRUE(untilEnded(5000));
    EXPECT_EQ(statusText(), "Wrong format of transmision!");
    // Here the edit button is enabled without a save, unlike after a complete reception.
    expectIdleControls(true, true);
    EXPECT_EQ(dataFile("MINI000W.LOG"), stream);
}

TEST_F(Kv318Reception, BlockSizeZeroIsAnUnrecognisedFormat) {
    // Seven bytes are enough for the header to be judged. It has to be refused at once, since a
    // block without length would never bring the reception nearer to its end.
    const std::vector<uint8_t> stream = {0xAA, 0x00, 0x02, 0x00, 0xFC, 0xFF, 0x01};
    startScripted(stream);
    ASSERT_TRUE(untilEnded(5000));
    EXPECT_EQ(statusText(), "Wrong format of transmision!");
}

TEST_F(Kv318Reception, FinishedReceptionIsNotCalledAgain) {
    const std::string spec = "kv318-binary?pace=fast&tests=2&block=100";
    std::vector<uint8_t> stream = sim::StreamOf(spec);
    std::vector<uint8_t> withMore = stream;
    // The 300 extra bytes are already in the device when the last byte of the stream is read, so a
    // receiver that runs once more would find data to store.
    withMore.insert(withMore.end(), 300, 0x55);
    startScripted(withMore);
    // Turns the event loop a fixed number of times instead of waiting for the end, because the
    // notifications below are meant to come after the reception has finished.
    for (int turn = 0; turn < 50; ++turn)
        events::RunOnce(10);
    // Notifications that arrive after the end, before the main dialog handles it.
    for (int call = 0; call < 5; ++call)
        NotifyWindowProc(commLink.notifyWindow, WM_COMMNOTIFY, static_cast<WPARAM>(commLink.portId),
                         CN_RECEIVE);
    DispatchPending();
    // A second run of the receiver would show as another log or as a longer one.
    EXPECT_EQ(dataFiles(), (std::vector<std::string>{"MINI000W.LOG"}));
    EXPECT_EQ(dataFile("MINI000W.LOG"), stream);
    EXPECT_EQ(statusText(), "End!");
}

TEST_F(Kv318Reception, FullBufferStoresTheLastByteAndEnds) {
    // A text header announcing more tests than arrive: only the full buffer ends it.
    std::vector<uint8_t> stream = {0xBB, 0x00, 0xFF, 0xFF};
    // The filler completes no test, so all 65535 announced ones are still missing at the end. Ten
    // bytes more than the buffer holds make sure that it overflows.
    stream.resize(kTransferBufferSize + 10, 'a');
    startScripted(stream);
    // A longer limit than elsewhere, as 409600 bytes have to pass through the receiver.
    ASSERT_TRUE(untilEnded(60000));
    EXPECT_EQ(commLink.receivedCount, kTransferBufferSize);
    EXPECT_EQ(statusText(), "End!");
    EXPECT_EQ(dataFile("MINI000W.LOG").size(), kTransferBufferSize);
    ASSERT_EQ(headless::messageBoxes().size(), 1u) << "after the log, the window says it was cut";
    // The literals are broken after \xA0 and \xB3 because the letters that follow, "B" and "a",
    // are hex digits and would be read as part of the escape.
    EXPECT_EQ(headless::messageBoxes()[0].text,
              "Bufor (409600\xA0"
              "B) zape\xB3ni\xB3 si\xEA: 65535 bada\xF1 nie odebrano, reszta "
              "transmisji zosta\xB3"
              "a pomini\xEAta");
    EXPECT_EQ(headless::messageBoxes()[0].type & 0xF0, MB_ICONEXCLAMATION);
}

TEST_F(Kv318Reception, ADataDirectoryThatCannotTakeFilesIsSaidAtTheStartAndTheReceptionRuns) {
    const std::string missing = dataDir_ + "/missing";
    // Has to be set before the start, since the directory is checked then and not at the first
    // save.
    nuv::testing::SetEnv("NUV_DATA_DIR", missing.c_str());
    // Four bytes are too few for a header, so the reception is still waiting when its state is
    // checked.
    startScripted({0xAA, 0x00, 0x01, 0x00});
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text,
              "Brak dost\xEApu do katalogu danych NUV_DATA_DIR=" + missing +
                  ": nie ma takiego pliku ani katalogu");
    EXPECT_TRUE(IsRunning(commLink.status)) << "nothing the device sends is refused";
    // The variable belongs to the whole process, so it is put back for whatever runs after this
    // test.
    nuv::testing::SetEnv("NUV_DATA_DIR", dataDir_.c_str());
}

TEST_F(Kv318Reception, AReceptionWithoutItsJournalSaysSoAndRuns) {
    // Copied into a string at once, since a later change of the environment may invalidate the
    // pointer from getenv. The variable must be set, because a string can't be built from a null
    // pointer.
    const std::string stateDir = std::getenv("NUV_STATE_DIR");
    const std::string blocked = dataDir_ + "/not-a-directory";
    // A regular file in place of a parent directory: nothing can be created below it, not even by
    // root, whom missing permissions would not stop.
    std::ofstream(blocked) << "";
    nuv::testing::SetEnv("NUV_STATE_DIR", (blocked + "/state").c_str());
    startScripted({0xAA, 0x00, 0x01, 0x00});
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    const std::string text = headless::messageBoxes()[0].text;
    // Checks the beginning up to the blocked path; the system's reason follows and is only checked
    // for not being in English.
    EXPECT_EQ(text.rfind("Odbi\xF3r trwa bez dziennika: zapisz dane zaraz po jego zako\xF1"
                         "czeniu\n" +
                             blocked,
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("No such"), std::string::npos) << "the reason in Polish: " << text;
    EXPECT_TRUE(IsRunning(commLink.status)) << "the reception runs without it";
    nuv::testing::SetEnv("NUV_STATE_DIR", stateDir.c_str());
}

TEST_F(Kv318Reception, EditDataBeforeAnySaveSaysSoAndStartsNoEditor) {
    setPort(1, "sim:kv318-text?tests=50"); // paced at 9600 bit/s: runs for a while
    uint32_t ends = EndHandlingCount();
    headless::select(dialog_, kIdTypeList, kKv318Row);
    // Some data must have arrived, so that the break leaves a reception with unsaved bytes and not
    // an empty one.
    ASSERT_TRUE(PumpUntil([] { return commLink.receivedCount > 10; }, 5000));
    ASSERT_TRUE(headless::click(dialog_, kIdBreak));
    ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
    // The button is enabled after a break although no file exists, so the refusal has to come from
    // the command itself.
    ASSERT_TRUE(headless::enabled(dialog_, kIdEditData));
    ASSERT_TRUE(headless::click(dialog_, kIdEditData));
    EXPECT_TRUE(headless::commands().empty()) << "an editor would create mini%03iw.txt";
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    EXPECT_EQ(headless::messageBoxes()[0].text, texts::kNothingSavedYet);
}

TEST_F(Kv318Reception, IdleEscapeShowsInactiveAndEnablesSaveWhichDoesNothing) {
    headless::select(dialog_, kIdTypeList, kKv318Row); // no port: Connect error!
    DispatchPending();
    // No reception is running at this point, so Escape has nothing to break: it clears the
    // selection and shows the idle text.
    ASSERT_TRUE(headless::pressEscape(dialog_));
    DispatchPending();
    EXPECT_EQ(headless::text(dialog_, kIdStatusLine), "Inactive.");
    EXPECT_EQ(headless::selection(dialog_, kIdTypeList), -1);
    // Only the buttons are checked here: after the failed start there are no received data behind
    // them.
    EXPECT_TRUE(headless::enabled(dialog_, kIdSaveData));
    EXPECT_TRUE(headless::enabled(dialog_, kIdEditData));
}

namespace {

// Records every text the status line is given, as a renderer sees it.
class StatusLineRecorder : public ui::Renderer {
  public:
    // inner_ is filled before this object installs itself; the other way round it would forward
    // every call to itself. Recorders must be destroyed in the reverse order of their creation,
    // because each puts back the renderer it found.
    StatusLineRecorder(HWND statusLine) : inner_(ui::CurrentRenderer()), line_(statusLine) {
        ui::SetRenderer(this);
    }
    ~StatusLineRecorder() override { ui::SetRenderer(inner_); }

    void changed(HWND window, ui::Change what) override {
        // Passed on first, so the renderer underneath works as it would without the recorder.
        if (inner_ != nullptr)
            inner_->changed(window, what);
        // Keeps text changes of the one watched window and drops every other change, including
        // those of other controls.
        if (window == line_ && what == ui::Change::Text)
            texts.push_back(ui::FindWindowState(window)->text);
    }
    int messageBox(const ui::MessageBoxRecord& box) override { return inner_->messageBox(box); }
    bool chooseOpenFile(const ChooseFileRequest& request, std::string& path) override {
        return inner_->chooseOpenFile(request, path);
    }
    void repaintNow(HWND control) override { inner_->repaintNow(control); }
    bool idle() override { return inner_->idle(); }

    std::vector<std::string> texts;

  private:
    ui::Renderer* inner_;
    HWND line_;
};

} // namespace

// The progress line is formatted and set when its text changes, not for every
// byte: the texts a person sees, in their order, and each set about once.
TEST_F(Kv318Reception, TheProgressLineIsSetOnlyWhenItsTextChanges) {
    struct Case {
        int row;
        const char* device;
        const char* format;
    };
    // The KV146 case uses row 1 and shares the text format with KV318, so only the device tells
    // the two apart.
    const Case cases[] = {
        {kKv318Row, "kv318-binary?pace=fast&tests=3&block=1000",
         "Test %u /binatry transmision/ ..."},
        {kKv318Row, "kv318-text?pace=fast&tests=3", "Test %u /only text, no curves/ ..."},
        {1, "kv146?pace=fast&tests=3", "Test %u /only text, no curves/ ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        setPort(1, std::string("sim:") + c.device);
        for (const std::string& name : dataFiles())
            unlink((dataDir_ + "/" + name).c_str());
        // Created before the reception starts, so that the first progress text is caught too; the
        // end of the loop body removes it again.
        StatusLineRecorder recorder(GetDlgItem(dialog_, kIdStatusLine));
        ASSERT_TRUE(receive(c.row));

        std::vector<std::string> progress; // the progress texts, a repeat in a row once
        size_t sets = 0;
        for (const std::string& text : recorder.texts) {
            if (!text.starts_with("Test "))
                continue;
            // Counts every setting, repeats included, while progress keeps a repeat only once: one
            // shows the order of the texts, the other how often the line was touched.
            ++sets;
            if (progress.empty() || progress.back() != text)
                progress.push_back(text);
        }
        std::vector<std::string> expected;
        // The number shown is that of the tests still to come, so three tests give the texts for
        // 3, 2, 1 and finally 0.
        for (unsigned left : {3u, 2u, 1u, 0u}) {
            char text[64];
            std::snprintf(text, sizeof text, c.format, left);
            expected.push_back(text);
        }
        EXPECT_EQ(progress, expected);
        // A receiver call shows its line once when it begins; a few calls are fine,
        // one set for every byte (thousands here) is not.
        EXPECT_LE(sets, 4 * expected.size()) << "the line is set again without a change";
    }
}
