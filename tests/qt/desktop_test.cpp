// The desktop program's dialogs through real widgets, offscreen, with simulated
// devices on the ports: what the user sees and what the clicks do. Screenshots
// of the main screens are saved on the way.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/startup.h"
#include "files/output_files.h"
#include "files/progress_window.h"
#include "platform/comm/comm.h"
#include "platform/events/reactor.h"
#include "platform/fs/settings.h"
#include "platform/text/system_reason.h"
#include "qt_environment.h"
#include "records/calibration_state.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"
#include "samples/dtr_mode.h"
#include "serial/com_port.h"
#include "tests/support/cpu_time.h"
#include "tests/support/program_directories.h"
#include "viewer/chart_dialog.h"
#include "viewer/chart_view.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

// Rows of the type list count from 0 and are what clickRow takes; the list has four of them, so
// the calibration row is the last.
constexpr int kKv318Row = 0;
constexpr int kArdoRow = 2;
constexpr int kCalibrationRow = 3;
// Upper limit of a wait in milliseconds, not a delay: a wait whose condition comes true ends then.
// A slow machine therefore costs time but does not fail the test.
constexpr int kWaitMs = 120000;

// Opened in binary mode, so the text holds the bytes as they are on the disk. A file that does not
// exist gives an empty text rather than an error, which lineCount then counts as 0 lines.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Counts line ends, not lines: "a\nb" gives 1, since the last line has no end. A record written
// without its line end would thus be missed, and the calibration test would notice.
int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

// Gives each test a freshly prepared program with its main dialog open and no device on any port.
// The program keeps its state in globals (commLink, calibrationState, appInfo), so the resets here
// are what keeps one test from seeing another's data.
class QtDesktop : public ::testing::Test {
  protected:
    // The order matters: the directories come first because the program is prepared in them, and
    // the global state is cleared before PrepareProgram fills it. A failed ASSERT here skips the
    // test's body, but TearDown still runs.
    void SetUp() override {
        // A break is timed: what the end writes goes to memory, not to a disk others use.
        dirs_.emplace("qt-desktop", "", MemoryBase());
        root_ = dirs_->root();
        dataDir_ = dirs_->data();
        // A test that needs a device names it later with setPort, before the click or key that
        // opens the port.
        testsupport::SetNoPorts();
        ui::ResetForTests();
        qt::Install();
        CommResetForTests();
        ResetRecords();
        ResetOutputFiles();
        ResetChartView();
        ResetCalibrationState();
        SetMessageLanguage(Language::Polish); // as the window program speaks
        ASSERT_TRUE(PrepareProgram());
        // Command lines are only recorded, so a test can read them from RecordedEffects without an
        // editor starting on the machine.
        ui::SetWinExecStartsPrograms(false);
        // The dialog is modeless: the call returns and the tests pump the events themselves. The
        // program's title travels as the creation parameter.
        dialog_ = CreateDialogParam(TemplateRef(kMainDialogId), appInfo.mainWindow, MainDialogProc,
                                    reinterpret_cast<LPARAM>(appInfo.title));
        ASSERT_TRUE(dialog_);
        DispatchPending();
        waitForWindow(dialog_);
    }

    // Takes down in dependency order: the program finishes while its directories still exist, and
    // they go last. It also runs after a test left early by a failed ASSERT, so nothing here
    // relies on the test having tidied up.
    void TearDown() override {
        // The hook may hold references to locals of the test that set it; if that test left early,
        // a later save would call into dead variables.
        SetProgressStepHook(nullptr);
        CommResetForTests();
        qt::Uninstall();
        ui::ResetForTests();
        FinishProgram(true);
        // The language is global too, and SetUp switched it to Polish.
        SetMessageLanguage(Language::English);
        events::ResetForTests();
        dirs_.reset();
    }

    // Port n (COMn) of the program is the device named.
    static void setPort(int n, const std::string& device) { testsupport::SetPort(n, device); }

