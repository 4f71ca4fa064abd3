/*
 * Guards received bytes from the moment a transmission starts until some file holds them. One
 * Reception record follows the transfer buffer: BeginReceptionJournal resets it, JournalNewBytes
 * appends whatever the buffer gained, and EndReceptionJournal syncs the rest. After that either
 * ReceptionSavedWhole drops the journal or LetGoOfUnsavedReception writes the bytes to the
 * recovered folder. Two one-shot timers flush and check the journal in between.
 * RecoverReceptionJournals works apart from that record, on journals found on the disk.
 */
#include "files/reception_journal.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/events/reactor.h"
#include "platform/fs/journal.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish.h"
#include "platform/fs/recovered_folder.h"
#include "platform/text/cp1250.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

constexpr char kProgram[] = "kv318com";

struct JournalKind {
    uint16_t transferType;
    const char* kind;  // in the journal's header
    const char* label; // in names and reports
};

// A transfer type without a row here gets no journal. The kind strings go into journal headers and
// are matched again at recovery, so renaming one orphans the journals already on the disk.
constexpr JournalKind kKinds[] = {
    {kTypeKv318, "kv318", "KV318"},
    {kTypeKv146, "kv146", "KV146"},
    {kTypeArdo, "ardo", "ARDO"},
};

// The reception whose bytes the buffer holds.
struct Reception {
    const JournalKind* kind = nullptr;
    JournalHeader header;
    bool unsaved = false;        // no save holds every byte of it yet
    uint32_t journaledCount = 0; // bytes of the buffer already appended
    std::vector<uint8_t> raw;    // the stream as received, once the buffer is converted
    bool rawKept = false;
    std::string journalFailure; // why its journal stopped protecting it
};

Reception reception;
// -1 means that the timer is not running.
events::TimerId flushTimer = -1;
events::TimerId checkTimer = -1;
bool roomNotReservedSaid = false; // once a run

const JournalKind* kindOf(uint16_t transferType) {
    for (const JournalKind& row : kKinds) {
        if (row.transferType == transferType)
            return &row;
    }
    return nullptr;
}

const JournalKind* kindNamed(const std::string& name) {
    for (const JournalKind& row : kKinds) {
        if (name == row.kind)
            return &row;
    }
    return nullptr;
}

// A kind that is not in the table is reported under the name its header gives.
KeptDataReport reportOf(KeptEvent event, const JournalHeader& header, uint32_t bytes) {
    KeptDataReport report;
    report.event = event;
    report.bytes = bytes;
    report.startTime = header.startTime;
    report.started = JournalStartText(header);
    const JournalKind* kind = kindNamed(header.kind);
    report.kind = kind != nullptr ? kind->label : header.kind;
    report.port = header.port;
    report.dataDirectory = header.dataDirectory;
    return report;
}

void cancelTimer(events::TimerId& timer) {
    if (timer >= 0)
        events::CancelTimer(timer);
    timer = -1;
}

// Told once, at once: from here on a crash would lose what arrives.
void checkJournal() {
    // A stored failure silences later checks until the next reception clears it.
    if (!reception.journalFailure.empty() || !JournalIsOpen())
        return;
    std::string failure = JournalWriteFailure();
    if (failure.empty())
        return;
    reception.journalFailure = failure;
    KeptDataReport report =
        reportOf(KeptEvent::JournalFailed, reception.header, reception.journaledCount);
    report.journal = JournalPath();
    report.reason = failure;
    ReportKeptData(report);
}

// The timers run only while bytes wait to be handed on or to reach the disk: a
// silent line costs nothing.
void armFlushTimer() {
    int64_t due = JournalMsUntilFlush();
    if (flushTimer >= 0 || due < 0)
        return;
    // flushTimer is cleared first, so that bytes arriving later can arm it again. Failures are
    // looked for one flush delay after the flush, and a check already pending is not doubled.
    flushTimer = events::StartTimer(due, [] {
        flushTimer = -1;
        JournalFlush();
        if (checkTimer < 0)
            checkTimer = events::StartTimer(kJournalFlushDelayMs, [] {
                checkTimer = -1;
                checkJournal();
            });
    });
}

void sayRoomNotReserved() {
    std::string reason;
    if (roomNotReservedSaid || !JournalIsOpen() || JournalRoomReserved(reason))
        return;
    roomNotReservedSaid = true;
    KeptDataReport report = reportOf(KeptEvent::JournalNotReserved, reception.header, 0);
    report.journal = JournalPath();
    report.reason = reason;
    ReportKeptData(report);
}

// journaledCount and journalFailure are left alone: ReceptionJournalFailure still answers for the
// last reception after it was saved or let go.
void forgetReception() {
    reception.unsaved = false;
    reception.raw.clear();
    reception.raw.shrink_to_fit();
    reception.rawKept = false;
}

} // namespace

