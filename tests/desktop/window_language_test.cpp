// The window speaks Polish on every path a technician meets: missing, busy and
// vanished ports, data directories that are missing, no directory, read-only or
// full, a reception without its journal, recovered journals, the questions at
// the end, the editor, the chart's load and export, calibration and the
// catalogue. Each path is driven through the main dialog as the window runs it;
// what the window then shows (boxes, caption, status line) may hold no English
// word outside the system's own English status texts and the type list.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "devices/sim_stream.h"
#include "files/reception_journal.h"
#include "platform/fs/settings.h"
#include "platform/text/cp1250.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"
#include "serial/com_port.h"
#include "tests/support/helper_process.h"
#include "tests/support/line_pty.h"
#include "tests/support/tmpfs_mount.h"
#include "viewer/chart_dialog.h"

using namespace nuv;
using nuv::testing::DesktopTest;

namespace {

// Row indexes into the type list, passed to headless::select to start a reception. They follow the
// order of the list, so inserting or moving an entry there makes the paths below start a different
// kind of reception.
constexpr int kKv318Row = 0;
constexpr int kArdoRow = 2;
constexpr int kCalibrationRow = 3;

// Words that a reason in English brings along; none of them is Polish (unlike
// "adapter", "port" or "program").
const std::set<std::string> kEnglishWords = {
    "the",   "is",      "not",     "no",         "of",     "and",       "or",      "in",
    "it",    "its",     "has",     "have",       "cannot", "does",      "exist",   "exists",
    "open",  "opened",  "busy",    "permission", "denied", "device",    "file",    "directory",
    "disk",  "space",   "left",    "read",       "only",   "went",      "away",    "hung",
    "up",    "unknown", "option",  "range",      "failed", "error",     "such",    "process",
    "set",   "use",     "found",   "too",        "large",  "simulated", "line",    "name",
    "taken", "refused", "speed",   "watch",      "this",   "that",      "plugged", "first",
    "close", "another", "written", "write",      "with",   "from",
};

// The system's own English texts, shown as they have always been.
std::vector<std::string> ownEnglishTexts() {
    std::vector<std::string> own = {texts::kListKv318, texts::kListKv146, texts::kListArdo,
                                    texts::kListCalibration};
    // The bound includes kStatusActive. A status code added after it would not be excused here,
    // and its text would be reported as soon as it contains a listed word.
    for (int16_t code = 0; code <= kStatusActive; ++code)
        if (code != kStatusScratch)
            own.push_back(StatusText(code));
    own.push_back("/binatry transmision/ ...");
    own.push_back("/only text, no curves/ ...");
    own.push_back("Inactive."); // the status line before the first reception
    return own;
}

// The English words in a text the window shows (code page 1250). Paths, file
// and device names and settings (words with '/', '\', '=', "sim:" or a dot
// inside) are the system's and the user's own, as are the system's English texts.
std::vector<std::string> englishWordsIn(std::string text) {
    // Whole phrases are erased before the text is split, because they hold listed words
    // themselves: "Read data from KV318 System" would otherwise yield "read" and "from". The inner
    // loop removes repeats too, and it ends only if each own text is non-empty, since an empty
    // string is found again at 0 forever. Texts go in list order, so one contained in a later one
    // would spoil the later match.
    for (const std::string& own : ownEnglishTexts())
        for (size_t at; (at = text.find(own)) != std::string::npos;)
            text.erase(at, own.size());
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        // Two separators in a row give an empty token, which passes through the loop below without
        // adding a word. At the last token end is npos, so substr takes the rest and at moves to
        // the size, which ends the loop.
        size_t end = text.find_first_of(" \n\t", at);
        std::string token = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t dot = token.find('.');
        // Only the first dot counts, and only when a letter or digit follows it: "gone.log" is a
        // file name, while "device." and "..." are not and stay open to the word check.
        bool fileName = dot != std::string::npos && dot + 1 < token.size() &&
                        std::isalnum(static_cast<unsigned char>(token[dot + 1]));
        // The whole token is dropped, not just the part that matched. That is why
        // "sim:no-such-device" does not yield "no", "such" and "device", and why a path with a
        // space, "/tmp/the file/is.log", is skipped as two tokens that each hold a slash.
        if (token.find_first_of("/\\=") != std::string::npos || token.find("sim:") == 0 || fileName)
            continue;
        std::string word;
        // The added space closes the last word, which would otherwise never be looked up.
        for (char c : token + " ") {
            // Bytes from 0x80 up are Polish letters in code page 1250 and end a word just as
            // punctuation does, so "uprawnie\xF1" is looked up as "uprawnie". Digits also cut
            // words.
            if (std::isalpha(static_cast<unsigned char>(c)) && static_cast<uint8_t>(c) < 0x80) {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                continue;
            }
            // Words are kept in order of appearance and with repeats, so a failing test prints
            // them as they were read on screen.
            if (kEnglishWords.count(word) != 0)
                found.push_back(word);
            word.clear();
        }
    }
    return found;
}

