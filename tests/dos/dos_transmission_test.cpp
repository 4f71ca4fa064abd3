// The transmission path of kv318dos: a terminal on one pty, the analyser on
// another one that the test feeds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/dos/dos_process.h"
#include "tests/support/catalogue_rows.h"
#include "tests/support/child_environment.h"
#include "tests/support/journal_wait.h"

namespace nuv::dostest {
namespace {

using namespace std::string_literals;

// Plays the analyser on a pty against the built program and checks output, exit code, files,
// journal and catalogue. Start launches the program and answers its prompt; the test then sends a
// stream built by TextStream and Examination, and Wait collects the end. Expected output is put
// together from Head, kTextHead, one star per examination, Saved and Closing. A stream is a format
// word, a count word and the examinations, each ended by 0x19. Exit code 0 means a complete run, 1
// a failure, 3 a break by the user, 4 a cut transmission.
const std::string kClear = "\x1b[H\x1b[2J";
const std::string kPrompt = "Uruchomic komunikacje przez COM2 (t/n) ? ";
const std::string kWaiting = "\n\n\n\nTransmisja danych przez COM2 ... oczekiwanie ...";
// Ends just where the stars begin, so a test can append "*" for one examination or nothing for
// none.
const std::string kTextHead = "\n\nTransmisja tekstowa ...\nOdczytywane badania: ";
const std::string kUserBreak = "Program przerwany przez uzytkownika";

// Low byte first: Word(3) is \x03\x00. The braces build the string from two characters, so a zero
// byte is kept as data.
std::string Word(unsigned value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The count is what the header announces and need not match the list: a larger count leaves the
// program waiting for the rest, which the break and hang-up tests use.
std::string TextStream(unsigned count, const std::vector<std::string>& examinations) {
    std::string stream = "\xbb\x00"s + Word(count);
    for (const std::string& e : examinations) {
        stream += e;
    }
    return stream;
}

// The text holds codes that the conversion changes, an escape pair among them, and just one 0x19,
// at the end. Examination(1) is 27 bytes long. A size pads it with x before the 0x19: for 3000,
// 2973 of them make the total exactly 3000. A size that is too small is ignored.
std::string Examination(int number, size_t size = 0) {
    std::string exam =
        "\xda\xc4\xc4\xbf\r\n\xb3 Badanie " + std::to_string(number) + " \x91\x1b\x45 \xb3\r\n\x0c";
    if (exam.size() + 1 < size) {
        exam += std::string(size - exam.size() - 1, 'x');
    }
    return exam + "\x19";
}

// The expected text for logs made by Examination, with just the codes that occur there; it is no
// full table. Each byte gives one byte, so log and text are the same length.
std::string Converted(const std::string& log) {
    std::string text = log;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast is needed for the labels above 0x7F, which a signed char would never match.
        switch (static_cast<unsigned char>(log[i])) {
        case 0x1B:
            text[i] = ' ';
            // An escape at the very end has no partner; the check keeps the index inside the
            // string.
            if (i + 1 < text.size()) {
                text[++i] = ' ';
            }
            break;
        case 0xDA:
        case 0xC4:
        case 0xBF:
        case 0x19:
            text[i] = ' ';
            break;
        case 0xB3:
            text[i] = '\t';
            break;
        case 0x91:
            text[i] = 'e';
            break;
        default:
            break;
        }
    }
    return text;
}

class DosTransmissionTest : public ::testing::Test {
  protected:
    // The save's lines, each name in C:\NUV followed by the file's host path
    // (in dir, when it is not the test's data directory).
    std::string Saved(const std::string& log, const std::string& text,
                      const std::string& dir = "") const {
        const std::string in = dir.empty() ? data.path() : dir;
        // The text's line has no line break at its end: Closing or the next message brings its
        // own.
        return "\nZapis odczytanych badan do pliku C:\\NUV\\" + log + " ...\n" + in + "/" + log +
               "\nPrzetwarzanie ze zbioru C:\\NUV\\" + log + " do C:\\NUV\\" + text + " ...\n" +
               in + "/" + text;
    }
    // Tests replace entries of this environment by index: 0 is the data directory and 2 the port.
    // New variables have to be added after these three.
    ProcessOptions Options(bool terminal = true) {
        return ProcessOptions{
            {},
            {"NUV_DATA_DIR=" + data.path(), "HOME=" + data.path(), "NUV_COM2=" + port.slavePath()},
            "",
            terminal,
            -1,
            ""};
    }
    // Starts the program and answers its prompt.
    std::unique_ptr<DosProcess> Start(const std::string& key, ProcessOptions options) {
        auto process = std::make_unique<DosProcess>(options);
        // The key goes out after the prompt has been seen. A missing prompt is noted as a failure,
        // but the process is still returned, and the caller's checks go on.
        EXPECT_TRUE(process->WaitForOutput(kPrompt)) << process->output();
        process->SendInput(key);
        return process;
    }
    std::unique_ptr<DosProcess> Start(const std::string& key = "t") {
        return Start(key, Options());
    }
    // The whole output of a run on the terminal up to the first examination.
    static std::string Head() { return kClear + BannerText() + kPrompt + kWaiting; }

