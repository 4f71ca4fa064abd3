// The message boxes of the real Windows window about ports, the data directory
// and the journals, brought about as an operator meets them. Each box is read
// whole: its words are Polish, with the system's own reason where Windows gives
// one, and the host path or port it is about.
//
// The script (wine_messages.sh) gives what a Windows program cannot make itself:
// NUV_TEST_BUSY_PORT, a COM port linked to a Linux pty that another program
// holds; NUV_TEST_GONE_PORT, one whose device hangs up in the middle of its
// transmission; NUV_TEST_READ_ONLY_DIR and NUV_TEST_FULL_DIR, a read-only and
// an almost full file system (tmpfs mounts).
#include <windows.h>

#include <string>
#include <vector>

#include "resources/controls.h"
#include "tests/windows/message_check.h"

using namespace nuv;
using namespace nuv::testing;

namespace {

// A port that cannot be opened, by what names it.
struct PortCase {
    const char* path;
    Variables variables;
    const char* iniLines; // the settings file's lines after [Communication]
    std::wstring starts;
    std::wstring shows;      // a part of the advice
    std::wstring neverShows; // the setting already made, as advice
};

// A data directory that cannot take files, the reception's start and its save.
struct DirectoryCase {
    const char* path;
    std::wstring directory; // NUV_DATA_DIR
    bool noticedAtStart;    // the start of the transmission says so
};

// The reception's bytes in the journals (*.nuvj) of a state directory: a
// journal is its header line, then the bytes, in room that is zeros until
// they reach it.
size_t journaledBytes(const std::wstring& state) {
    size_t count = 0;
    WIN32_FIND_DATAW found{};
    HANDLE each = FindFirstFileW((state + L"\\*").c_str(), &found);
    if (each == INVALID_HANDLE_VALUE)
        return 0;
    do {
        std::wstring name = lower(found.cFileName);
        if (name.size() < 5 || name.compare(name.size() - 5, 5, L".nuvj") != 0)
            continue;
        std::string journal = readFile(state + L"\\" + found.cFileName);
        size_t header = journal.find('\n');
        for (size_t i = header == std::string::npos ? journal.size() : header + 1;
             i < journal.size(); ++i)
            count += journal[i] != 0 ? 1 : 0;
    } while (FindNextFileW(each, &found));
    FindClose(each);
    return count;
}

} // namespace

// The box says which port, what it stands for and what to do, and never
// advises the setting already made.
TEST_F(Win32Messages, APortThatCannotBeOpenedSaysWhyInPolish) {
    const std::vector<PortCase> cases = {
        // COM=9 of the settings, a port of the system that is not there; the
        // scan that follows finds no device on the others either.
        {"COM= names a port the system does not have",
         {{"NUV_COM9", "-"}},
         "COM=9\r\n",
         L"COM9",
         L"",
         L"ustaw NUV_COM9="},
        {"NUV_COM1 names a missing COM7",
         {{"NUV_COM1", "COM7"}},
         "",
         L"COM1",
         L"COM7",
         L"ustaw NUV_COM1=COM7"},
        {"[Ports] names a missing COM8",
         {{"NUV_COM1", "-"}},
         "[Ports]\r\nCOM1=COM8\r\n",
         L"COM1",
         L"COM8",
         L"COM1=COM8 w sekcji"},
        {"NUV_COM1 is empty", {{"NUV_COM1", ""}}, "", L"COM1", L"NUV_COM1 jest pusta", L""},
        {"a simulated device of no such kind", {}, "", L"COM1", L"", L""},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.path);
        writeFile(root_ + L"\\KV318COM.INI", std::string("[Communication]\r\n") +
                                                 (c.iniLines[0] == 'C' ? "" : "COM=1\r\n") +
                                                 c.iniLines);
        Variables variables = onlyPort("sim:no-such-device");
        variables.insert(variables.end(), c.variables.begin(), c.variables.end());
        startWith(variables);
        ASSERT_NE(main_, nullptr);
        chooseRow(main_, kIdTypeList, kKv318Row);
        ShownBox box = polishBox(c.path, main_);
        EXPECT_TRUE(startsWith(box.text, c.starts)) << described(box);
        if (!c.shows.empty()) {
            EXPECT_TRUE(contains(box.text, c.shows)) << described(box);
        }
        if (!c.neverShows.empty()) {
            EXPECT_FALSE(contains(box.text, c.neverShows)) << described(box);
        }
        EXPECT_TRUE(waitForText(main_, kIdStatusLine, kConnectError))
            << narrow(text(main_, kIdStatusLine));
        endProgram();
    }
}