// Unsaved data must have been let go before this call: the old journal is only closed here, and
// the raw copy is dropped without being written anywhere.
std::string BeginReceptionJournal(uint16_t transferType, const char* portName) {
    cancelTimer(flushTimer);
    cancelTimer(checkTimer);
    JournalClose(); // unsaved data not let go before (none should be): left for the next start
    forgetReception();
    ClearLatestKeptPath();
    reception.journaledCount = 0;
    reception.journalFailure.clear();
    reception.kind = kindOf(transferType);
    if (reception.kind == nullptr)
        return "";
    reception.header = {reception.kind->kind, portName, static_cast<int64_t>(std::time(nullptr)),
                        DataDirectory()};
    // Set before the journal is opened, so a reception whose journal could not be made is still
    // written to the recovered folder when it is let go.
    reception.unsaved = true;
    std::string reason;
    // Without a journal the reception still runs; only the safety net is missing.
    if (!JournalOpen(reception.header, kTransferBufferSize, reason))
        return reason;
    sayRoomNotReserved();
    return "";
}

// Appends only the tail: with 300 bytes journaled and 420 received, 120 bytes go out from offset
// 300. A call without new bytes does nothing.
void JournalNewBytes() {
    if (!reception.unsaved || commLink.receivedCount <= reception.journaledCount)
        return;
    if (JournalIsOpen()) {
        JournalAppend(commLink.bufferAddress + reception.journaledCount,
                      commLink.receivedCount - reception.journaledCount);
        armFlushTimer();
    }
    // Moves on even when no journal is open, because ReceptionSavedWhole compares it with
    // receivedCount. It is updated before the check so that a failure report counts these bytes.
    reception.journaledCount = commLink.receivedCount;
    checkJournal();
}

// The sync takes over the work of both timers, so they are stopped. The reception stays unsaved
// until a save or a letting go.
void EndReceptionJournal() {
    JournalNewBytes();
    cancelTimer(flushTimer);
    cancelTimer(checkTimer);
    if (JournalIsOpen()) {
        JournalSync();
        checkJournal();
    }
}

const std::string& ReceptionJournalFailure() {
    return reception.journalFailure;
}

// Equal counts are the sign that the buffer still holds this reception and that all of it has been
// through JournalNewBytes; otherwise the journal stays.
void ReceptionSavedWhole() {
    if (!reception.unsaved || commLink.receivedCount != reception.journaledCount)
        return;
    cancelTimer(flushTimer);
    cancelTimer(checkTimer);
    JournalRemove();
    forgetReception();
}

// Only the first conversion makes the copy; a second one would overwrite the received stream with
// converted text. The separate flag also covers a stream of no bytes, where raw stays empty.
void BeforeBufferConverted() {
    if (!reception.unsaved || reception.rawKept)
        return;
    reception.raw.assign(commLink.bufferAddress, commLink.bufferAddress + commLink.receivedCount);
    reception.rawKept = true;
}

// The flag is set as soon as a reception begins, so the count is needed to tell that something has
// arrived.
bool ReceptionUnsaved() {
    return reception.unsaved && commLink.receivedCount > 0;
}

bool ReceptionConverted() {
    return reception.rawKept;
}

void LetGoOfUnsavedReception() {
    if (!reception.unsaved)
        return;
    if (commLink.receivedCount == 0) {
        JournalRemove(); // nothing arrived: nothing to keep
        forgetReception();
        return;
    }
    // The last bytes reach the journal first, since it becomes the only copy if the folder cannot
    // be written.
    JournalNewBytes();
    KeptStream stream;
    // After a conversion the buffer holds text, so the raw copy is used. The stream only points at
    // the bytes, which is why forgetReception has to wait until they are written.
    stream.bytes = reception.rawKept ? reception.raw.data() : commLink.bufferAddress;
    stream.count = reception.rawKept ? reception.raw.size() : commLink.receivedCount;
    stream.startTime = reception.header.startTime;
    stream.program = kProgram;
    // kind is not null here: unsaved is set only after the type was found in the table.
    stream.kind = reception.kind->label;
    stream.port = reception.header.port;
    KeptDataReport report =
        reportOf(KeptEvent::Kept, reception.header, static_cast<uint32_t>(stream.count));
    // The path is taken while the journal is still open, before it is removed or closed.
    report.journal = JournalPath();
    if (KeepInRecoveredFolder(stream, report.hostPath, report.reason)) {
        JournalRemove(); // the file holds every byte: before anyone is told
    } else {
        report.event = KeptEvent::KeepFailed;
        JournalClose(); // it stays for the next start
    }
    cancelTimer(flushTimer);
    cancelTimer(checkTimer);
    forgetReception();
    // Told last, with the state already cleared: a call that comes back here during the report
    // finds nothing to let go.
    ReportKeptData(report);
}

