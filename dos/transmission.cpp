#include "dos/transmission.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

#include "dos/byte_stream.h"
#include "dos/dos_program.h"
#include "dos/dos_texts.h"
#include "dos/log_to_text.h"
#include "dos/reception_row.h"
#include "platform/comm/comm.h"
#include "platform/console/console.h"
#include "platform/fs/catalogue.h"
#include "platform/fs/journal.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish.h"
#include "platform/fs/recovered_folder.h"

namespace nuv::dos {

namespace {

constexpr int16_t kDefaultPortIndex = 1; // COM2
constexpr uint32_t kUartClock = 115200;
constexpr uint16_t kInputQueueSize = 16384;
constexpr uint16_t kOutputQueueSize = 256;
constexpr int kWaitWithoutLimit = -1;
constexpr char kNamePattern[] = "C:\\NUV\\mini%03id%s";
constexpr char kLogExtension[] = ".log";
constexpr char kTextExtension[] = ".txt";
constexpr char kJournalKind[] = "kv318dos";
constexpr char kProgram[] = "kv318dos";
constexpr char kStreamKind[] = "KV318";
constexpr uint32_t kStreamHeadSize = 4; // the header word and the count word

DosLink dosLink;

int PortNumber(int16_t portIndex) {
    return portIndex + 1;
}

std::string PortName(int16_t portIndex) {
    return "COM" + std::to_string(PortNumber(portIndex));
}

// "COM2:9600,n,8,1" from the divisor and the line control byte of the UART.
std::string LineDefinition(int16_t portIndex, uint16_t divisor, uint8_t lineControl) {
    static constexpr char kParity[] = {'n', 'o', 'n', 'e', 'n', 'm', 'n', 's'};
    unsigned baud = divisor == 0 ? 0 : kUartClock / divisor;
    int dataBits = 5 + (lineControl & 0x03);
    char parity = kParity[(lineControl >> 3) & 0x07];
    int stopBits = (lineControl & 0x04) != 0 ? 2 : 1;
    char text[64];
    std::snprintf(text, sizeof text, "%s:%u,%c,%d,%d", PortName(portIndex).c_str(), baud, parity,
                  dataBits, stopBits);
    return text;
}

// The driver's reason as plain ASCII, without a closing full stop (the closing
// message puts its own "!" after it).
std::string AsciiReason(std::string reason, const char* fallback) {
    if (reason.empty()) {
        reason = fallback;
    }
    for (char& c : reason) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte < 0x20 && byte != '\t')) {
            c = '?';
        }
    }
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

std::string PortText(const char* pattern, int16_t portIndex) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, PortNumber(portIndex));
    return text;
}

void ReleasePortAndBuffer() {
    if (dosLink.commId >= 0) {
        EscapeCommFunction(dosLink.commId, CLRDTR);
        CloseComm(dosLink.commId);
        dosLink.commId = -1;
    }
    delete[] dosLink.buffer;
    dosLink.buffer = nullptr;
}

void ReleaseLink() {
    ConsoleEndBreakWatch();
    JournalClose(); // still open: no file holds the bytes, the next start recovers them
    ReleasePortAndBuffer();
}

[[noreturn]] void EndTransmission(const char* first, const char* second, int exitCode) {
    SetRowReceived(dosLink.buffer, dosLink.received);
    FinishReceptionRow(exitCode, JournalIsOpen());
    ReleaseLink();
    EndWithMessage(first, second, exitCode);
}

// Said once, as soon as it is known: the run goes on without its safety copy.
void SayIfJournalFailed() {
    if (dosLink.journalFailed) {
        return;
    }
    std::string failure = JournalWriteFailure();
    if (failure.empty()) {
        return;
    }
    dosLink.journalFailed = true;
    std::printf(texts::kJournalFailed, AsciiReason(failure, "?").c_str(),
                static_cast<unsigned>(dosLink.received + kStreamHeadSize));
    std::fflush(stdout);
}