    DataDir data;
    LinePty port;
};

TEST_F(DosTransmissionTest, ReceivesExaminationsIntoALogAndItsText) {
    std::vector<std::string> exams = {Examination(1), Examination(2, 3000), Examination(3)};
    auto process = Start();
    ASSERT_TRUE(port.Send(TextStream(3, exams)));
    EXPECT_EQ(process->Wait(), 0);

    std::string log = exams[0] + exams[1] + exams[2];
    EXPECT_EQ(process->output(), Head() + kTextHead + "***" +
                                     Saved("mini000d.log", "mini000d.txt") +
                                     Closing("Transmisja przebiegla bezblednie."));
    EXPECT_EQ(data.Entries(), (std::vector<std::string>{"mini000d.log", "mini000d.txt"}));
    EXPECT_TRUE(ReadFileBytes(data / "mini000d.log") == log);
    EXPECT_TRUE(ReadFileBytes(data / "mini000d.txt") == Converted(log));
}

TEST_F(DosTransmissionTest, OnlyTOfEitherCaseStartsTheTransmission) {
    struct Case {
        const char* key;
        bool starts;
    };
    const Case cases[] = {{"t", true},   {"T", true},     {"n", false},
                          {"\r", false}, {"\x1b", false}, {"\x03", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.key)));
        // A directory of its own lets both starting cases expect the number 000.
        DataDir dir;
        ProcessOptions options = Options();
        options.env[0] = "NUV_DATA_DIR=" + dir.path();
        auto process = Start(c.key, options);
        if (c.starts) {
            // A count of zero ends the run without an examination.
            ASSERT_TRUE(port.Send(TextStream(0, {})));
        }
        EXPECT_EQ(process->Wait(), c.starts ? 0 : 3);
        if (c.starts) {
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"mini000d.log", "mini000d.txt"}));
        } else {
            EXPECT_EQ(process->output(), kClear + BannerText() + kPrompt + Closing(kUserBreak));
            EXPECT_TRUE(dir.Entries().empty());
        }
    }
}

TEST_F(DosTransmissionTest, WithoutATerminalTheFirstInputByteIsTheKey) {
    // Just the first byte decides: "Tn" starts and "nt" does not. For the empty input, input[0]
    // below is the terminating zero, so the closed input counts as a refusal.
    for (const char* input : {"t", "Tn", "nt", ""}) {
        SCOPED_TRACE(input);
        DataDir dir;
        ProcessOptions options = Options(false);
        options.env[0] = "NUV_DATA_DIR=" + dir.path();
        DosProcess process(options);
        process.SendInput(input);
        process.CloseInput();
        bool starts = input[0] == 't' || input[0] == 'T';
        if (starts) {
            ASSERT_TRUE(process.WaitForOutput("oczekiwanie ..."));
            ASSERT_TRUE(port.Send(TextStream(1, {Examination(7)})));
        }
        EXPECT_EQ(process.Wait(), starts ? 0 : 3);
        // Without a terminal the screen is not cleared, so kClear is missing here.
        std::string expected = BannerText() + kPrompt;
        expected += starts ? kWaiting + kTextHead + "*" +
                                 Saved("mini000d.log", "mini000d.txt", dir.path()) +
                                 Closing("Transmisja przebiegla bezblednie.")
                           : Closing(kUserBreak);
        EXPECT_EQ(process.output(), expected);
    }
}