// Fixture for the tests that drive the main dialog. The using declarations and the helpers are
// public because the lambdas in kPaths are not members and reach the dialog, the directories and
// the port setting through a WindowLanguage reference.
class WindowLanguage : public DesktopTest {
  public:
    using DesktopTest::dataDir_;
    using DesktopTest::dialog_;
    using DesktopTest::root_;
    using DesktopTest::setPort;

  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        // The reports are installed once the base fixture is ready and removed before it is torn
        // down.
        reports_ = InstallWindowReports(); // kept and recovered data said in boxes
    }
    void TearDown() override {
        RemoveWindowReports(reports_);
        // The holders sleep in pause() forever and must be killed. SIGKILL also keeps the forked
        // copy of the test process from running any exit handlers, and waitpid reaps it so no
        // zombie is left.
        for (pid_t holder : holders_) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        DesktopTest::TearDown();
    }

  public:
    // Starts a reception of the row and waits for its end.
    void receiveRow(int row) { ASSERT_TRUE(receive(row)) << "the reception did not end"; }

    // Starts a reception of the row whose port does not open: "Connect error!" at once.
    void startRefused(int row) {
        // No waiting for an end here: the refusal must be on the status line as soon as the
        // pending messages have run. EXPECT lets the path go on, so the texts are still checked
        // after a mismatch.
        headless::select(dialog_, kIdTypeList, row);
        DispatchPending();
        EXPECT_EQ(statusText(), texts::kStatusConnectError);
    }

    // A KV318 binary transmission from a simulated device, received whole.
    void receiveKv318() {
        setPort(1, "sim:kv318-binary?pace=fast&tests=1&block=100");
        receiveRow(kKv318Row);
    }

    // A process of its own holds the device open (as another terminal program would).
    void holdOpen(const std::string& device) {
        // The pipe is a handshake: the parent goes on only once the child has tried to open the
        // device, so the port is already held when the reception starts. The child takes no lock;
        // it just keeps the descriptor open.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // O_NOCTTY keeps the terminal from becoming the child's controlling terminal.
            int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
            char yes = fd >= 0 ? 'y' : 'n';
            (void)!write(ready[1], &yes, 1);
            for (;;)
                pause();
        }
        // Recorded before the next ASSERT can return, so TearDown ends the child even when the
        // handshake fails.
        holders_.push_back(child);
        // With the parent's write end closed, a child that dies before answering makes read return
        // 0 and the test fails instead of blocking forever.
        close(ready[1]);
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        close(ready[0]);
        ASSERT_EQ(answer, 'y') << "the holder could not open " << device;
    }

    HWND openChart() {
        // EXPECT is used because ASSERT needs a function returning void; on failure the caller
        // gets the null handle.
        HWND chart = CreateDialog(TemplateRef(kChartDialogId), dialog_, ChartDialogProc);
        EXPECT_TRUE(chart);
        return chart;
    }

    void chooseFile(const std::string& path) {
        // The path is captured by value because the chooser runs later, on the click, when this
        // function's argument may be gone.
        headless::setFileChooser([path](const ChooseFileRequest&, std::string& chosen) {
            chosen = path;
            return true;
        });
    }

    // Everything the window shows now: every box so far, the caption, the status line.
    std::vector<std::string> shown() const {
        // The boxes are a history, but the caption and status line are read once, so a status text
        // replaced during a path is not among the results.
        std::vector<std::string> all;
        for (const ui::MessageBoxRecord& box : headless::messageBoxes())
            all.push_back(box.text);
        all.push_back(headless::caption(dialog_));
        all.push_back(statusText());
        return all;
    }

    std::vector<pid_t> holders_;
    int reports_ = 0;
};

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct Path {
    const char* name;
    std::function<void(WindowLanguage&)> drive;
};

class WindowLanguagePaths : public WindowLanguage, public ::testing::WithParamInterface<Path> {};

void setEnv(const std::string& name, const std::string& value) {
    nuv::testing::SetEnv(name.c_str(), value.c_str());
}

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next line runs.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