    // Waits for the end of a transfer by watching a counter, not the status text, which may still
    // show an earlier end. The caller must read the counter before the click that starts or ends
    // the transfer: a fast device can finish within the click, and a later reading would wait for
    // an end that has already passed.
    bool waitForEnd(uint32_t endsBefore, int timeoutMs = kWaitMs) {
        return pumpUntil([endsBefore] { return EndHandlingCount() != endsBefore; }, timeoutMs);
    }

    // With no transfer running the list and End are enabled and Break is not. Save and edit depend
    // on what was received and saved, so the caller states them.
    void expectIdleWidgets(bool save, bool edit) {
        EXPECT_TRUE(widgetEnabled(dialog_, kIdTypeList));
        EXPECT_TRUE(widgetEnabled(dialog_, kIdEnd));
        EXPECT_EQ(widgetEnabled(dialog_, kIdSaveData), save);
        EXPECT_EQ(widgetEnabled(dialog_, kIdEditData), edit);
        EXPECT_FALSE(widgetEnabled(dialog_, kIdBreak));
    }

    // Optional so that the directories can be made in SetUp and removed at a chosen point of
    // TearDown, not when the fixture object dies.
    std::optional<testsupport::ProgramDirectories> dirs_;
    std::string root_;
    std::string dataDir_;
    HWND dialog_{};
};

} // namespace

TEST_F(QtDesktop, Kv318TextReceptionFromTheListToSaveAndEdit) {
    setPort(1, "sim:kv318-text?pace=fast&seed=7&tests=3&trailing=50");
    // Taken before the click, as waitForEnd needs.
    uint32_t ends = EndHandlingCount();
    clickRow(dialog_, kIdTypeList, kKv318Row);
    ASSERT_TRUE(waitForEnd(ends));
    EXPECT_EQ(shownText(dialog_, kIdStatusLine), "End!");
    // Data has arrived but no file exists yet, so it can be saved and not edited; saving below
    // enables the edit button.
    expectIdleWidgets(true, false);
    EXPECT_EQ(qt::WidgetOf(dialog_)->windowTitle(), QStringLiteral("NUV KV318"));

    clickWidget(dialog_, kIdSaveData);
    EXPECT_EQ(shownText(dialog_, kIdStatusLine),
              "Badania zostały zapisane do pliku " + dataDir_ + "/MINI000W.TXT")
        << "the host path: C:\\NUV\\ is no place on Linux";
    EXPECT_TRUE(widgetEnabled(dialog_, kIdEditData));
    EXPECT_EQ(ui::RecordedEffects().cursor, IDC_ARROW) << "the wait cursor went with the progress";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // An editor called notepad on the path (not started: the test records it).
    std::string bin = root_ + "/bin";
    mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/notepad") << "#!/bin/sh\n";
    chmod((bin + "/notepad").c_str(), 0755);
    // Copied into a string, because the pointer from getenv may no longer hold the old value after
    // setenv.
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Put in front, so this notepad is found before one that the machine may have.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    clickWidget(dialog_, kIdEditData);
    // Restored before the checks: a failed ASSERT leaves the test at once and would hand the
    // changed PATH to the tests after it.
    setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(ui::RecordedEffects().commands.empty());
    EXPECT_EQ(ui::RecordedEffects().commands.back(), "notepad C:\\NUV\\MINI000W.TXT");
    EXPECT_TRUE(ui::RecordedEffects().messageBoxes.empty());
}

