// The message boxes of the real Windows window's dialogs: the question at End,
// the editor before and after a save, the chart's export and log loading,
// calibration with its close box, the files the dialogs keep open, the
// catalogue and the numbered names. Every box is read whole and must be Polish.
#include <windows.h>

#include <dlgs.h>

#include <string>
#include <vector>

#include "resources/controls.h"
#include "tests/windows/message_check.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

const std::wstring kChartCaption = L"Wykres danych Ardo";

} // namespace

// "End" with data that no save holds asks Tak / Nie / Anuluj: Anuluj stays,
// Tak saves and ends, Nie keeps the data apart and ends.
TEST_F(Win32Messages, EndAsksBeforeUnsavedDataAreLeft) {
    struct Case {
        const char* path;
        int answer;
        bool ends;
    };
    for (const Case& c :
         {Case{"End, answered Anuluj", IDCANCEL, false}, Case{"End, answered Tak", IDYES, true},
          Case{"End, answered Nie", IDNO, true}}) {
        SCOPED_TRACE(c.path);
        start("sim:kv318-text?tests=50&pause-after=600&pause-ms=3600000");
        chooseRow(main_, kIdTypeList, kKv318Row);
        ASSERT_TRUE(waitUntil([this] { return startsWith(text(main_, kIdStatusLine), L"Test"); }));
        click(main_, kIdBreak);
        ASSERT_TRUE(waitForIdleControls(true, true));
        click(main_, kIdEnd);
        ShownBox question = polishBox(c.path, main_, c.answer);
        EXPECT_TRUE(startsWith(question.text, L"Odebrane dane nie zosta\u0142y zapisane"))
            << described(question);
        EXPECT_EQ(question.buttons.size(), 3u) << described(question);
        if (c.answer == IDYES) {
            ShownBox after = takeMessageBox(nullptr, IDOK, 3000);
            std::printf("    ... after the save: %s\n", described(after).c_str());
        }
        if (c.answer == IDNO) {
            ShownBox kept = polishBox("  ... the data kept apart", main_);
            EXPECT_TRUE(startsWith(kept.text, kKeptUnsaved)) << described(kept);
        }
        EXPECT_EQ(programEnded(c.ends ? kWaitMs : 300), c.ends);
        if (c.answer == IDYES) {
            EXPECT_GT(fileSize(data_ + L"\\MINI000W.TXT"), 0) << "saved before the end";
        }
        endProgram();
    }
}