// Another program holds the port: the box says it is busy.
TEST_F(Win32Messages, ABusyPortSaysSo) {
    std::string port = scriptGave("NUV_TEST_BUSY_PORT");
    if (port.empty())
        GTEST_SKIP() << "the script gave no port another program holds (NUV_TEST_BUSY_PORT): "
                     << scriptGave("NUV_TEST_NO_MOUNTS");
    start(port);
    chooseRow(main_, kIdTypeList, kKv318Row);
    ShownBox box = polishBox("a port another program holds", main_);
    EXPECT_TRUE(startsWith(box.text, L"COM1")) << described(box);
    EXPECT_TRUE(contains(box.text, wide(port))) << described(box);
    EXPECT_TRUE(contains(box.text, L"jest zaj\u0119ty: otworzy\u0142 go inny program"))
        << described(box);
    EXPECT_TRUE(waitForText(main_, kIdStatusLine, kConnectError));
}

// The device goes away in the middle of its transmission (the pty closes, or
// the simulated line hangs up): the reception ends with the reason, and what
// came can still be saved.
TEST_F(Win32Messages, ADeviceThatGoesAwayMidReceptionIsSaid) {
    std::vector<std::pair<const char*, std::string>> devices = {
        {"a simulated device that hangs up", "sim:kv318-text?pace=fast&tests=20&stop-after=3000"},
    };
    std::string port = scriptGave("NUV_TEST_GONE_PORT");
    if (!port.empty())
        devices.emplace_back("a pty that closes mid-reception", port);
    for (const auto& [path, device] : devices) {
        SCOPED_TRACE(path);
        start(device);
        chooseRow(main_, kIdTypeList, kKv318Row);
        ShownBox box = polishBox(path, main_);
        EXPECT_TRUE(contains(box.text, L"COM1")) << described(box);
        EXPECT_TRUE(waitForIdleControls(true, true));
        endProgram();
    }
    if (port.empty())
        GTEST_SKIP() << "the script gave no pty that closes (NUV_TEST_GONE_PORT)";
}

// The start of a transmission says what is wrong with the data directory; the
// reception runs on into its journal, and the save then says why it failed.
TEST_F(Win32Messages, ADataDirectoryThatCannotTakeFilesIsSaidAtTheStartAndAtTheSave) {
    writeFile(root_ + L"\\plik", "not a directory");
    std::vector<DirectoryCase> cases = {
        {"the data directory is missing", root_ + L"\\brak", true},
        {"the data directory is a file", root_ + L"\\plik", true},
    };
    if (std::string ro = scriptGave("NUV_TEST_READ_ONLY_DIR"); !ro.empty())
        cases.push_back({"the data directory is read-only", wide(ro), true});
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.path);
        Variables variables = onlyPort("sim:kv318-text?pace=fast&seed=7&tests=1");
        variables.emplace_back("NUV_DATA_DIR", narrow(c.directory));
        startWith(variables);
        ASSERT_NE(main_, nullptr);
        chooseRow(main_, kIdTypeList, kKv318Row);
        if (c.noticedAtStart) {
            ShownBox box = polishBox(c.path, main_);
            EXPECT_TRUE(startsWith(box.text, kNoDataDirectory)) << described(box);
            EXPECT_TRUE(contains(lower(box.text), lower(c.directory))) << described(box);
        }
        // The stream's log, written at the end, cannot be written either, nor
        // the reception's row of the catalogue.
        ShownBox log = polishBox("  ... the transfer log at the end", main_);
        EXPECT_TRUE(startsWith(log.text, kSaveFailed)) << described(log);
        ShownBox row = polishBox("  ... the catalogue's row", main_);
        EXPECT_TRUE(startsWith(row.text, L"Nie mo\u017cna dopisa\u0107 odbioru do katalogu "))
            << described(row);
        ASSERT_TRUE(waitForText(main_, kIdStatusLine, L"End!"))
            << narrow(text(main_, kIdStatusLine));
        click(main_, kIdSaveData);
        ShownBox save = polishBox("  ... the save", main_);
        EXPECT_TRUE(startsWith(save.text, kSaveFailed)) << described(save);
        EXPECT_FALSE(startsWith(text(main_, kIdStatusLine), L"Badania zosta"))
            << narrow(text(main_, kIdStatusLine));
        // End: the stream as received is kept apart (the question comes only
        // while no text was made of it), and there is nowhere to keep it: it
        // waits in its journal for the next start.
        click(main_, kIdEnd);
        ShownBox kept = polishBox("  ... End", main_, IDNO);
        if (startsWith(kept.text, L"Odebrane dane nie zosta\u0142y zapisane"))
            kept = polishBox("  ... End, answered Nie", main_);
        EXPECT_TRUE(startsWith(kept.text, L"Nie uda\u0142o si\u0119 zachowa\u0107"))
            << described(kept);
        polishBox("  ... the catalogue's row of the data kept", main_);
        EXPECT_TRUE(programEnded());
        endProgram();
    }
    if (scriptGave("NUV_TEST_READ_ONLY_DIR").empty())
        GTEST_SKIP() << "no read-only file system: " << scriptGave("NUV_TEST_NO_MOUNTS");
}