// Three ways to stop must all act alike: quickly, with the same status, and without closing the
// dialog. The cases share one dialog, so each also shows that a new reception can start after the
// previous stop.
TEST_F(QtDesktop, BreakEscapeAndCloseBoxEndAPacedReceptionAtOnce) {
    setPort(1, "sim:kv318-text?tests=50"); // 9600 bit/s: runs for a while
    // The settings ask for a port that cannot be opened while COM1 has a device; the program then
    // uses COM1, and the title checked below has to say so.
    WritePrivateProfileString(kCommSection, "COM", "2", commLink.iniPath); // COM2 has no device
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Break", [this] { clickWidget(dialog_, kIdBreak); }},
        {"ESC", [this] { QTest::keyClick(qt::WidgetOf(dialog_), Qt::Key_Escape); }},
        {"close box", [this] { qt::WidgetOf(dialog_)->close(); }},
    };
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t ends = EndHandlingCount();
        clickRow(dialog_, kIdTypeList, kKv318Row);
        // Waits until bytes are flowing, so that the stop meets a running reception and not one
        // still opening its port.
        ASSERT_TRUE(pumpUntil([] { return commLink.receivedCount > 40; }, 20000));
        if (!shot) {
            saveScreenshot(dialog_, "main-dialog-reception");
            shot = true;
            EXPECT_EQ(qt::WidgetOf(dialog_)->windowTitle().toStdString(),
                      "NUV KV318  / COM1:9600,n,8,1 /  sim:kv318-text?tests=50 (urządzenie "
                      "symulowane, z NUV_COM1); ustawienia wskazują COM2, którego nie można "
                      "otworzyć: " +
                          CommLastOpenError("COM2"))
                << "the window says which port it uses, and why not the settings' one";
        }
        // The user acts while the loop serves the reception.
        std::optional<LatencyClock> sinceAct;
        // The timer fires while waitForEnd below pumps events. The clock starts inside the
        // callback, right before the act, so the 50 ms delay is not part of the measured time.
        QTimer::singleShot(50, [&] {
            sinceAct.emplace();
            c.act();
        });
        ASSERT_TRUE(waitForEnd(ends, 5000));
        // Without this check an end that came by itself before the timer would leave the clock
        // empty, and reading it would be undefined.
        ASSERT_TRUE(sinceAct.has_value());
        EXPECT_LT(sinceAct->elapsedMs(), 100.0) << "acted within 100 ms";
        EXPECT_EQ(shownText(dialog_, kIdStatusLine), "User break!");
        expectIdleWidgets(true, true);
        EXPECT_TRUE(qt::WidgetOf(dialog_)->isVisible()) << "only End closes the dialog";
    }
}

TEST_F(QtDesktop, CalibrationSavesAndDeletesSamplesThroughItsButtons) {
    setPort(1, "sim:calibration?pace=fast&rate=3000&samples=400&seed=3");
    clickRow(dialog_, kIdTypeList, kCalibrationRow);
    // The window alone is not enough: 20 readings make sure that there is a sample to show and to
    // save.
    ASSERT_TRUE(pumpUntil([] {
        return ui::FindDialog(TemplateRef(kCalibrationDialogId)) &&
               calibrationState.readingNumber >= 20;
    })) << shownText(dialog_, kIdStatusLine)
        << " readings " << calibrationState.readingNumber;
    HWND calib = ui::FindDialog(TemplateRef(kCalibrationDialogId));
    waitForWindow(calib);
    EXPECT_TRUE(qt::WidgetOf(calib)->windowTitle().startsWith(QStringLiteral("Kalibracja")));
    QRect status = qt::WidgetOf(dialog_)->frameGeometry();
    // Cuts the rectangle down to the dialog's upper part, ending 40 pixels past the status line's
    // bottom. The calibration window may overlap the dialog below that, but not above it.
    status.setHeight(widgetAs<QWidget>(dialog_, kIdStatusLine)->geometry().bottom() + 40);
    EXPECT_FALSE(qt::WidgetOf(calib)->frameGeometry().intersects(status))
        << "the calibration window opens beside the main dialog, not over its status line";
    std::string sample = shownText(calib, kIdCalibSample);
    // rfind with position 0 can match only at the start, so this tests for a prefix; the same form
    // is used for other texts whose rest varies.
    EXPECT_EQ(sample.rfind("(  ", 0), 0u) << sample;

    const std::string calibFile = root_ + "/CALIB.TXT";
    clickWidget(calib, kIdCalibSave);
    clickWidget(calib, kIdCalibSave);
    EXPECT_EQ(lineCount(readText(calibFile)), 2);
    EXPECT_EQ(calibrationState.recordNumber, 2);
    // Traced: two saves give record 2 and two lines, the delete steps back to record 1, and the
    // next save writes record 2 again. Had it been appended after the deleted line, the file would
    // hold three lines.
    clickWidget(calib, kIdCalibDelete);
    EXPECT_EQ(calibrationState.recordNumber, 1);
    clickWidget(calib, kIdCalibSave);
    EXPECT_EQ(lineCount(readText(calibFile)), 2) << "the new line took the deleted one's place";
    EXPECT_EQ(calibrationState.recordNumber, 2);

    clickWidget(calib, kIdCalibHex);
    EXPECT_TRUE(calibrationState.hexValues);
    // The flag changes within the click, but the shown sample is given time to follow, so the text
    // is waited for.
    ASSERT_TRUE(pumpUntil(
        [calib] { return shownText(calib, kIdCalibSample).find("0x") != std::string::npos; },
        20000));
    saveScreenshot(calib, "calibration");

    uint32_t ends = EndHandlingCount();
    clickWidget(calib, kIdCalibEnd);
    ASSERT_TRUE(waitForEnd(ends, 20000));
    EXPECT_FALSE(IsWindow(calib));
    EXPECT_EQ(shownText(dialog_, kIdStatusLine), "End!");
}