// Waits for the next byte without spinning. UserBreak for ESC or Ctrl-C,
// Stopped for SIGHUP or SIGTERM, DeviceLost when the port fails.
ReadEnd NextByte(int16_t commId, uint8_t& byte) {
    for (;;) {
        int16_t got = ReadComm(commId, &byte, 1);
        if (got == 1) {
            return ReadEnd::Complete;
        }
        if (got < 0) {
            return ReadEnd::DeviceLost;
        }
        // The wait ends when the journal's bytes are due at the disk, never on a
        // silent line with nothing kept.
        int64_t due = JournalMsUntilFlush();
        int timeout = due < 0 ? kWaitWithoutLimit : static_cast<int>(due);
        CommWaitResult woke = CommWaitInput(commId, timeout, ConsoleBreakWaitable());
        if (woke == CommWaitResult::NotOpen) {
            return ReadEnd::DeviceLost;
        }
        if (woke == CommWaitResult::TimedOut) {
            JournalFlush();
            SayIfJournalFailed();
        }
        if (woke == CommWaitResult::Extra) {
            bool userBreak = ConsoleBreakRequested();
            if (ConsoleHangUpRequested()) {
                return ReadEnd::Stopped;
            }
            if (userBreak) {
                return ReadEnd::UserBreak;
            }
        }
    }
}

// The frame both read operations share: DTR is on only while bytes are taken.
ReadResult Receive(int16_t commId, uint8_t* destination, uint32_t count, int endByte) {
    ReadResult result;
    EscapeCommFunction(commId, SETDTR);
    while (result.stored < count) {
        uint8_t byte = 0;
        result.end = NextByte(commId, byte);
        if (result.end != ReadEnd::Complete) {
            break;
        }
        destination[result.stored++] = byte;
        JournalAppend(&byte, 1); // nothing while no journal is open (header and count)
        if (byte == endByte) {
            break;
        }
    }
    EscapeCommFunction(commId, CLRDTR);
    return result;
}

uint16_t Word(const uint8_t bytes[2]) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Reads a header or count word; a break or a lost line ends the run, nothing written.
uint16_t ReceiveWord() {
    uint8_t bytes[2] = {0, 0};
    ReadResult result = ReceiveBlock(dosLink.commId, bytes, 2);
    if (result.end == ReadEnd::UserBreak) {
        EndTransmission(texts::kUserBreak, "", kExitAbandoned);
    }
    if (result.end == ReadEnd::DeviceLost) {
        SetRowOutcome(kOutcomeDeviceGone);
        EndTransmission(PortText(texts::kLineLost, dosLink.portIndex).c_str(), "", kExitFailed);
    }
    if (result.end == ReadEnd::Stopped) {
        SetRowOutcome(kOutcomeBreak);
        EndTransmission(texts::kStopped, "", kExitFailed);
    }
    return Word(bytes);
}

void AskToStart(int16_t portIndex) {
    // The key reader shows the prompt once echo is off.
    std::printf(texts::kPrompt, PortNumber(portIndex));
    int key = ConsoleReadKey();
    if (key < 0 || std::toupper(key) != 'T') {
        EndWithMessage(texts::kUserBreak, "", kExitAbandoned);
    }
}

void CheckHeader(uint16_t header) {
    if (header != kHeaderText) {
        SetRowOutcome(kOutcomeWrongFormat);
    }
    if (header == kHeaderBinary) {
        EndTransmission(texts::kBinaryRefused, "", kExitFailed);
    }
    if (header != kHeaderText) {
        EndTransmission(texts::kUnknownFormat, "", kExitFailed);
    }
}

// One star per examination; once the buffer is full the rest are read with
// capacity 0 and still counted. Examinations that did not arrive whole are
// counted in dosLink.cutOff.
ReadEnd ReceiveExaminations(uint16_t count) {
    dosLink.received = 0;
    dosLink.cutOff = 0;
    for (uint16_t i = 0; i < count; ++i) {
        ReadResult result = ReceiveUntil(dosLink.commId, dosLink.buffer + dosLink.received,
                                         kReceiveBufferSize - dosLink.received, kExaminationEnd);
        dosLink.received += result.stored;
        if (result.end != ReadEnd::Complete) {
            return result.end;
        }
        if (result.stored == 0 || dosLink.buffer[dosLink.received - 1] != kExaminationEnd) {
            ++dosLink.cutOff;
        }
        std::fputs(texts::kExaminationMark, stdout);
        std::fflush(stdout);
        SayIfJournalFailed();
    }
    return ReadEnd::Complete;
}