TEST_F(DosTransmissionTest, ACountOfZeroWritesAnEmptyLogAndText) {
    auto process = Start();
    ASSERT_TRUE(port.Send(TextStream(0, {})));
    EXPECT_EQ(process->Wait(), 0);
    // No star stands between the heading and the save.
    EXPECT_EQ(process->output(), Head() + kTextHead + Saved("mini000d.log", "mini000d.txt") +
                                     Closing("Transmisja przebiegla bezblednie."));
    EXPECT_TRUE(Exists(data / "mini000d.log"));
    EXPECT_EQ(ReadFileBytes(data / "mini000d.log"), "");
    EXPECT_EQ(ReadFileBytes(data / "mini000d.txt"), "");
}

TEST_F(DosTransmissionTest, HeadersOtherThanTextWriteNothing) {
    struct Case {
        std::string header;
        const char* message;
    };
    // Both header bytes count: \xbb with \x01 is unknown, and so are the text header's bytes in
    // the wrong order.
    const Case cases[] = {
        {"\xaa\x00"s, "Przerwanie! Transmisja binarna - format jeszcze nie obslugiwany."},
        {"\xbb\x01"s, "Przerwanie! Format danych nieznany!!!"},
        {"\x00\xbb"s, "Przerwanie! Format danych nieznany!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto process = Start();
        // A count and a whole examination follow the refused header, so the empty directory shows
        // that they were not taken as data.
        ASSERT_TRUE(port.Send(c.header + Word(1) + Examination(1)));
        EXPECT_EQ(process->Wait(), 1) << "a refused stream";
        EXPECT_EQ(process->output(), Head() + Closing(c.message));
        EXPECT_TRUE(data.Entries().empty());
    }
}

TEST_F(DosTransmissionTest, LogAndTextTakeTheirFirstFreeNumbersApart) {
    WriteFileBytes(data / "mini000d.log", "old");
    // A name in capitals takes its number too, so the log moves on to 002 while the text, with no
    // rival, gets 000.
    WriteFileBytes(data / "MINI001D.LOG", "old");
    auto process = Start();
    ASSERT_TRUE(port.Send(TextStream(1, {Examination(1)})));
    EXPECT_EQ(process->Wait(), 0);
    EXPECT_EQ(process->output(), Head() + kTextHead + "*" + Saved("mini002d.log", "mini000d.txt") +
                                     Closing("Transmisja przebiegla bezblednie."));
    EXPECT_EQ(ReadFileBytes(data / "mini000d.log"), "old");
    EXPECT_EQ(ReadFileBytes(data / "mini002d.log"), Examination(1));
    EXPECT_EQ(ReadFileBytes(data / "mini000d.txt"), Converted(Examination(1)));
}

TEST_F(DosTransmissionTest, NumbersGoOnPastNineHundredNinetyNine) {
    for (int n = 0; n < 1000; ++n) {
        char name[32];
        // %03d sets a least width, so the names run from mini000d.log to mini999d.log and the next
        // one has four digits.
        std::snprintf(name, sizeof name, "mini%03dd.log", n);
        WriteFileBytes(data / name, "");
    }
    auto process = Start();
    ASSERT_TRUE(port.Send(TextStream(0, {})));
    EXPECT_EQ(process->Wait(), 0);
    EXPECT_NE(process->output().find(Saved("mini1000d.log", "mini000d.txt")), std::string::npos)
        << process->output();
    EXPECT_TRUE(Exists(data / "mini1000d.log"));
}

// 200000 + 107000 + 1000 bytes announced as four examinations: the third is
// cut where the buffer ends, the fourth is never waited for. The run says so.
TEST_F(DosTransmissionTest, AFullBufferKeepsExactly307200BytesAndCountsEveryExamination) {
    // The first two leave 307200 - 307000 = 200 bytes for the third, whose 0x19 is therefore lost.
    // The message counts the third and the fourth as not received, though four stars are printed.
    std::vector<std::string> exams = {Examination(1, 200000), Examination(2, 107000),
                                      Examination(3, 1000)};
    auto process = Start();
    ASSERT_TRUE(port.Send(TextStream(4, exams)));
    EXPECT_EQ(process->Wait(), 4) << "a cut transmission";
    // A cut run closes with the words of a finished conversion, not with the message of a
    // faultless transmission.
    EXPECT_EQ(process->output(),
              Head() + kTextHead + "****" + Saved("mini000d.log", "mini000d.txt") +
                  "\nUWAGA: bufor (307200 B) zapelnil sie, 2 badan nie odebrano - reszta "
                  "transmisji zostala pominieta." +
                  Closing("Zbior w calosci przetworzony."));
    std::string log = ReadFileBytes(data / "mini000d.log");
    ASSERT_EQ(log.size(), 307200u);
    EXPECT_TRUE(log == (exams[0] + exams[1] + exams[2]).substr(0, 307200));
    EXPECT_EQ(ReadFileBytes(data / "mini000d.txt").size(), 307200u);
}

TEST_F(DosTransmissionTest, EscOrCtrlCWhileWaitingAbandonsTheRun) {
    for (const char* key : {"\x1b", "\x03"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(key)));
        auto process = Start();
        ASSERT_TRUE(process->WaitForOutput("oczekiwanie ..."));
        // Two examinations are announced and one is sent, so the program is still waiting when the
        // key comes. The star shows that the first has been taken in.
        ASSERT_TRUE(port.Send("\xbb\x00\x02\x00"s + Examination(1)));
        ASSERT_TRUE(process->WaitForOutput("*"));
        process->SendInput(key);
        EXPECT_EQ(process->Wait(), 3);
        // The stream as it came, from its first byte, kept apart from the numbered files.
        std::vector<std::string> kept = testsupport::KeptNames(data.path());
        ASSERT_EQ(kept.size(), 1u);
        const std::string path = data / ("recovered/" + kept[0]);
        EXPECT_EQ(ReadFileBytes(path), "\xbb\x00\x02\x00"s + Examination(1));
        // Date and time come from the kept file's own name: characters 0 to 9 are the date, and
        // the pairs at 11, 14 and 17 are hours, minutes and seconds. The fixed part starts at 19.
        const std::string when = kept[0].substr(0, 10) + " " + kept[0].substr(11, 2) + ":" +
                                 kept[0].substr(14, 2) + ":" + kept[0].substr(17, 2);
        EXPECT_EQ(kept[0].substr(19), "_kv318dos_KV318_COM2.LOG");
        // The size counts the stream from its first byte: 4 for header and count plus 27 for the
        // examination, so 31 B.
        EXPECT_EQ(process->output(), Head() + kTextHead + "*" + "\nNiezapisane dane transmisji z " +
                                         when + " (" + std::to_string(4 + Examination(1).size()) +
                                         " B) zachowano w pliku " + path + "\n" +
                                         Closing(kUserBreak));
        // recovered still exists here, so DataEntryNames leaves it out of its list.
        EXPECT_EQ(testsupport::DataEntryNames(data.path()), std::vector<std::string>{})
            << "no numbered file";
        // The next key needs an empty folder, since the test expects exactly one kept name.
        std::filesystem::remove_all(data / "recovered");
        const unsigned userModes = ICANON | ECHO | ISIG;
        EXPECT_EQ(process->TerminalLocalModes() & userModes, userModes)
            << "the terminal was left without echo, line editing or signal keys";
    }
}