TEST_F(QtDesktop, TheCalibrationWindowsCloseBoxClosesItWhereTheWindowManagerDrawsOne) {
    setPort(1, "sim:calibration?pace=fast&rate=3000&samples=400&seed=3");
    clickRow(dialog_, kIdTypeList, kCalibrationRow);
    ASSERT_TRUE(pumpUntil([] { return bool(ui::FindDialog(TemplateRef(kCalibrationDialogId))); }));
    HWND calib = ui::FindDialog(TemplateRef(kCalibrationDialogId));
    waitForWindow(calib);
    uint32_t ends = EndHandlingCount();
    // No End button is pressed here; closing the window must by itself end the transfer, or
    // waitForEnd runs out.
    qt::WidgetOf(calib)->close(); // what the window manager's close box does
    ASSERT_TRUE(waitForEnd(ends, 20000));
    EXPECT_FALSE(IsWindow(calib));
    EXPECT_EQ(shownText(dialog_, kIdStatusLine), "End!");
}

// The question at "End" and the box that follows it are Qt's own message boxes
// with the program's words: the text in Polish, the buttons Tak, Nie and Anuluj.
TEST_F(QtDesktop, TheEndQuestionAndTheKeptDataBoxSpeakPolish) {
    setPort(1, "sim:ardo?pace=fast&bytes=3000");
    uint32_t ends = EndHandlingCount();
    clickRow(dialog_, kIdTypeList, kArdoRow);
    // Waits for exactly the 3000 bytes the device is told to send, then stops with Break, leaving
    // received data that nobody has saved.
    ASSERT_TRUE(pumpUntil([] { return commLink.receivedCount == 3000; }));
    clickWidget(dialog_, kIdBreak);
    ASSERT_TRUE(waitForEnd(ends));
    int reports = InstallWindowReports();
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    // Collects the text and buttons of each box as it appears. The '&' that marks a shortcut
    // letter is removed, so that "&Tak" would compare as "Tak".
    auto read = [&](QMessageBox* box) {
        texts.push_back(box->text().toStdString());
        for (QAbstractButton* button : box->buttons())
            buttons.push_back(button->text().remove('&').toStdString());
    };
    // Must be set before End is clicked, because the question opens modally and the code after the
    // click waits for it. For the same reason the handler of the second box is set before "Nie" is
    // clicked.
    whenModalOpens([&](QWidget* modal) {
        auto* question = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(question, nullptr);
        read(question);
        whenModalOpens([&](QWidget* next) {
            auto* kept = qobject_cast<QMessageBox*>(next);
            ASSERT_NE(kept, nullptr);
            read(kept);
            kept->button(QMessageBox::Ok)->click();
        });
        question->button(QMessageBox::No)->click(); // "Nie": kept in the recovered folder
    });
    clickWidget(dialog_, kIdEnd);
    pumpUntil([&] { return texts.size() == 2; });
    RemoveWindowReports(reports);
    // An ASSERT inside the handlers leaves only the handler, not the test, so the number of boxes
    // is checked again here before the texts are indexed.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0],
              "Odebrane dane nie zostały zapisane.\nZapisać je przed zakończeniem programu?");
    EXPECT_EQ(texts[1].rfind("Niezapisane dane transmisji z ", 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find(" zachowano w pliku " + dataDir_ + "/recovered/"), std::string::npos)
        << texts[1];
    // Sorted, because the order of buttons in a Qt message box follows the platform's layout. The
    // three of the question and the one OK of the second box make four.
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"Anuluj", "Nie", "OK", "Tak"}));
}