// C:\NUV\ is made when it is missing and no setting names another directory.
TEST_F(Win32Messages, TheDefaultDataDirectoryIsMadeWhenMissing) {
    const std::wstring nuv = L"C:\\NUV";
    WIN32_FIND_DATAW found{};
    HANDLE each = FindFirstFileW((nuv + L"\\*").c_str(), &found);
    if (each != INVALID_HANDLE_VALUE) {
        do {
            DeleteFileW((nuv + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(each, &found));
        FindClose(each);
    }
    RemoveDirectoryW(nuv.c_str());
    ASSERT_EQ(GetFileAttributesW(nuv.c_str()), INVALID_FILE_ATTRIBUTES) << "C:\\NUV is gone";
    Variables variables = onlyPort("sim:kv318-text?pace=fast&seed=7&tests=1");
    variables.emplace_back("NUV_DATA_DIR", "-");
    startWith(variables);
    ASSERT_NE(main_, nullptr);
    receiveKv318();
    click(main_, kIdSaveData);
    EXPECT_TRUE(waitForText(main_, kIdStatusLine,
                            L"Badania zosta\u0142y zapisane do pliku C:\\NUV\\MINI000W.TXT"))
        << narrow(text(main_, kIdStatusLine));
    EXPECT_GT(fileSize(nuv + L"\\MINI000W.TXT"), 0);
    EXPECT_TRUE(noMessageBoxOver(main_));
}

// A full disk: the save of an Ardo buffer finds no room, says so, and leaves
// no file behind; the data stay to be saved elsewhere.
TEST_F(Win32Messages, AFullDiskSaysSoAtTheSave) {
    std::string full = scriptGave("NUV_TEST_FULL_DIR");
    if (full.empty())
        GTEST_SKIP() << "no small file system: " << scriptGave("NUV_TEST_NO_MOUNTS");
    Variables variables = onlyPort("sim:ardo?pace=fast&seed=3");
    variables.emplace_back("NUV_DATA_DIR", full);
    startWith(variables);
    ASSERT_NE(main_, nullptr);
    chooseRow(main_, kIdTypeList, kArdoRow);
    ASSERT_TRUE(waitUntil([this] { return enabled(main_, kIdSaveData); }))
        << narrow(text(main_, kIdStatusLine));
    click(main_, kIdSaveData);
    ShownBox box = polishBox("the disk is full at the save", main_);
    EXPECT_TRUE(startsWith(box.text, kSaveFailed)) << described(box);
    EXPECT_EQ(fileSize(wide(full) + L"\\ARDO000W.LOG"), -1) << "no half file";
    EXPECT_TRUE(enabled(main_, kIdSaveData));
}

// The journal cannot be made: the reception runs, and the box says what that means.
TEST_F(Win32Messages, AReceptionWithoutItsJournalIsSaid) {
    writeFile(root_ + L"\\plik", "not a directory");
    std::vector<std::pair<const char*, std::string>> places = {
        {"the journal's folder lies under a file", narrow(root_ + L"\\plik\\state")},
    };
    for (const auto& [path, state] : places) {
        SCOPED_TRACE(path);
        Variables variables = onlyPort("sim:kv318-text?pace=fast&seed=7&tests=1");
        variables.emplace_back("NUV_STATE_DIR", state);
        startWith(variables);
        ASSERT_NE(main_, nullptr);
        chooseRow(main_, kIdTypeList, kKv318Row);
        ShownBox box = polishBox(path, main_);
        EXPECT_TRUE(startsWith(box.text, L"Odbi\u00f3r trwa bez dziennika")) << described(box);
        EXPECT_TRUE(waitForText(main_, kIdStatusLine, L"End!"));
        endProgram();
    }
    // Room for the whole buffer cannot be reserved: the caption says it.
    std::string full = scriptGave("NUV_TEST_FULL_DIR");
    if (full.empty())
        GTEST_SKIP() << "no small file system: " << scriptGave("NUV_TEST_NO_MOUNTS");
    Variables variables = onlyPort("sim:kv318-text?tests=50&pause-after=600&pause-ms=3600000");
    variables.emplace_back("NUV_STATE_DIR", full + "\\state");
    startWith(variables);
    ASSERT_NE(main_, nullptr);
    chooseRow(main_, kIdTypeList, kKv318Row);
    std::wstring noted = L"dziennik bez rezerwacji miejsca na dysku";
    EXPECT_TRUE(waitUntil([&] { return contains(windowText(main_), noted); }))
        << narrow(windowText(main_));
    std::printf("  the journal's room cannot be reserved: caption [%s]\n",
                narrow(windowText(main_)).c_str());
}

// A run that ended without a save (killed) is recovered at the next start; a
// journal of another data directory waits for it; one that cannot be
// recovered says why and waits too.
TEST_F(Win32Messages, JournalsOfEndedRunsAreRecoveredAndSaid) {
    const std::string paced = "sim:kv318-text?tests=50&pause-after=600&pause-ms=3600000";
    auto killedMidReception = [&](const std::wstring& data) {
        Variables variables = onlyPort(paced);
        variables.emplace_back("NUV_DATA_DIR", narrow(data));
        startWith(variables);
        ASSERT_NE(main_, nullptr);
        chooseRow(main_, kIdTypeList, kKv318Row);
        ASSERT_TRUE(waitUntil([this] { return startsWith(text(main_, kIdStatusLine), L"Test"); }))
            << narrow(text(main_, kIdStatusLine));
        // Killed once the journal holds the bytes before the pause (flushed within a second).
        ASSERT_TRUE(waitUntil([this] { return journaledBytes(state_) >= 500; }));
        TearDown(); // the journal stays
    };
    auto nextStart = [&](const std::wstring& data, const char* path) {
        Variables variables = onlyPort("sim:no-such-device");
        variables.emplace_back("NUV_DATA_DIR", narrow(data));
        launch(variables);
        ShownBox box = polishBox(path, nullptr);
        main_ = mainDialog();
        TearDown(); // the journals stay where they are
        return box;
    };

    killedMidReception(data_);
    const std::wstring other = root_ + L"\\inny";
    ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
    ShownBox elsewhere = nextStart(other, "a journal of another data directory");
    EXPECT_TRUE(startsWith(elsewhere.text, L"Dziennik transmisji z ")) << described(elsewhere);
    ShownBox recovered = nextStart(data_, "the journal recovered at the next start");
    EXPECT_TRUE(startsWith(recovered.text, L"Odzyskano niezapisane dane transmisji z "))
        << described(recovered);
    EXPECT_TRUE(contains(lower(recovered.text), lower(data_ + L"\\recovered\\")))
        << described(recovered);

    // The recovered folder cannot be made: the journal waits.
    const std::wstring blocked = root_ + L"\\zablokowany";
    ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
    writeFile(blocked + L"\\recovered", "a file where the folder would be");
    killedMidReception(blocked);
    ShownBox failed = nextStart(blocked, "the journal cannot be recovered");
    EXPECT_TRUE(startsWith(failed.text, L"Nie uda\u0142o si\u0119 odzyska\u0107 danych"))
        << described(failed);
}