TEST_F(DosTransmissionTest, OtherKeysWhileWaitingDoNotDisturbTheTransmission) {
    auto process = Start();
    ASSERT_TRUE(process->WaitForOutput("oczekiwanie ..."));
    // The last three bytes are an arrow key. They begin with the ESC that would end the run on its
    // own, so the program has to tell the two apart.
    process->SendInput("abc\x1b[A");
    ASSERT_TRUE(port.Send(TextStream(1, {Examination(1)})));
    EXPECT_EQ(process->Wait(), 0);
    EXPECT_EQ(process->output(), Head() + kTextHead + "*" + Saved("mini000d.log", "mini000d.txt") +
                                     Closing("Transmisja przebiegla bezblednie."));
}

TEST_F(DosTransmissionTest, SigintWhileWaitingAbandonsTheRunWithoutATerminal) {
    DosProcess process(Options(false));
    process.SendInput("t");
    ASSERT_TRUE(process.WaitForOutput("oczekiwanie ..."));
    process.Interrupt();
    EXPECT_EQ(process.Wait(), 3);
    // No byte had arrived, so there is neither a kept file nor a message about one.
    EXPECT_EQ(process.output(), BannerText() + kPrompt + kWaiting + Closing(kUserBreak));
    EXPECT_TRUE(data.Entries().empty());
}

