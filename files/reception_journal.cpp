#include "files/reception_journal.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "files/output_files.h"
#include "platform/events/reactor.h"
#include "platform/fs/journal.h"
#include "platform/fs/paths.h"
#include "platform/fs/publish.h"
#include "platform/text/cp1250.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

struct JournalKind {
    uint16_t transferType;
    const char* kind;
    bool ardoLog; // recovered as ARDO###W.LOG, else MINI###W.LOG
};

constexpr JournalKind kKinds[] = {
    {kTypeKv318, "kv318", false},
    {kTypeKv146, "kv146", false},
    {kTypeArdo, "ardo", true},
};

uint32_t journaledCount = 0;       // bytes of the buffer already appended
bool bufferHoldsReception = false; // the buffer still holds the journal's reception
events::TimerId flushTimer = -1;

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

void cancelFlushTimer() {
    if (flushTimer >= 0)
        events::CancelTimer(flushTimer);
    flushTimer = -1;
}

// The timer runs only while bytes wait to be handed on: a silent line costs nothing.
void armFlushTimer() {
    int64_t due = JournalMsUntilFlush();
    if (flushTimer >= 0 || due < 0)
        return;
    flushTimer = events::StartTimer(due, [] {
        flushTimer = -1;
        JournalFlush();
    });
}

} // namespace

std::string BeginReceptionJournal(uint16_t transferType, const char* portName) {
    cancelFlushTimer();
    JournalClose();
    journaledCount = 0;
    bufferHoldsReception = false;
    const JournalKind* kind = kindOf(transferType);
    if (kind == nullptr)
        return "";
    JournalHeader header{kind->kind, portName, static_cast<int64_t>(std::time(nullptr))};
    std::string reason;
    // Without a journal the reception still runs; only the safety net is missing.
    bufferHoldsReception = JournalOpen(header, reason);
    return bufferHoldsReception ? "" : reason;
}

void JournalNewBytes() {
    if (!bufferHoldsReception || commLink.receivedCount <= journaledCount)
        return;
    JournalAppend(commLink.bufferAddress + journaledCount, commLink.receivedCount - journaledCount);
    journaledCount = commLink.receivedCount;
    armFlushTimer();
}

void EndReceptionJournal() {
    JournalNewBytes();
    cancelFlushTimer();
    if (JournalIsOpen())
        JournalSync();
}

void ReceptionSavedWhole() {
    if (!bufferHoldsReception || commLink.receivedCount != journaledCount)
        return;
    cancelFlushTimer();
    JournalRemove();
    bufferHoldsReception = false;
}

void ReceptionBufferReplaced() {
    bufferHoldsReception = false;
}

void RecoverReceptionJournals(void (*report)(const RecoveryReport&)) {
    RemoveDeadTemporaries();
    std::vector<std::string> kinds;
    for (const JournalKind& row : kKinds)
        kinds.push_back(row.kind);
    RecoverJournals(kinds, [report](const JournalHeader& header, const std::vector<uint8_t>& bytes,
                                    const std::string& journalPath) {
        RecoveryReport outcome;
        outcome.started = JournalStartText(header);
        outcome.bytes = static_cast<uint32_t>(bytes.size());
        outcome.journal = journalPath;
        char name[kNameAreaSize] = "";
        outcome.saved = bytes.size() <= kTransferBufferSize &&
                        SaveAsNextLog(kindNamed(header.kind)->ardoLog, bytes.data(), outcome.bytes,
                                      name, outcome.reason) != 0;
        if (bytes.size() > kTransferBufferSize)
            outcome.reason = "too large";
        outcome.dosName = name;
        outcome.hostPath = HostPath(name);
        report(outcome);
        return outcome.saved;
    });
}

std::string RecoveryText(const RecoveryReport& report) {
    char text[4 * kPathSize];
    if (report.saved)
        std::snprintf(text, sizeof text, texts::kRecovered, report.started.c_str(), report.bytes,
                      report.dosName.c_str());
    else
        std::snprintf(text, sizeof text, texts::kRecoveryFailed, report.journal.c_str(),
                      Utf8ToCp1250(report.reason).c_str());
    return text;
}

} // namespace nuv