TEST_F(QtDesktop, ArdoReceptionSavedWithProgressAndShownAsAChart) {
    setPort(1, "sim:ardo?pace=fast&seed=3");
    uint32_t ends = EndHandlingCount();
    clickRow(dialog_, kIdTypeList, kArdoRow);
    ASSERT_TRUE(waitForEnd(ends));
    // This device fills the whole buffer, and the reception ends by itself without Break.
    ASSERT_EQ(commLink.receivedCount, kTransferBufferSize) << shownText(dialog_, kIdStatusLine);

    // The progress window comes and goes inside the click: it is looked at between
    // two steps of the save, when Qt has been given the frame.
    bool progressShot = false;
    // Called between steps of the save. It returns early while there is no window yet and once the
    // picture is taken; if saving the picture fails, progressShot stays false and the next step
    // tries again.
    SetProgressStepHook([&] {
        HWND progress = ProgramProgress().window;
        if (progressShot || !progress || qt::WidgetOf(progress) == nullptr)
            return;
        qt::FlushFrame();
        ASSERT_TRUE(qt::WidgetOf(progress)->isVisible()) << "shown at the first step";
        progressShot = !saveScreenshot(progress, "progress-window").empty();
        EXPECT_EQ(qt::WidgetOf(progress)->windowTitle(), QStringLiteral("NUV KV318"))
            << "the main dialog's title";
        EXPECT_FALSE(widgetEnabled(progress, kIdProgressCancel));
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    });
    clickWidget(dialog_, kIdSaveData);
    SetProgressStepHook(nullptr);
    EXPECT_TRUE(progressShot) << "the progress window was on the screen during the save";

    bool ran = false;
    // Queued before the click on the edit button, since that click does not return until the chart
    // closes. The timer fires inside the chart's own event loop and plays the user there.
    QTimer::singleShot(0, [&] {
        HWND chart = ui::FindDialog(TemplateRef(kChartDialogId));
        ASSERT_TRUE(chart);
        waitForWindow(chart);
        ran = true;
        EXPECT_EQ(qt::WidgetOf(chart)->windowTitle().toStdString(),
                  "Wykres danych Ardo - C:\\NUV\\ARDO000W.LOG");
        auto* step = widgetAs<QLineEdit>(chart, kIdChartStep);
        auto* scale = widgetAs<QLineEdit>(chart, kIdChartScale);
        EXPECT_EQ(step->text(), QStringLiteral("1"));
        EXPECT_EQ(scale->text(), QStringLiteral("1.000000"));
        EXPECT_EQ(shownText(chart, kIdChartTotal), "Liczba wszystkich próbek X: 32768.");
        auto* plot = widgetAs<qt::StaticWidget>(chart, kIdChartPlot);
        // Frames are flushed inside the condition, so painting can happen while the test waits for
        // it.
        pumpUntil(
            [plot] {
                qt::FlushFrame();
                return !plot->shownDrawing().empty();
            },
            5000);
        EXPECT_FALSE(plot->shownDrawing().empty())
            << "the curve is drawn once the chart is painted";

        auto* channel = widgetAs<QPushButton>(chart, kIdChartChannel);
        // Each click moves on one channel and the button names the one now shown. After four
        // clicks the chart is at VOL, from which the later presses count.
        for (const char* name : {"Wykres CO2.", "Wykres O2.", "Przebieg EKG.", "Wykres VOL."}) {
            clickWidget(chart, kIdChartChannel);
            qt::FlushFrame();
            EXPECT_EQ(channel->text().toStdString(), name);
        }

        clickWidget(chart, kIdChartScale);
        scale->selectAll();
        // Typed with a decimal comma; the field is rewritten as "0.500000" once the value is
        // applied, which is how the test knows it was accepted.
        QTest::keyClicks(scale, QStringLiteral("0,5"));
        clickWidget(chart, kIdChartStep); // leaving the field redraws with it
        pumpUntil(
            [scale] {
                qt::FlushFrame();
                return scale->text() == QStringLiteral("0.500000");
            },
            5000);
        EXPECT_EQ(scale->text(), QStringLiteral("0.500000"));

        // Enter in a field applies it; the chart stays open.
        step->selectAll();
        QTest::keyClicks(step, QStringLiteral("3"));
        QTest::keyClick(step, Qt::Key_Return);
        pumpUntil(
            [] {
                qt::FlushFrame();
                return sampleStep == 3;
            },
            5000);
        EXPECT_TRUE(IsWindow(chart)) << "Enter in Krok does not close the chart";
        EXPECT_EQ(sampleStep, 3u) << "the chart is drawn with the step";

        // Kept to compare with, since a page step must change the range. The wait also passes over
        // an empty text.
        std::string before = shownText(chart, kIdChartRange);
        widgetAs<QScrollBar>(chart, kIdChartScroll)
            ->triggerAction(QAbstractSlider::SliderPageStepAdd);
        pumpUntil(
            [&] {
                std::string now = shownText(chart, kIdChartRange);
                return !now.empty() && now != before;
            },
            5000);
        EXPECT_NE(shownText(chart, kIdChartRange), before);
        EXPECT_EQ(shownText(chart, kIdChartRange).rfind("Zakres widocznych X: <", 0), 0u);

        // The README's screen: the ECG at a scale that fits the plot.
        for (int press = 0; press < 3; ++press)
            clickWidget(chart, kIdChartChannel);
        clickWidget(chart, kIdChartScale);
        scale->selectAll();
        QTest::keyClicks(scale, QStringLiteral("0,1"));
        clickWidget(chart, kIdChartStep);
        pumpUntil(
            [scale] {
                qt::FlushFrame();
                return scale->text() == QStringLiteral("0.100000");
            },
            5000);
        // Three presses from VOL go through CO2 and O2 to the ECG.
        EXPECT_EQ(channel->text().toStdString(), "Przebieg EKG.");
        saveScreenshot(chart, "chart");
        // Closes the chart, which lets the click that opened it return.
        clickWidget(chart, kIdChartOk);
    });
    clickWidget(dialog_, kIdEditData); // the chart runs modally inside the click
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ui::FindDialog(TemplateRef(kChartDialogId)));
}