TEST_F(DosTransmissionTest, APortThatCannotBeHadEndsWithTheReason) {
    const std::string missing = data / "no-such-tty";
    ProcessOptions options = Options();
    options.env[2] = "NUV_COM2=" + missing;
    auto process = Start("t", options);
    EXPECT_EQ(process->Wait(), 1);
    const std::string& out = process->output();
    const std::string head = Head() + "\n\nBrak dostepu do portu COM2: ";
    ASSERT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find(missing, head.size()), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 11), "!\n\nKoniec.\n");
    EXPECT_EQ(data.Entries(), std::vector<std::string>{});

    // Held by another program: the waiting line comes before the port opens, the
    // platform's trace line after.
    ProcessOptions holding = Options(false);
    holding.env.push_back("NUV_DEBUG=1");
    holding.errorsInOutput = true;
    DosProcess holder(holding);
    holder.SendInput("t");
    // The trace line proves that the first program has the port. Started earlier, the second one
    // could get it instead.
    ASSERT_TRUE(holder.WaitForOutput("nuv: comm: OpenComm COM2 = " + port.slavePath() + " -> 0"))
        << holder.output();
    // The holder is never asked to end; its destructor kills it when the test leaves.
    auto second = Start();
    EXPECT_EQ(second->Wait(), 1);
    EXPECT_EQ(second->output().substr(0, head.size()), head);
    EXPECT_NE(second->output().find(port.slavePath()), std::string::npos) << second->output();
}

// The hang-up comes once the program has read every byte sent (its journal holds
// them): the log is exactly what arrived, the unfinished examination too.
TEST_F(DosTransmissionTest, ALineThatBreaksOffKeepsWhatArrived) {
    DataDir state;
    ProcessOptions options = Options();
    // A named state directory lets the test watch the journal; without it DosProcess would use a
    // private one.
    options.env.push_back("NUV_STATE_DIR=" + state.path());
    auto process = Start("t", options);
    ASSERT_TRUE(port.Send(TextStream(3, {Examination(1)})));
    ASSERT_TRUE(process->WaitForOutput("*"));
    const std::string part = "\xb3 niedokonczone";
    ASSERT_TRUE(port.Send(part));
    // Bytes still unread at the hang-up might be lost, so the journal has to show them first.
    ASSERT_TRUE(testsupport::WaitForJournalBytes(state.path(), Examination(1) + part, kPatience));
    port.HangUp();
    EXPECT_EQ(process->Wait(), 1) << "a lost port";

    const std::string closing =
        Closing("Przerwanie! Polaczenie z portem COM2 zostalo zerwane, odebrane dane zapisano w ",
                "C:\\NUV\\mini000d.log");
    EXPECT_EQ(process->output(),
              Head() + kTextHead + "*" + Saved("mini000d.log", "mini000d.txt") + closing);
    const std::string log = Examination(1) + part;
    EXPECT_EQ(ReadFileBytes(data / "mini000d.log"), log);
    EXPECT_EQ(ReadFileBytes(data / "mini000d.txt"), Converted(log));
}