// From the count on, what arrives is kept in a journal too (the stream from its
// first byte: the header and count words, then the log's bytes), with room for
// the whole buffer, until the log holds them. Without one the run goes on.
void OpenJournal(const uint8_t head[kStreamHeadSize]) {
    dosLink.journalStart = static_cast<int64_t>(std::time(nullptr));
    JournalHeader header{kJournalKind, PortName(dosLink.portIndex), dosLink.journalStart,
                         DataDirectory()};
    std::string reason;
    if (!JournalOpen(header, kStreamHeadSize + kReceiveBufferSize, reason)) {
        std::printf(texts::kNoJournal, AsciiReason(reason, "?").c_str());
        std::fflush(stdout);
        return;
    }
    if (!JournalRoomReserved(reason)) {
        std::printf(texts::kJournalNotReserved, AsciiReason(reason, "?").c_str());
        std::fflush(stdout);
    }
    JournalAppend(head, kStreamHeadSize);
}

// An abandoned run lets its data go: the stream as received goes to the
// recovered folder and its journal with it; if it cannot, the journal stays for
// the next start. A line says which.
void KeepAbandoned() {
    if (dosLink.received == 0) {
        JournalRemove();
        return;
    }
    std::vector<uint8_t> stream(dosLink.head, dosLink.head + kStreamHeadSize);
    stream.insert(stream.end(), dosLink.buffer, dosLink.buffer + dosLink.received);
    KeptStream kept{stream.data(), stream.size(), dosLink.journalStart,
                    kProgram,      kStreamKind,   PortName(dosLink.portIndex)};
    std::string path;
    std::string reason;
    JournalHeader header{kJournalKind, "", dosLink.journalStart, ""};
    if (KeepInRecoveredFolder(kept, path, reason)) {
        SetRowKeptIn(path);
        JournalRemove();
        std::printf(texts::kKept, JournalStartText(header).c_str(),
                    static_cast<unsigned>(stream.size()), path.c_str());
    } else if (JournalIsOpen() && JournalSync()) {
        SetRowKeptIn(JournalPath());
        std::printf(texts::kKeepFailed, static_cast<unsigned>(stream.size()),
                    AsciiReason(reason, "?").c_str(), JournalPath().c_str());
        JournalClose();
    } else {
        // Neither the folder nor the journal holds them: said plainly.
        SayIfJournalFailed();
        std::printf(texts::kKeepLost, static_cast<unsigned>(stream.size()),
                    AsciiReason(reason, "?").c_str());
        JournalClose();
    }
    std::fflush(stdout);
}

std::string NextTextName() {
    return NextFreeName(kTextExtension);
}

// The log and its text under their first free names; the log's path.
std::string SaveReceived() {
    SetRowReceived(dosLink.buffer, dosLink.received);
    std::string logPath = NextFreeName(kLogExtension);
    std::string textPath = NextFreeName(kTextExtension);
    WriteLog(dosLink.buffer, dosLink.received, logPath);
    NoteRowFile(HostPath(logPath));
    // The log holds the bytes now; a conversion that fails ends the run itself.
    ReleasePortAndBuffer();
    ConvertLogToText(logPath.c_str(), textPath, NextTextName);
    NoteRowFile(HostPath(textPath));
    return logPath;
}

// Nothing is received that could not be saved: a data directory that cannot
// take files ends the run before the question.
void CheckDataDirectory() {
    std::string reason = DataDirectoryProblem();
    if (reason.empty()) {
        return;
    }
    std::string where = DataDirectoryInMessages();
    char text[600];
    std::snprintf(text, sizeof text, texts::kNoDataDirectory, where.c_str(), reason.c_str());
    EndWithMessage(text, "", kExitFailed);
}

// The line broke off, or the program was stopped (its terminal closed): what
// arrived is kept in a log and its text, and the closing message says so and
// where it lies.
[[noreturn]] void EndAfterLostLine(const std::string& nothingKept, const std::string& partKept,
                                   const char* outcome) {
    SetRowOutcome(outcome);
    if (dosLink.received == 0) {
        EndTransmission(nothingKept.c_str(), "", kExitFailed);
    }
    std::string logPath = SaveReceived();
    EndTransmission(partKept.c_str(), logPath.c_str(), kExitFailed);
}

} // namespace