// "Edit data" before a save says that nothing is saved yet, and makes no file.
TEST_F(Win32Messages, EditDataBeforeASaveSaysNothingIsSavedYet) {
    start("sim:kv318-text?tests=50&pause-after=600&pause-ms=3600000");
    chooseRow(main_, kIdTypeList, kKv318Row);
    ASSERT_TRUE(waitUntil([this] { return startsWith(text(main_, kIdStatusLine), L"Test"); }));
    click(main_, kIdBreak);
    ASSERT_TRUE(waitForIdleControls(true, true));
    click(main_, kIdEditData);
    ShownBox box = polishBox("Edit data after a Break, before a save", main_);
    EXPECT_EQ(box.text, kNothingSavedYet) << described(box);
    EXPECT_EQ(GetFileAttributesW((data_ + L"\\mini%03iw.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The chart before any Ardo save: "Edycja logu" and the export say that
// nothing is saved; after the save the editor gets the log and the export
// writes its file; an export whose folder cannot be made says why.
TEST_F(Win32Messages, TheChartsEditorAndExportBeforeAndAfterASave) {
    start("sim:ardo?pace=fast&seed=3");
    chooseRow(main_, kIdTypeList, kArdoRow);
    ASSERT_TRUE(waitUntil([this] { return enabled(main_, kIdSaveData); }))
        << narrow(text(main_, kIdStatusLine));
    click(main_, kIdEditData);
    HWND chart = dialogNamed(kChartCaption);
    ASSERT_NE(chart, nullptr);
    EXPECT_FALSE(contains(windowText(chart), L"%03i")) << narrow(windowText(chart));
    click(chart, kIdChartEdit);
    ShownBox edit = polishBox("Edycja logu before a save", nullptr);
    EXPECT_EQ(edit.text, kNothingSavedYet) << described(edit);
    click(chart, kIdChartExport);
    ShownBox nothing = polishBox("the export before a save", nullptr);
    EXPECT_TRUE(startsWith(nothing.text, L"Brak danych do eksportu!")) << described(nothing);
    click(chart, kIdChartOk);
    ASSERT_TRUE(waitUntil([chart] { return !IsWindowVisible(chart); }));

    click(main_, kIdSaveData);
    ASSERT_TRUE(waitUntil([this] { return fileSize(data_ + L"\\ARDO000W.LOG") == 409600; }));
    click(main_, kIdEditData);
    chart = dialogNamed(kChartCaption + L" - C:\\NUV\\ARDO000W.LOG");
    ASSERT_NE(chart, nullptr);
    click(chart, kIdChartEdit);
    ASSERT_TRUE(waitUntil([this] { return !readFile(marker_).empty(); }))
        << "the editor was started";
    EXPECT_NE(readFile(marker_).find("ARDO000W.LOG"), std::string::npos) << readFile(marker_);
    click(chart, kIdChartExport);
    ShownBox exported = polishBox("the export after the save", nullptr);
    EXPECT_TRUE(startsWith(exported.text, L"Kana\u0142y zosta\u0142y wyeksportowane do pliku "))
        << described(exported);

    // The export's folder cannot be made: a file stands in its place.
    ASSERT_TRUE(DeleteFileW((data_ + L"\\export\\ARDO000W.csv").c_str()));
    ASSERT_TRUE(RemoveDirectoryW((data_ + L"\\export").c_str()));
    writeFile(data_ + L"\\export", "a file where the folder would be");
    click(chart, kIdChartExport);
    ShownBox failed = polishBox("the export's folder is a file", nullptr);
    EXPECT_TRUE(startsWith(failed.text, L"B\u0142\u0105d podczas eksportu kana\u0142\u00f3w"))
        << described(failed);
}

// A log the buffer cannot take: too large, or unreadable (another program holds
// it): the box says why, and the chart's title keeps the log it shows.
TEST_F(Win32Messages, ALogTheBufferCannotTakeLeavesTheChartAsItWas) {
    writeFile(data_ + L"\\DUZY.LOG", std::string(1000000, 'x'));
    writeFile(data_ + L"\\ZAJETY.LOG", std::string(3000, 'y'));
    start("sim:ardo?pace=fast&seed=3");
    chooseRow(main_, kIdTypeList, kArdoRow);
    ASSERT_TRUE(waitUntil([this] { return enabled(main_, kIdSaveData); }));
    click(main_, kIdSaveData);
    ASSERT_TRUE(waitUntil([this] { return fileSize(data_ + L"\\ARDO000W.LOG") == 409600; }));
    click(main_, kIdEditData);
    HWND chart = dialogNamed(kChartCaption + L" - C:\\NUV\\ARDO000W.LOG");
    ASSERT_NE(chart, nullptr);
    const std::wstring title = windowText(chart);

    // Held by another program that lets nobody read it.
    HANDLE held = CreateFileW((data_ + L"\\ZAJETY.LOG").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (const auto& [path, name] : {std::pair{"a log too large", L"duzy"},
                                     std::pair{"a log another program holds", L"zajety"}}) {
        SCOPED_TRACE(path);
        click(chart, kIdChartLoad);
        HWND open = dialogNamed(L"Odczyt pliku do bufora");
        ASSERT_NE(open, nullptr);
        // The system's dialog with the program's own title and file type.
        std::wstring type = fieldText(GetDlgItem(open, cmb1));
        std::printf("  the Open dialog: [%s] %s\n", narrow(windowText(open)).c_str(),
                    narrow(type).c_str());
        EXPECT_EQ(type, L"Bufor Transmisji (*.log)");
        HWND nameField = nullptr;
        EnumChildWindows(
            open,
            [](HWND child, LPARAM param) -> BOOL {
                wchar_t className[64];
                GetClassNameW(child, className, 64);
                if (lower(className) != L"edit")
                    return TRUE;
                *reinterpret_cast<HWND*>(param) = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&nameField));
        ASSERT_NE(nameField, nullptr);
        SendMessageW(nameField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
        PostMessageW(open, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(open, IDOK)));
        ASSERT_TRUE(waitUntil([open] { return !IsWindow(open); }));
        ShownBox box = polishBox(path, nullptr);
        EXPECT_TRUE(contains(lower(box.text), lower(std::wstring(name) + L".log")))
            << described(box);
        EXPECT_EQ(windowText(chart), title) << "the chart still names the log it shows";
    }
    CloseHandle(held);
}

// The calibration window's close box ends the calibration; CALIB.TXT that
// cannot be opened is said.
TEST_F(Win32Messages, CalibrationsCloseBoxAndItsFile) {
    start("sim:calibration?pace=fast&rate=200&seed=3");
    chooseRow(main_, kIdTypeList, kCalibrationRow);
    HWND calib = dialogNamed(L"Kalibracja");
    ASSERT_NE(calib, nullptr);
    PostMessageW(calib, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(waitUntil([calib] { return !IsWindowVisible(calib); }))
        << "the close box closed it";
    EXPECT_TRUE(waitForText(main_, kIdStatusLine, L"End!")) << narrow(text(main_, kIdStatusLine));
    endProgram();

    DeleteFileW((root_ + L"\\CALIB.TXT").c_str());
    ASSERT_TRUE(CreateDirectoryW((root_ + L"\\CALIB.TXT").c_str(), nullptr));
    start("sim:calibration?pace=fast&rate=200&seed=3");
    chooseRow(main_, kIdTypeList, kCalibrationRow);
    ShownBox box = polishBox("CALIB.TXT cannot be opened", nullptr);
    EXPECT_TRUE(startsWith(box.text, L"B\u0142\u0105d otwarcia pliku CALIB.TXT")) << described(box);
}

// The catalogue of receptions cannot take its row, and every number of the
// day's names is taken: both are said, the reception's data kept.
TEST_F(Win32Messages, TheCatalogueAndTheNumberedNames) {
    ASSERT_TRUE(CreateDirectoryW((data_ + L"\\transmissions.csv").c_str(), nullptr));
    for (int n = 0; n < 1000; ++n) {
        wchar_t name[32];
        swprintf(name, 32, L"\\MINI%03dW.TXT", n);
        writeFile(data_ + name, "");
    }
    start("sim:kv318-text?pace=fast&seed=7&tests=1");
    chooseRow(main_, kIdTypeList, kKv318Row);
    ShownBox catalogue = polishBox("the catalogue is a folder", main_);
    EXPECT_TRUE(startsWith(catalogue.text, L"Nie mo\u017cna dopisa\u0107 odbioru do katalogu "))
        << described(catalogue);
    ASSERT_TRUE(waitForIdleControls(true, false));
    click(main_, kIdSaveData);
    ShownBox names = polishBox("every number of mini###w.txt taken", main_);
    EXPECT_TRUE(startsWith(names.text, L"Brak wolnej nazwy pliku ")) << described(names);
}

// DTR2FILE.TXT that cannot be opened is said when the mode starts.
TEST_F(Win32Messages, TheDtrModesFileThatCannotBeOpened) {
    ASSERT_TRUE(CreateDirectoryW((root_ + L"\\DTR2FILE.TXT").c_str(), nullptr));
    start("sim:dtr2?bytes=0x12,0x34");
    SetForegroundWindow(main_);
    ASSERT_TRUE(waitUntil([this] { return GetForegroundWindow() == main_; }));
    INPUT keys[6] = {};
    const WORD sequence[6] = {VK_CONTROL, VK_SHIFT, 'D', 'D', VK_SHIFT, VK_CONTROL};
    for (int i = 0; i < 6; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = sequence[i];
        keys[i].ki.dwFlags = i >= 3 ? KEYEVENTF_KEYUP : 0;
    }
    ASSERT_EQ(SendInput(6, keys, sizeof keys[0]), 6u);
    ShownBox box = polishBox("DTR2FILE.TXT cannot be opened", nullptr);
    EXPECT_TRUE(startsWith(box.text, L"B\u0142\u0105d otwarcia pliku DTR2FILE.TXT"))
        << described(box);
}

// A KV318 transmission longer than the buffer: the box says how many tests
// did not come, and what came is there to save.
TEST_F(Win32Messages, ATransmissionTheBufferCutsShortIsSaid) {
    start("sim:kv318-binary?pace=fast&tests=50&block=10000");
    chooseRow(main_, kIdTypeList, kKv318Row);
    ShownBox box = polishBox("the buffer cut a transmission short", main_);
    EXPECT_TRUE(startsWith(box.text, L"Bufor (409600\u00a0B) zape\u0142ni\u0142 si\u0119: "))
        << described(box);
    EXPECT_TRUE(waitForIdleControls(true, false));
    EXPECT_EQ(fileSize(data_ + L"\\MINI000W.LOG"), 409600) << "the log holds what came";
}