void BeforeBufferReplaced() {
    LetGoOfUnsavedReception();
}

void RecoverReceptionJournals() {
    std::vector<std::string> kinds;
    for (const JournalKind& row : kKinds)
        kinds.push_back(row.kind);
    // Each journal goes as soon as its file is on the disk; the operator is told
    // afterwards, so a run that ends while a message is open recovers nothing twice.
    std::vector<KeptDataReport> reports;
    // The first callback answers whether the bytes are in a file, and so whether the journal may
    // go; the second only notes journals that belong to another data directory.
    RecoverJournals(
        kinds, DataDirectory(),
        [&reports](const JournalHeader& header, const std::vector<uint8_t>& bytes,
                   const std::string& journalPath) {
            KeptStream stream;
            stream.bytes = bytes.data();
            stream.count = bytes.size();
            stream.startTime = header.startTime;
            stream.program = kProgram;
            // Relies on being handed only kinds from the list above; an unknown one would give a
            // null row.
            stream.kind = kindNamed(header.kind)->label;
            stream.port = header.port;
            KeptDataReport report =
                reportOf(KeptEvent::Recovered, header, static_cast<uint32_t>(bytes.size()));
            report.journal = journalPath;
            // A run may have ended after its save was written but before the journal was removed.
            // A data file that already holds the same bytes is then reported, and no second copy
            // is made.
            report.hostPath = DataFileHolding(stream.bytes, stream.count);
            if (!report.hostPath.empty()) {
                report.event = KeptEvent::AlreadySaved;
                reports.push_back(report);
                return true;
            }
            bool kept = KeepInRecoveredFolder(stream, report.hostPath, report.reason);
            // Returning false keeps the journal, so the next start can try again.
            if (!kept)
                report.event = KeptEvent::RecoveryFailed;
            reports.push_back(report);
            return kept;
        },
        [&reports](const JournalHeader& header, size_t byteCount, const std::string& journalPath) {
            KeptDataReport report =
                reportOf(KeptEvent::WaitingElsewhere, header, static_cast<uint32_t>(byteCount));
            report.journal = journalPath;
            reports.push_back(report);
        });
    // Only now: a dead run's temporary may have been the only other copy.
    RemoveDeadTemporaries();
    for (const KeptDataReport& report : reports)
        ReportKeptData(report);
}

// Host paths and the system's reasons are UTF-8; the window shows code page 1250.
std::string KeptDataWindowText(const KeptDataReport& source) {
    // Works on a copy, because the four texts are recoded in place and the caller's report has to
    // stay UTF-8.
    KeptDataReport report = source;
    for (std::string* utf8 :
         {&report.hostPath, &report.journal, &report.dataDirectory, &report.reason})
        *utf8 = Utf8ToCp1250(*utf8);
    // snprintf cuts a longer message to fit and still ends it with a NUL.
    char text[6 * kPathSize];
    const char* started = report.started.c_str();
    switch (report.event) {
    case KeptEvent::Kept:
        std::snprintf(text, sizeof text, texts::kKeptUnsaved, started, report.bytes,
                      report.hostPath.c_str());
        break;
    case KeptEvent::KeepFailed:
        std::snprintf(text, sizeof text, texts::kKeepFailed, started, report.bytes,
                      report.reason.c_str(), report.journal.c_str());
        break;
    case KeptEvent::Recovered:
        std::snprintf(text, sizeof text, texts::kRecovered, started, report.bytes,
                      report.hostPath.c_str());
        break;
    // The arguments follow the order of each format text: here the journal comes before the
    // reason, while KeepFailed has the reason first. A changed text needs its call changed with
    // it.
    case KeptEvent::RecoveryFailed:
        std::snprintf(text, sizeof text, texts::kRecoveryFailed, report.journal.c_str(),
                      report.reason.c_str());
        break;
    case KeptEvent::AlreadySaved:
        std::snprintf(text, sizeof text, texts::kAlreadySaved, started, report.bytes,
                      report.hostPath.c_str());
        break;
    case KeptEvent::WaitingElsewhere:
        std::snprintf(text, sizeof text, texts::kJournalElsewhere, started, report.bytes,
                      report.dataDirectory.c_str(), report.journal.c_str());
        break;
    case KeptEvent::JournalNotReserved:
        std::snprintf(text, sizeof text, texts::kJournalNotReserved, report.reason.c_str());
        break;
    case KeptEvent::JournalFailed:
        std::snprintf(text, sizeof text, texts::kJournalFailed, report.reason.c_str(),
                      report.bytes);
        break;
    }
    return text;
}

} // namespace nuv