TEST_F(QtDesktop, ChartOverRandomBytesScrollsThroughEveryChannel) {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (uint32_t i = 0; i < kTransferBufferSize; ++i)
        commLink.bufferAddress[i] = static_cast<uint8_t>(random());
    // The buffer is filled directly, with no reception; the count tells the chart how much of it
    // is data.
    commLink.receivedCount = kTransferBufferSize;
    int pages = 0;
    QTimer::singleShot(0, [&] {
        HWND chart = ui::FindDialog(TemplateRef(kChartDialogId));
        ASSERT_TRUE(chart);
        waitForWindow(chart);
        auto* bar = widgetAs<QScrollBar>(chart, kIdChartScroll);
        for (int channel = 0; channel < 4; ++channel) {
            for (auto action :
                 {QAbstractSlider::SliderToMaximum, QAbstractSlider::SliderPageStepAdd,
                  QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderToMinimum}) {
                bar->triggerAction(action);
                DispatchPending();
                ++pages;
            }
            // Imitates a drag of the slider: held, moved and released. Qt limits the position to
            // the bar's range, so 9999 means at most its end.
            bar->setSliderDown(true);
            bar->setSliderPosition(9999);
            bar->setSliderDown(false);
            DispatchPending();
            clickWidget(chart, kIdChartChannel);
            DispatchPending();
        }
        EXPECT_EQ(shownText(chart, kIdChartRange).rfind("Zakres widocznych X: <", 0), 0u);
        // Ends the modal chart; ShowChart below returns only then.
        QTest::keyClick(qt::WidgetOf(chart), Qt::Key_Escape);
    });
    ShowChart(dialog_);
    // Four channels times four scroll actions; fewer would mean that the timer's code stopped part
    // way.
    EXPECT_EQ(pages, 16);
    EXPECT_FALSE(ui::FindDialog(TemplateRef(kChartDialogId)));
}