// The header and the count have been read (the journal opens right after them)
// when the line goes, before any examination byte: no log, no text.
TEST_F(DosTransmissionTest, ALineThatBreaksOffBeforeDataWritesNothing) {
    DataDir state;
    ProcessOptions options = Options();
    options.env.push_back("NUV_STATE_DIR=" + state.path());
    auto process = Start("t", options);
    ASSERT_TRUE(port.Send(TextStream(3, {})));
    // With no bytes to look for, this waits for the journal itself, which is there once header and
    // count are read.
    ASSERT_TRUE(testsupport::WaitForJournalBytes(state.path(), "", kPatience));
    port.HangUp();
    EXPECT_EQ(process->Wait(), 1);
    EXPECT_EQ(process->output(),
              Head() + kTextHead + Closing("Przerwanie! Polaczenie z portem COM2 zostalo zerwane"));
    EXPECT_TRUE(data.Entries().empty());
}

TEST_F(DosTransmissionTest, ALogThatCannotBeWrittenIsAWriteErrorThatSaysWhy) {
    // The file may not grow past 1000 bytes.
    ProcessOptions options = Options();
    options.fileSizeLimit = 1000;
    auto process = Start("t", options);
    // With header and count the stream is 5004 bytes, the figure in the messages below; log,
    // journal and recovered copy all run into the limit of 1000.
    ASSERT_TRUE(port.Send(TextStream(1, {Examination(1, 5000)})));
    EXPECT_EQ(process->Wait(), 1);
    // Nothing can hold the 5004 bytes, not even the journal: said before the end.
    const std::string& out = process->output();
    const std::string kept =
        "\nNie udalo sie zachowac danych transmisji (5004 B): " + data.path() + "/recovered/";
    // The recovered file's name holds the time of the run, so the output is checked in pieces
    // around it.
    size_t keptAt = out.find(kept);
    ASSERT_NE(keptAt, std::string::npos) << out;
    size_t keptEnd = out.find(": File too large\n", keptAt);
    ASSERT_NE(keptEnd, std::string::npos) << out;
    // tmpfs counts the journal's reserved room against the size limit; ext4 does not.
    const std::string unreserved =
        "\nUWAGA: brak rezerwacji miejsca na dysku dla dziennika (File too large).\n";
    const std::string start = Head() + kTextHead;
    // The line may or may not be there, so it is looked for at its exact place and then expected
    // just when found.
    const bool roomRefused = out.compare(start.size(), unreserved.size(), unreserved) == 0;
    EXPECT_EQ(out.substr(0, keptAt),
              start + (roomRefused ? unreserved : "") + "*" +
                  "\nUWAGA: blad zapisu dziennika (File too large) - dane odebrane po 5004 B nie "
                  "sa chronione!\n" +
                  "\nZapis odczytanych badan do pliku C:\\NUV\\mini000d.log ...\n" +
                  data / "mini000d.log");
    EXPECT_EQ(
        out.substr(keptEnd),
        ": File too large\nDziennik nie zawiera wszystkich danych - prosze powtorzyc "
        "transmisje z analizatora!\n" +
            Closing("Blad podczas zapisu !!!", "\n" + data / "mini000d.log" + ": File too large"));
    EXPECT_TRUE(testsupport::DataEntryNames(data.path()).empty()) << "no partial log, no temporary";
    EXPECT_TRUE(testsupport::KeptNames(data.path()).empty());
}

