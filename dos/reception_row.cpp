#include "dos/reception_row.h"

#include <cstdio>
#include <ctime>

#include "dos/dos_program.h"
#include "dos/dos_texts.h"
#include "dos/transmission.h"
#include "platform/fs/catalogue.h"
#include "platform/fs/journal.h"

namespace nuv::dos {
namespace {

constexpr char kProgram[] = "kv318dos";

struct Row {
    bool open = false;
    const char* outcome = nullptr; // nullptr: the exit status's
    CatalogueRow row;
};
Row current;

const char* outcomeOfExit(int exitCode) {
    switch (exitCode) {
    case kExitSucceeded:
        return kOutcomeComplete;
    case kExitCut:
        return kOutcomeBufferFull;
    case kExitAbandoned:
        return kOutcomeBreak;
    default:
        return kOutcomeSaveFailed; // the other failures after the first word are saves
    }
}

void append(const CatalogueRow& row) {
    std::string reason = AppendCatalogueRow(row);
    if (reason.empty())
        return;
    std::printf(texts::kCatalogueProblem, CataloguePath().c_str(), reason.c_str());
    std::fflush(stdout);
}

} // namespace

void BeginReceptionRow(const std::string& port, const std::string& device) {
    current = Row{};
    current.open = true;
    current.row.started = std::time(nullptr);
    current.row.program = kProgram;
    current.row.kind = "KV318 text";
    current.row.port = port;
    current.row.device = device;
}

void SetRowTestsAnnounced(int announced) {
    current.row.testsAnnounced = announced;
    current.row.testsReceived = 0;
}

void NoteRowFile(const std::string& hostPath) {
    if (current.open)
        current.row.files.push_back(hostPath);
}

void SetRowKeptIn(const std::string& hostPath) {
    current.row.unsavedKeptIn = hostPath;
}

void SetRowOutcome(const char* outcome) {
    current.outcome = outcome;
}

void SetRowReceived(const uint8_t* bytes, uint32_t count) {
    CatalogueRow& row = current.row;
    row.bytes = count;
    if (row.testsAnnounced < 0 || bytes == nullptr)
        return;
    int whole = 0; // each examination ends with its own end byte
    for (uint32_t i = 0; i < count; ++i)
        whole += bytes[i] == kExaminationEnd;
    row.testsReceived = whole;
}

void FinishReceptionRow(int exitCode, bool journalOpen) {
    if (!current.open)
        return;
    current.open = false;
    CatalogueRow& row = current.row;
    row.ended = std::time(nullptr);
    row.outcome = current.outcome != nullptr ? current.outcome : outcomeOfExit(exitCode);
    if (row.outcome == std::string(kOutcomeWrongFormat)) {
        row.kind = "KV318";
        row.testsAnnounced = row.testsReceived = -1;
    }
    if (row.unsavedKeptIn.empty() && journalOpen && row.bytes > 0)
        row.unsavedKeptIn = JournalPath();
    append(row);
}

void RecoveredRow(int64_t started, const std::string& port, uint32_t bytes,
                  const std::string& savedHostPath, const std::string& journal) {
    CatalogueRow row;
    row.started = static_cast<std::time_t>(started);
    row.port = port;
    row.ended = std::time(nullptr);
    row.program = kProgram;
    row.kind = "KV318 text";
    row.bytes = bytes;
    row.outcome = kOutcomeRecovered;
    if (!savedHostPath.empty())
        row.files.push_back(savedHostPath);
    else
        row.unsavedKeptIn = journal;
    append(row);
}

} // namespace nuv::dos