// The window covered by another, resized and minimised while a reception runs:
// the reception goes on, the status stays on the screen, Break still acts.
TEST_F(QtDesktop, SurvivesBeingCoveredResizedAndMinimisedDuringAReception) {
    setPort(1, "sim:kv318-text?tests=50");
    uint32_t ends = EndHandlingCount();
    clickRow(dialog_, kIdTypeList, kKv318Row);
    ASSERT_TRUE(pumpUntil([] { return commLink.receivedCount > 20; }, 20000));
    QWidget* window = qt::WidgetOf(dialog_);
    QSize size = window->size();

    QWidget cover;
    // Larger by 20 pixels on each side, so no edge of the dialog shows.
    cover.setGeometry(window->geometry().adjusted(-20, -20, 20, 20));
    cover.show();
    cover.raise();
    // Counted anew for each disturbance: more than 20 further bytes must come while the window is
    // covered, and again while it is minimised.
    uint32_t received = commLink.receivedCount;
    pumpUntil([received] { return commLink.receivedCount > received + 20; }, 20000);
    cover.hide();
    window->resize(size.width() * 2, size.height() / 2);
    window->showMinimized();
    received = commLink.receivedCount;
    pumpUntil([received] { return commLink.receivedCount > received + 20; }, 20000);
    window->showNormal();
    // The condition is never true, so this just runs the event loop for 200 ms and lets the
    // window's changes of state settle.
    pumpUntil([] { return false; }, 200);

    EXPECT_EQ(window->size(), size) << "a dialog keeps its size";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shownText(dialog_, kIdStatusLine).rfind("Test", 0), 0u)
        << shownText(dialog_, kIdStatusLine);
    clickWidget(dialog_, kIdBreak);
    ASSERT_TRUE(waitForEnd(ends, 5000));
    EXPECT_EQ(shownText(dialog_, kIdStatusLine), "User break!");
    saveScreenshot(dialog_, "main-dialog-after-cover");
}

TEST_F(QtDesktop, TheMainDialogIsCentredOnTheRealScreen) {
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget* window = qt::WidgetOf(dialog_);
    qt::FlushFrame();
    RECT r{};
    GetWindowRect(dialog_, &r);
    // Whole-number division drops a half: edges 240 and 1041 give 640, not 640.5. The comparison
    // therefore allows 2 pixels.
    int modelCentreX = (r.left + r.right) / 2;
    int modelCentreY = (r.top + r.bottom) / 2;
    // The model's 0, 0 is the available area's top left.
    EXPECT_NEAR(modelCentreX, screen.width() / 2, 2)
        << "centred on " << screen.width() << " columns";
    EXPECT_NEAR(modelCentreY, screen.height() / 2, 2)
        << "centred on " << screen.height() << " rows";
    // The available area need not start at the screen's corner, for example below a panel, so its
    // top left is added to the model's position.
    EXPECT_EQ(window->pos(), screen.topLeft() + QPoint(r.left, r.top));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint)
        << "a dialog of fixed size has no maximise button";
}