const Path kPaths[] = {
    {"MissingPort",
     [](WindowLanguage& w) {
         w.setPort(1, w.root_ + "/ttyUSB-nope");
         w.startRefused(kKv318Row);
     }},
    {"PortNamedByItsDosName",
     [](WindowLanguage& w) {
         w.setPort(1, "COM7");
         w.startRefused(kKv318Row);
     }},
    {"EmptyPortSetting",
     [](WindowLanguage& w) {
         w.setPort(1, "");
         w.startRefused(kKv318Row);
     }},
    {"NoSuchSimulatedDevice",
     [](WindowLanguage& w) {
         // EditBeforeAnySave receives from kv318-text as well, so it is the colour option that
         // gets this setting refused.
         w.setPort(1, "sim:kv318-text?colour=red");
         w.startRefused(kKv318Row);
     }},
    {"BusyPort",
     [](WindowLanguage& w) {
         testsupport::LinePty line;
         w.holdOpen(line.slavePath());
         w.setPort(1, line.slavePath());
         w.startRefused(kKv318Row);
     }},
    {"DeviceHungUp",
     [](WindowLanguage& w) {
         testsupport::LinePty line;
         w.setPort(1, line.slavePath());
         // The counter is read before the reception starts, so the wait at the end sees this
         // reception's end and not an earlier one. Waiting for the three bytes of "abc" makes sure
         // the line drops in the middle of a running reception.
         uint32_t ends = EndHandlingCount();
         headless::select(w.dialog_, kIdTypeList, kArdoRow);
         ASSERT_TRUE(line.Send("abc"));
         ASSERT_TRUE(PumpUntil([] { return commLink.receivedCount == 3; }, 10000));
         line.HangUp();
         ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 10000));
     }},
    {"SimulatedDeviceHungUp",
     [](WindowLanguage& w) {
         w.setPort(1, "sim:script");
         uint32_t ends = EndHandlingCount();
         headless::select(w.dialog_, kIdTypeList, kArdoRow);
         DispatchPending();
         // The pending messages have run, so portId belongs to the port just opened. The hang-up
         // changes only the device; CommSimDeviceChanged then tells the port side to look at it.
         sim::HangUp(sim::AsScript(CommSimDevice(commLink.portId)));
         CommSimDeviceChanged(commLink.portId);
         ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 10000));
     }},
    {"DataDirectoryMissing",
     [](WindowLanguage& w) {
         setEnv("NUV_DATA_DIR", w.root_ + "/missing");
         w.receiveKv318();
     }},
    {"DataDirectoryIsAFile",
     [](WindowLanguage& w) {
         writeFile(w.root_ + "/notadir", "x");
         setEnv("NUV_DATA_DIR", w.root_ + "/notadir");
         w.receiveKv318();
     }},
    {"NoJournal",
     [](WindowLanguage& w) {
         writeFile(w.root_ + "/blocked", "x");
         // A directory beneath a regular file cannot be created by any user, root included, which
         // permission bits would not ensure.
         setEnv("NUV_STATE_DIR", w.root_ + "/blocked/state");
         w.receiveKv318();
     }},
    {"RecoveredJournal",
     [](WindowLanguage&) {
         const char* state = std::getenv("NUV_STATE_DIR");
         ASSERT_NE(state, nullptr);
         std::filesystem::create_directories(state);
         writeFile(std::string(state) + "/journal-9-9-0.nuvj",
                   "NUVJ1 kind=ardo port=COM1 start=1700000000\nabcdef");
         RecoverReceptionJournals();
         DispatchPending();
     }},
    {"CatalogueCannotBeWritten",
     [](WindowLanguage& w) {
         // A directory with the catalogue's name makes opening it for writing fail, again for root
         // too. The calibration and DTR paths use the same trick.
         std::filesystem::create_directory(w.dataDir_ + "/transmissions.csv");
         w.receiveKv318();
     }},
    {"SaveQuestionAtTheEnd",
     [](WindowLanguage& w) {
         w.setPort(1, "sim:ardo?pace=fast&bytes=3000");
         uint32_t ends = EndHandlingCount();
         headless::select(w.dialog_, kIdTypeList, kArdoRow);
         ASSERT_TRUE(PumpUntil([] { return commLink.receivedCount == 3000; }, 20000));
         ASSERT_TRUE(headless::click(w.dialog_, kIdBreak));
         ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
         // MB_YESNOCANCEL is 3, so the whole mask has to match: a plain OK box gives 0 and a
         // yes/no box, 4, gives 0 as well, and both are answered IDOK.
         headless::setMessageBoxAnswer([](const ui::MessageBoxRecord& box) {
             return (box.type & MB_YESNOCANCEL) == MB_YESNOCANCEL ? IDNO : IDOK;
         });
         ASSERT_TRUE(headless::click(w.dialog_, kIdEnd)); // "Nie": kept in the recovered folder
     }},
    {"EditorCannotStart",
     [](WindowLanguage& w) {
         w.receiveKv318();
         ASSERT_TRUE(headless::click(w.dialog_, kIdSaveData));
         // Copied into a string because the pointer from getenv need not survive the change. The
         // click uses EXPECT, since an ASSERT would leave before PATH is put back.
         const std::string path = std::getenv("PATH");
         setEnv("PATH", "/nonexistent");
         EXPECT_TRUE(headless::click(w.dialog_, kIdEditData));
         setEnv("PATH", path);
     }},
    {"EditBeforeAnySave",
     [](WindowLanguage& w) {
         w.setPort(1, "sim:kv318-text?tests=50");
         uint32_t ends = EndHandlingCount();
         headless::select(w.dialog_, kIdTypeList, kKv318Row);
         ASSERT_TRUE(PumpUntil([] { return commLink.receivedCount > 10; }, 5000));
         ASSERT_TRUE(headless::click(w.dialog_, kIdBreak));
         ASSERT_TRUE(PumpUntil([ends] { return EndHandlingCount() != ends; }, 5000));
         EXPECT_TRUE(headless::click(w.dialog_, kIdEditData));
     }},
    {"ChartLoadsATooLargeLog",
     [](WindowLanguage& w) {
         HWND chart = w.openChart();
         writeFile(w.root_ + "/big.log", std::string(1000000, 'x'));
         w.chooseFile(w.root_ + "/big.log");
         EXPECT_TRUE(headless::click(chart, kIdChartLoad));
     }},
    {"ChartLoadsALogThatCannotBeRead",
     [](WindowLanguage& w) {
         HWND chart = w.openChart();
         w.chooseFile(w.root_ + "/gone.log");
         EXPECT_TRUE(headless::click(chart, kIdChartLoad));
     }},
    {"ChartExportWithoutData",
     [](WindowLanguage& w) { EXPECT_TRUE(headless::click(w.openChart(), kIdChartExport)); }},
    {"ChartExportCannotMakeItsFolder",
     [](WindowLanguage& w) {
         HWND chart = w.openChart();
         writeFile(w.dataDir_ + "/ARDO000W.LOG", std::string(4, '\1'));
         writeFile(w.dataDir_ + "/export", "x");
         w.chooseFile(w.dataDir_ + "/ARDO000W.LOG");
         // The log must be loaded first, or the export would stop for want of data, as in
         // ChartExportWithoutData, before it came to the blocked folder.
         ASSERT_TRUE(headless::click(chart, kIdChartLoad));
         EXPECT_TRUE(headless::click(chart, kIdChartExport));
     }},
    {"CalibrationFileCannotBeOpened",
     [](WindowLanguage& w) {
         std::filesystem::create_directory(SettingsDirectory() + "/CALIB.TXT");
         w.setPort(1, "sim:calibration?samples=2");
         headless::select(w.dialog_, kIdTypeList, kCalibrationRow);
         DispatchPending();
     }},
    {"DtrSpeedOutOfRange",
     [](WindowLanguage& w) {
         WritePrivateProfileString(kCommSection, "DTR2 COM Speed", "99999999", commLink.iniPath);
         w.setPort(1, "sim:dtr2");
         // Escape is pressed before the shortcut so that the loop already finds it when it starts.
         ui::UserPressAsyncEscape(); // the mode's loop ends at once
         ASSERT_TRUE(headless::pressShortcut(w.dialog_, 'D', KEY_CTRL | KEY_SHIFT));
         DispatchPending();
     }},
    {"DtrFileCannotBeOpened",
     [](WindowLanguage& w) {
         std::filesystem::create_directory(SettingsDirectory() + "/DTR2FILE.TXT");
         w.setPort(1, "sim:dtr2");
         ui::UserPressAsyncEscape();
         ASSERT_TRUE(headless::pressShortcut(w.dialog_, 'D', KEY_CTRL | KEY_SHIFT));
         DispatchPending();
     }},
};