// `cat PORT` left running by a technician: it holds the device without a lock.
pid_t HoldWithCat(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadline = testsupport::Clock::now() + kPatience;
    // The wait looks at descriptor 3, where cat has its file when 0 to 2 are taken; the link under
    // /proc shows the path once the port is open. readlink adds no terminating zero, hence the
    // length. The caller has to kill and collect the process.
    std::string fd0 = "/proc/" + std::to_string(pid) + "/fd/3";
    while (testsupport::MsLeft(deadline) > 0) {
        char target[256];
        ssize_t n = readlink(fd0.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
            break;
        usleep(10 * 1000);
    }
    return pid;
}

// Signals and a port held by another program while kv318dos waits for the
// analyser: SIGHUP (the terminal closed) and SIGTERM end the run as a lost line
// does, with what arrived written; the wait costs no CPU; the run ends at once.
TEST_F(DosTransmissionTest, SignalsAndAHeldPortWhileWaiting) {
    const std::string stopped = "Przerwanie! Program zostal zatrzymany";
    struct Row {
        const char* name;
        int signal; // 0: none, the port is held by cat
        std::string sent;
        std::string ending; // after the waiting line ({pid}: the holder)
        std::vector<std::string> files;
    };
    const std::string firstOfTwo = TextStream(2, {Examination(1)});
    // Both signal rows with data expect the same ending: files saved as usual, then the stop
    // message with the log's name.
    const std::string saved =
        kTextHead + "*" + Saved("mini000d.log", "mini000d.txt") +
        Closing(stopped + ", odebrane dane zapisano w ", "C:\\NUV\\mini000d.log");
    const Row rows[] = {
        {"SIGHUP after an examination",
         SIGHUP,
         firstOfTwo,
         saved,
         {"mini000d.log", "mini000d.txt"}},
        {"SIGTERM after an examination",
         SIGTERM,
         firstOfTwo,
         saved,
         {"mini000d.log", "mini000d.txt"}},
        {"SIGHUP before any data", SIGHUP, "", Closing(stopped), {}},
        {"port held by cat",
         0,
         "",
         "\n\nBrak dostepu do portu COM2: COM2 (" + port.slavePath() +
             "): is busy: it is open in process "
             "{pid} (cat); close that program first!\n\nKoniec.\n",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // cat has to hold the port before the program starts, or the program might open it first.
        pid_t holder = row.signal == 0 ? HoldWithCat(port.slavePath()) : -1;
        DosProcess process(Options(false));
        process.SendInput("t");
        ASSERT_TRUE(process.WaitForOutput("oczekiwanie ...")) << process.output();
        if (row.signal != 0) {
            ASSERT_TRUE(port.Send(row.sent));
            // With nothing sent there is no star to wait for; the signal then has to find the
            // program waiting on a silent line.
            if (!row.sent.empty()) {
                ASSERT_TRUE(process.WaitForOutput("*")) << process.output();
            }
            double cpuBefore = testsupport::ProcessCpuMs(process.pid());
            auto idleFrom = testsupport::Clock::now();
            usleep(300 * 1000);
            double cpu = testsupport::ProcessCpuMs(process.pid()) - cpuBefore;
            double wall =
                std::chrono::duration<double, std::milli>(testsupport::Clock::now() - idleFrom)
                    .count();
            // Over 300 ms the program may use less than 60 ms, which a loop that polls without
            // sleeping would exceed.
            EXPECT_LT(cpu, 0.2 * wall) << cpu << " ms of CPU in " << wall << " ms of waiting";
            process.Signal(row.signal);
        }
        auto signalledAt = testsupport::Clock::now();
        EXPECT_EQ(process.Wait(milliseconds(5000)), 1)
            << "a stopped run and a busy port are failures";
        EXPECT_LT(testsupport::Clock::now() - signalledAt, milliseconds(5000));
        std::string ending = row.ending;
        // The holder's number is not known before the loop, so the expected text is completed
        // here; 5 is the length of {pid}.
        if (size_t at = ending.find("{pid}"); at != std::string::npos)
            ending.replace(at, 5, std::to_string(holder));
        EXPECT_EQ(process.output(), BannerText() + kPrompt + kWaiting + ending);
        EXPECT_EQ(data.Entries(), row.files);
        if (!row.files.empty()) {
            EXPECT_EQ(ReadFileBytes(data / "mini000d.log"), Examination(1));
            EXPECT_EQ(ReadFileBytes(data / "mini000d.txt"), Converted(Examination(1)));
        }
        // Left in place, these files would push the next row to number 001.
        for (const std::string& name : data.Entries())
            std::filesystem::remove(data / name);
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
    }
}

// Each run that got a stream's first word is one row of the catalogue of
// receptions, whatever ended it.
TEST_F(DosTransmissionTest, EachEndOfATransmissionIsOneRowOfTheCatalogue) {
    DataDir state;
    ProcessOptions options = Options();
    options.env.push_back("NUV_STATE_DIR=" + state.path());
    struct Case {
        const char* name;
        std::function<void(DosProcess&)> play;
        int exitCode;
        const char* kind;
        std::string bytes;
        const char* announced;
        const char* received;
        const char* outcome;
        const char* files;
        bool keptInRecovered; // the unsaved data went to the recovered folder
    };
    // 27 bytes of a whole examination and 15 of an unfinished one: the catalogue gives 42 bytes,
    // without the 4 of header and count, and one examination received.
    const std::string part = Examination(1) + "\xb3 niedokonczone";
    // The order matters. The first case takes number 000, so the last one writes mini001d; the
    // hang-up comes last because the cases share one port.
    const Case cases[] = {
        {"complete",
         [this](DosProcess&) {
             ASSERT_TRUE(port.Send(TextStream(2, {Examination(1), Examination(2)})));
         },
         0, "KV318 text", std::to_string(Examination(1).size() + Examination(2).size()), "2", "2",
         "complete", "mini000d.log mini000d.txt", false},
        {"binary refused",
         [this](DosProcess&) { ASSERT_TRUE(port.Send("\xaa\x00"s + Word(1) + Examination(1))); }, 1,
         "KV318", "0", "", "", "wrong format", "", false},
        {"ESC during the examinations",
         [&](DosProcess& process) {
             ASSERT_TRUE(port.Send(TextStream(3, {}) + part));
             ASSERT_TRUE(testsupport::WaitForJournalBytes(state.path(), part, kPatience));
             process.SendInput("\x1b");
         },
         3, "KV318 text", std::to_string(part.size()), "3", "1", "break", "", true},
        {"the line lost after a part",
         [&](DosProcess&) {
             ASSERT_TRUE(port.Send(TextStream(3, {}) + part));
             ASSERT_TRUE(testsupport::WaitForJournalBytes(state.path(), part, kPatience));
             port.HangUp();
         },
         1, "KV318 text", std::to_string(part.size()), "3", "1", "device gone",
         "mini001d.log mini001d.txt", false},
    };
    size_t rowsBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto process = Start("t", options);
        // A failed ASSERT in play leaves just the lambda; the checks below still run.
        c.play(*process);
        EXPECT_EQ(process->Wait(), c.exitCode) << process->output();
        std::vector<std::vector<std::string>> rows =
            testsupport::CatalogueRows(data / "transmissions.csv");
        // One run adds exactly one row, and the last row is the one just written.
        ASSERT_EQ(rows.size(), rowsBefore + 1);
        rowsBefore = rows.size();
        const std::vector<std::string>& row = rows.back();
        // Checked before the columns are read by index, as a short row would be read past its end.
        ASSERT_EQ(row.size(), testsupport::CatalogueColumns) << row[0];
        EXPECT_EQ(row[testsupport::ColumnProgram], "kv318dos");
        EXPECT_EQ(row[testsupport::ColumnKind], c.kind);
        EXPECT_EQ(row[testsupport::ColumnPort], "COM2");
        EXPECT_EQ(row[testsupport::ColumnDevice], port.slavePath());
        EXPECT_EQ(row[testsupport::ColumnBytes], c.bytes);
        EXPECT_EQ(row[testsupport::ColumnTestsAnnounced], c.announced);
        EXPECT_EQ(row[testsupport::ColumnTestsReceived], c.received);
        EXPECT_EQ(row[testsupport::ColumnOutcome], c.outcome);
        EXPECT_EQ(row[testsupport::ColumnFiles], c.files);
        // rfind with position 0 can match just at the start, so this asks for the prefix.
        if (c.keptInRecovered)
            EXPECT_EQ(row[testsupport::ColumnUnsavedKeptIn].rfind(data / "recovered/", 0), 0u)
                << row[testsupport::ColumnUnsavedKeptIn];
        else
            EXPECT_EQ(row[testsupport::ColumnUnsavedKeptIn], "");
    }
    // Done once after the loop, when the files of all the runs lie in the data directory.
    testsupport::ExpectHashesMatch(testsupport::CatalogueRows(data / "transmissions.csv"),
                                   data.path());
}

} // namespace
} // namespace nuv::dostest