TEST_F(QtDesktop, TheTypeListShowsItsFourRowsWholeWhicheverIsChosen) {
    auto* list = widgetAs<QListWidget>(dialog_, kIdTypeList);
    qt::FlushFrame();
    ASSERT_EQ(list->count(), 4);
    for (int row = 0; row < 4; ++row) {
        // Selects the row by message instead of a click, so that the check is about the list's
        // layout and not about a reception. Each row is chosen in turn because selecting one may
        // scroll the list.
        SendDlgItemMessage(dialog_, kIdTypeList, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        qt::FlushFrame();
        for (int shown = 0; shown < 4; ++shown) {
            // The item's rectangle is in the viewport's coordinates, so the two can be compared
            // directly; a row cut off at the top or bottom is not contained.
            QRect r = list->visualItemRect(list->item(shown));
            EXPECT_TRUE(list->viewport()->rect().contains(r))
                << "row " << shown << " whole while row " << row << " is chosen";
        }
    }
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << "nothing to scroll";
}

TEST_F(QtDesktop, CtrlShiftDStartsTheDtrMode) {
    // No port opens here: the DTR mode draws the error in the status line at once
    // and says why in an error box.
    QString reason;
    // Set before the key press, as the error box is modal and has to be answered from inside its
    // own loop.
    nuv::testing::whenModalOpens([&reason](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        reason = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(qt::WidgetOf(dialog_), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(
        pumpUntil([this] { return shownText(dialog_, kIdStatusLine) == "Connect error!"; }, 5000));
    ASSERT_TRUE(pumpUntil([&reason] { return !reason.isEmpty(); }, 5000));
    EXPECT_TRUE(reason.startsWith("COM1")) << reason.toStdString();
    EXPECT_STREQ(commLink.lineSettings, ":9600,n,8,1");
    // Nothing was received, so there is nothing to save or edit.
    expectIdleWidgets(false, false);
}

// The DTR mode on the screen: an ESC from before it does not end it, its window
// opens beside the main dialog, a click into the main dialog meanwhile is
// discarded, and the DTR window's close box ends it as ESC does.
TEST_F(QtDesktop, DtrModeEndsByItsCloseBoxAndDiscardsWhatTheUserDidMeanwhile) {
    setPort(1, "sim:dtr2?bytes=0x12,0x34");
    QTest::keyClick(qt::WidgetOf(dialog_), Qt::Key_Escape); // in the idle dialog
    DispatchPending();
    uint32_t ends = EndHandlingCount();

    bool placedBeside = false;
    bool acted = false;
    QTimer actor;
    // Polls every 20 ms from inside the mode, which does not return to the test while it runs.
    // Three shown blocks prove that the mode is past its start, and acted keeps the user's part to
    // a single time.
    QObject::connect(&actor, &QTimer::timeout, [&] {
        HWND dtrWindow = DtrWindow();
        if (acted || !dtrWindow || DtrBlocksShown() < 3)
            return;
        acted = true;
        QRect status = qt::WidgetOf(dialog_)->frameGeometry();
        status.setHeight(widgetAs<QWidget>(dialog_, kIdStatusLine)->geometry().bottom() + 40);
        placedBeside = !qt::WidgetOf(dtrWindow)->frameGeometry().intersects(status);
        // The click comes before the close, so it is already made when the mode ends and would
        // start a KV318 reception if it were kept.
        clickRow(dialog_, kIdTypeList, kKv318Row);
        qt::WidgetOf(dtrWindow)->close();
    });
    actor.start(20);
    // Should the close box not end it, ESC does, and the test fails below.
    events::TimerId backstop = events::StartTimer(kWaitMs / 4, [] { ui::UserPressAsyncEscape(); });
    QTest::keyClick(qt::WidgetOf(dialog_), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    // The mode runs inside one command; its status text stays after it.
    ASSERT_TRUE(pumpUntil(
        [this] {
            // Both must hold: the window is gone and the status line still has the mode's own
            // text.
            char status[kTextSize] = "";
            GetDlgItemText(dialog_, kIdStatusLine, status, kTextSize);
            return !DtrWindow() && std::strcmp(status, texts::kDtrStatus) == 0;
        },
        kWaitMs));
    // Otherwise the ESC could be pressed later, in the middle of something else.
    events::CancelTimer(backstop);
    actor.stop();
    // Delivers whatever is still queued before the checks, so that a click that had survived would
    // show its effect in them.
    DispatchPending();

    EXPECT_TRUE(acted) << "the earlier ESC did not end the mode in its first pass";
    EXPECT_GE(DtrBlocksShown(), 3u);
    EXPECT_EQ(LastDtrEndStatus(), kStatusUserBreak) << "the close box ends it as ESC does";
    EXPECT_TRUE(placedBeside) << "the DTR window opens beside the main dialog's status line";
    EXPECT_EQ(EndHandlingCount(), ends) << "the click into the list started nothing";
    EXPECT_EQ(commLink.transferType, 0);
    EXPECT_FALSE(commLink.portOpen);
    EXPECT_EQ(commLink.status, kStatusIdle);
}