TEST_P(WindowLanguagePaths, ShowsNoEnglishReason) {
    // An ASSERT that fails inside a path returns only from its lambda, so the checks below still
    // run on what was shown by then.
    GetParam().drive(*this);
    std::vector<std::string> texts = shown();
    // The caption and status line are there in any case, so without this check a path that never
    // reached its failure would pass.
    ASSERT_GT(headless::messageBoxes().size(), 0u) << "the path said nothing in a box";
    for (const std::string& text : texts) {
        std::cout << "[ shown    ] " << GetParam().name << ": " << Cp1250ToUtf8(text) << "\n";
        EXPECT_EQ(englishWordsIn(text), std::vector<std::string>{}) << Cp1250ToUtf8(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowLanguagePaths, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return std::string(info.param.name);
                         });

// A read-only and a full data disk (tmpfs) during a KV318 reception and its save.
TEST_F(WindowLanguage, ReadOnlyAndFullDataDisksShowNoEnglishReason) {
    // A true result means the helper process has run this test, and this process has nothing left
    // to do.
    if (testsupport::RunInHelperProcess(testsupport::Helper::Mounting))
        return;
    testsupport::Mount readOnly(root_ + "/ro", "size=64k", true);
    testsupport::Mount small(root_ + "/small", "size=16k");
    if (!readOnly.mounted() || !small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here, not even in a user namespace";
    for (const std::string& dir : {readOnly.path(), small.path()}) {
        SCOPED_TRACE(dir);
        ui::ForgetRecordedEffects();
        setEnv("NUV_DATA_DIR", dir);
        // Much larger than in receiveKv318, so that the data outgrows the 16k disk.
        setPort(1, "sim:kv318-binary?pace=fast&tests=10&block=4000");
        size_t before = headless::messageBoxes().size();
        receiveRow(kKv318Row);
        ASSERT_TRUE(headless::click(dialog_, kIdSaveData));
        ASSERT_GT(headless::messageBoxes().size(), before) << "the failed save said nothing";
        for (const std::string& text : shown()) {
            std::cout << "[ shown    ] " << dir << ": " << Cp1250ToUtf8(text) << "\n";
            EXPECT_EQ(englishWordsIn(text), std::vector<std::string>{}) << Cp1250ToUtf8(text);
        }
    }
}

// A port whose device this user may not open: the advice reads its owner,
// group and mode, in Polish.
TEST_F(WindowLanguage, APortWithoutPermissionShowsNoEnglishReason) {
    // Root may open a device whatever its mode, so the refusal can only be seen as an ordinary
    // user.
    if (testsupport::RunInHelperProcess(testsupport::Helper::Unprivileged))
        return;
    testsupport::LinePty line;
    ASSERT_EQ(chmod(line.slavePath().c_str(), 0), 0) << "the owner takes its own rights away";
    setPort(1, line.slavePath());
    headless::select(dialog_, kIdTypeList, kKv318Row);
    DispatchPending();
    EXPECT_EQ(statusText(), texts::kStatusConnectError);
    // ASSERT, because the next line indexes the first box.
    ASSERT_EQ(headless::messageBoxes().size(), 1u);
    const std::string text = headless::messageBoxes()[0].text;
    std::cout << "[ shown    ] NoPermission: " << Cp1250ToUtf8(text) << "\n";
    // \xF1 is the last letter of the Polish word in code page 1250.
    EXPECT_NE(text.find("brak uprawnie\xF1"), std::string::npos) << Cp1250ToUtf8(text);
    EXPECT_EQ(englishWordsIn(text), std::vector<std::string>{}) << Cp1250ToUtf8(text);
}

// The check itself: it finds what English reasons bring, and leaves the
// system's own English status texts, paths and device names alone.
TEST(WindowLanguageCheck, FindsEnglishReasonsOnly) {
    // "adapter" is missing from the result because it is also a Polish word, and the device path
    // is skipped for its slashes.
    EXPECT_EQ(englishWordsIn("COM1 (/dev/ttyUSB0): does not exist (is the adapter plugged in?)"),
              (std::vector<std::string>{"does", "not", "exist", "is", "the", "plugged", "in"}));
    // The literal is split after \xB9 because the following "d" is a hex digit and would be read
    // as part of the escape.
    EXPECT_EQ(englishWordsIn("B\xB3\xB9"
                             "d podczas zapisu bada\xF1 do pliku /tmp/the file/is.log ...\n"
                             "/tmp/x: No space left on device"),
              (std::vector<std::string>{"no", "space", "left", "device"}));
    // "error" is a listed word; this passes only because the whole status text is erased first.
    EXPECT_TRUE(englishWordsIn("Connect error!").empty());
    EXPECT_TRUE(englishWordsIn("Wrong format of transmision!").empty());
    EXPECT_TRUE(englishWordsIn("Read data from KV318 System").empty());
    EXPECT_TRUE(
        englishWordsIn("NUV KV318  / COM1:9600,n,8,1 /  sim:no-such-device (z NUV_COM1)").empty());
    // The bracket keeps "(sim:script)" from counting as a device setting, so it is split into
    // "sim" and "script", neither of them listed.
    EXPECT_TRUE(englishWordsIn("COM1 (sim:script) znikn\xEA\xB3o: to nie jest katalog").empty());
}

} // namespace