bool InitPort(int16_t portIndex, uint16_t divisor, uint8_t lineControl, std::string& reason) {
    std::string name = PortName(portIndex);
    int16_t id = OpenComm(name.c_str(), kInputQueueSize, kOutputQueueSize);
    if (id < 0) {
        reason = AsciiReason(CommLastOpenError(name.c_str()), "port nie istnieje lub jest zajety");
        return false;
    }
    DCB dcb;
    std::string definition = LineDefinition(portIndex, divisor, lineControl);
    if (GetCommState(id, &dcb) < 0 || BuildCommDCB(definition.c_str(), &dcb) < 0 ||
        SetCommState(&dcb) < 0) {
        reason = AsciiReason(CommLastOpenError(name.c_str()), "ustawienia linii odrzucone");
        CloseComm(id);
        return false;
    }
    dosLink.commId = id;
    return true;
}

ReadResult ReceiveBlock(int16_t commId, uint8_t* destination, uint32_t count) {
    return Receive(commId, destination, count, -1);
}

ReadResult ReceiveUntil(int16_t commId, uint8_t* destination, uint32_t capacity, uint8_t endByte) {
    if (capacity == 0) {
        return {};
    }
    return Receive(commId, destination, capacity, endByte);
}

std::string NextFreeName(const char* extension) {
    char name[64];
    for (int n = 0;; ++n) {
        std::snprintf(name, sizeof name, kNamePattern, n, extension);
        if (!NameInUse(name)) {
            return name;
        }
    }
}

bool PublishLog(const uint8_t* buffer, uint32_t count, std::string& path, bool announceMoves) {
    HFILE log = CreateTemporaryFor(path.c_str());
    if (log == HFILE_ERROR) {
        return false;
    }
    if (count > 0 &&
        _hwrite(log, buffer, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) {
        DiscardTemporary(log);
        return false;
    }
    for (;;) {
        PublishResult result = PublishTemporary(log, path.c_str());
        if (result != PublishResult::NameTaken) {
            return result == PublishResult::Published;
        }
        path = NextFreeName(kLogExtension); // another run took the name meanwhile
        if (announceMoves) {
            std::printf(texts::kLogMovedTo, path.c_str());
            std::fputs(HostPathLine(path).c_str(), stdout);
            std::fflush(stdout);
        }
    }
}

void WriteLog(const uint8_t* buffer, uint32_t count, std::string& path) {
    // On the disk before the log of the same bytes starts.
    if (JournalIsOpen()) {
        JournalSync();
        SayIfJournalFailed();
    }
    std::printf(texts::kWritingLog, path.c_str());
    std::fputs(HostPathLine(path).c_str(), stdout);
    std::fflush(stdout);
    if (!PublishLog(buffer, count, path, true)) {
        SetRowOutcome(kOutcomeSaveFailed);
        KeepAbandoned(); // to the recovered folder, else its journal waits for the next start
        EndTransmission(texts::kLogWriteFailed, FailureDetail(path.c_str()).c_str(), kExitFailed);
    }
    JournalRemove(); // every received byte is in the log now
}

void RecoverDosJournals() {
    // Each journal goes as soon as its file is on the disk; the lines come after.
    std::vector<std::string> lines;
    char line[1200];
    RecoverJournals(
        {kJournalKind}, DataDirectory(),
        [&](const JournalHeader& header, const std::vector<uint8_t>& bytes,
            const std::string& journal) {
            KeptStream kept{bytes.data(), bytes.size(), header.startTime,
                            kProgram,     kStreamKind,  header.port};
            // Killed after its log was on the disk: the log holds the examinations.
            std::string saved = bytes.size() > kStreamHeadSize
                                    ? DataFileHolding(bytes.data() + kStreamHeadSize,
                                                      bytes.size() - kStreamHeadSize)
                                    : "";
            if (!saved.empty()) {
                RecoveredRow(header.startTime, header.port, static_cast<uint32_t>(bytes.size()),
                             saved, "");
                std::snprintf(line, sizeof line, texts::kAlreadySaved,
                              JournalStartText(header).c_str(), static_cast<unsigned>(bytes.size()),
                              saved.c_str());
                lines.emplace_back(line);
                return true;
            }
            std::string path;
            std::string reason;
            bool stored = KeepInRecoveredFolder(kept, path, reason);
            RecoveredRow(header.startTime, header.port, static_cast<uint32_t>(bytes.size()),
                         stored ? path : "", journal);
            if (stored) {
                std::snprintf(line, sizeof line, texts::kRecovered,
                              JournalStartText(header).c_str(), static_cast<unsigned>(bytes.size()),
                              path.c_str());
            } else {
                std::snprintf(line, sizeof line, texts::kRecoveryFailed, journal.c_str(),
                              AsciiReason(reason, "?").c_str());
            }
            lines.emplace_back(line);
            return stored;
        },
        [&](const JournalHeader& header, size_t byteCount, const std::string& journal) {
            std::snprintf(line, sizeof line, texts::kJournalElsewhere, journal.c_str(),
                          JournalStartText(header).c_str(), static_cast<unsigned>(byteCount),
                          header.dataDirectory.c_str());
            lines.emplace_back(line);
        });
    // Only now: a dead run's temporary may have been the only other copy.
    RemoveDeadTemporaries();
    for (const std::string& text : lines) {
        std::fputs(text.c_str(), stdout);
    }
    std::fflush(stdout);
}

void RunTransmission(int16_t portIndex) {
    if (portIndex == kNoPortGiven) {
        portIndex = kDefaultPortIndex;
    }
    dosLink.portIndex = portIndex;
    CheckDataDirectory();
    AskToStart(portIndex);
    // From here ESC and Ctrl-C abandon the run, also while the port opens.
    ConsoleBeginBreakWatch();
    std::printf("\n\n\n");
    std::printf(texts::kWaiting, PortNumber(portIndex));
    std::fflush(stdout);

    dosLink.buffer = new (std::nothrow) uint8_t[kReceiveBufferSize];
    if (dosLink.buffer == nullptr) {
        EndTransmission(texts::kNoMemory, "", kExitFailed);
    }
    std::string reason;
    if (!InitPort(portIndex, kDivisor9600, kLine8N1, reason)) {
        EndTransmission(PortText(texts::kNoPortAccess, portIndex).c_str(), reason.c_str(),
                        kExitFailed);
    }

    uint16_t header = ReceiveWord();
    BeginReceptionRow(PortName(portIndex), CommOpenDevicePath(dosLink.commId));
    CheckHeader(header);
    std::fputs(texts::kTextTransmission, stdout);
    std::fflush(stdout);
    uint16_t count = ReceiveWord();
    SetRowTestsAnnounced(count);
    uint8_t head[kStreamHeadSize] = {static_cast<uint8_t>(header),
                                     static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(count),
                                     static_cast<uint8_t>(count >> 8)};
    std::copy(head, head + kStreamHeadSize, dosLink.head);
    OpenJournal(head);
    ReadEnd end = ReceiveExaminations(count);
    if (end == ReadEnd::UserBreak) {
        KeepAbandoned();
        EndTransmission(texts::kUserBreak, "", kExitAbandoned);
    }
    if (end == ReadEnd::DeviceLost) {
        EndAfterLostLine(PortText(texts::kLineLost, dosLink.portIndex),
                         PortText(texts::kLineLostPartSaved, dosLink.portIndex),
                         kOutcomeDeviceGone);
    }
    if (end == ReadEnd::Stopped) {
        EndAfterLostLine(texts::kStopped, texts::kStoppedPartSaved, kOutcomeBreak);
    }
    // The watch stays on while the files are written: a signal then waits, and
    // no file is left half written.

    SaveReceived();
    if (dosLink.cutOff > 0) {
        std::printf(texts::kTransmissionCut, dosLink.cutOff);
        EndTransmission(texts::kConversionDone, "", kExitCut);
    }
    EndTransmission(texts::kTransmissionDone, "", kExitSucceeded);
}

} // namespace nuv::dos
