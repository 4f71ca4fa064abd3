/*
 * Gathers what is known about a reception into one row and appends it to the catalogue. The start
 * resets a shared record, the end fills in outcome and counts, and WriteReceptionRow closes and
 * appends it, either at once or after the front end has saved. Files saved while the record is
 * open join its row; later ones collect apart until CatalogueDataSaved appends a further row with
 * the same start. Reports about kept or recovered data make rows of their own and leave the shared
 * record alone.
 */
#include "app/reception_catalogue.h"

#include <cstdio>
#include <ctime>

#include "app/main_dialog.h"
#include "files/kept_data.h"
#include "files/output_files.h"
#include "files/reception_journal.h"
#include "platform/fs/catalogue.h"
#include "platform/fs/journal.h"
#include "platform/text/cp1250.h"
#include "platform/text/system_reason.h"
#include "platform/ui/ui.h"
#include "reception/kv146_receiver.h"
#include "reception/kv318_receiver.h"
#include "reception/notify_window.h"
#include "records/records.h"
#include "records/stream_header.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

// running outlasts the end of the reception: it stays true until WriteReceptionRow, so with
// rowAfterSave the files of the save still land in row. ended marks that stretch between the two.
struct Catalogue {
    const char* program = "kv318com";
    bool rowAfterSave = false;
    bool running = false; // a row is being gathered
    bool ended = false;   // its reception has ended
    CatalogueRow row;
    std::vector<std::string> laterFiles; // of a save after the row was written
};
Catalogue catalogue;

bool catalogued(uint16_t type) {
    return type == kTypeKv318 || type == kTypeKv146 || type == kTypeArdo;
}

// The word is read low byte first: the bytes 34 12 (hex) make 0x1234. Below two received bytes it
// counts as 0, so buffer content that did not come from this stream is not looked at.
std::string kindText() {
    switch (commLink.transferType) {
    case kTypeKv318: {
        // The stream's first word, also before the receiver has looked at it.
        uint16_t kind =
            commLink.receivedCount >= 2
                ? static_cast<uint16_t>(commLink.bufferAddress[0] | commLink.bufferAddress[1] << 8)
                : 0;
        if (kind == kKindBinary)
            return "KV318 binary";
        return kind == kKindText ? "KV318 text" : "KV318";
    }
    case kTypeKv146:
        return "KV146";
    default:
        return "Ardo";
    }
}

void countTests(CatalogueRow& row) {
    int announced = -1;
    int left = 0;
    if (commLink.transferType == kTypeKv318) {
        announced = Kv318TestsAnnounced();
        left = Kv318TestsLeft();
    } else if (commLink.transferType == kTypeKv146) {
        announced = Kv146TestsAnnounced();
        left = Kv146TestsLeft();
    }
    row.testsAnnounced = announced;
    // 20 announced with 3 left gives 17 received. A left count at or above the announced one gives
    // 0, never a negative number; -1 says that nothing was announced, as for Ardo.
    row.testsReceived = announced < 0 ? -1 : (announced > left ? announced - left : 0);
}

// The buffer is tested before the end status because a cut stream can also end with kStatusIdle,
// which would read as complete. An Ardo stream that filled the buffer goes on to the switch.
const char* outcomeOfEnd() {
    // A full buffer is how an Ardo exercise test ends; a KV318 or KV146 stream it cuts.
    if (TestsCutOff() > 0 ||
        (commLink.receivedCount >= kTransferBufferSize && commLink.transferType != kTypeArdo))
        return kOutcomeBufferFull;
    switch (LastEndStatus()) {
    case kStatusIdle:
        return kOutcomeComplete;
    case kStatusUserBreak:
        return kOutcomeBreak;
    case kStatusReadError:
        return kOutcomeDeviceGone;
    default:
        return kOutcomeWrongFormat;
    }
}

// The journal's kinds in the catalogue's words.
std::string keptKind(const std::string& kind) {
    if (kind == "ARDO")
        return "Ardo";
    return kind;
}

// Where bytes of the reception that no save holds are: its journal while the
// buffer holds them, the recovered folder once the program let them go.
std::string unsavedPlace() {
    if (ReceptionUnsaved())
        return StateDirectory();
    return LatestKeptPath();
}

void onFileSaved(const std::string& hostPath) {
    if (catalogue.running)
        catalogue.row.files.push_back(hostPath);
    else
        catalogue.laterFiles.push_back(hostPath);
}

// Said, never in the way: the reception and its files stand without the row.
std::string append(const CatalogueRow& row) {
    std::string reason = AppendCatalogueRow(row);
    if (reason.empty())
        return "";
    char text[2 * kPathSize];
    // The box takes CP1250, hence the converted reason. A text too long for the array is cut, not
    // overrun.
    std::snprintf(text, sizeof text,
                  InMessageLanguage(texts::kCatalogueProblem, texts::kCatalogueProblemPolish),
                  HostNameForText(CataloguePath()).c_str(), Utf8ToCp1250(reason).c_str());
    std::string caption = BoxCaption(commLink.mainDialog);
    MessageBox(commLink.mainDialog, text, caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return text;
}

} // namespace

// Only the pointer is stored, so the string must live as long as rows are written; a literal does.
void SetCatalogueFrontEnd(const char* program, bool rowAfterSave) {
    catalogue.program = program;
    catalogue.rowAfterSave = rowAfterSave;
}

void CatalogueReceptionStarted() {
    if (!catalogued(commLink.transferType))
        return;
    SetSavedFileListener(onFileSaved);
    catalogue.row = CatalogueRow{};
    catalogue.laterFiles.clear();
    catalogue.running = true;
    catalogue.ended = false;
    catalogue.row.started = std::time(nullptr);
    catalogue.row.program = catalogue.program;
    catalogue.row.port = commLink.portName;
    std::string inUse = PortInUseText(); // "COM1 = /dev/ttyUSB0 (...)"
    // The example gives "/dev/ttyUSB0 (...)": the 3 skips " = ". Without that separator the whole
    // text becomes the device.
    size_t equals = inUse.find(" = ");
    catalogue.row.device = equals == std::string::npos ? inUse : inUse.substr(equals + 3);
}

void CatalogueReceptionEnded() {
    // A second call before the row is written must not replace the end time and outcome already
    // taken.
    if (!catalogue.running || catalogue.ended)
        return;
    catalogue.ended = true;
    CatalogueRow& row = catalogue.row;
    row.ended = std::time(nullptr);
    row.kind = kindText();
    row.bytes = commLink.receivedCount;
    row.outcome = outcomeOfEnd();
    // A stream of no known format announces nothing that can be believed.
    if (row.outcome != kOutcomeWrongFormat)
        countTests(row);
    if (!catalogue.rowAfterSave)
        WriteReceptionRow(false);
}

void CatalogueDataSaved() {
    if (catalogue.running || catalogue.laterFiles.empty())
        return;
    // A copy, so the reception's own row stays as written and each further save starts from it
    // again, keeping its kind, port and counts.
    CatalogueRow row = catalogue.row; // names the reception by its start
    row.ended = std::time(nullptr);
    row.outcome = kOutcomeSaved;
    row.files = catalogue.laterFiles;
    row.unsavedKeptIn = unsavedPlace();
    // The next save's row then names only its own files.
    catalogue.laterFiles.clear();
    append(row);
}

std::string RunningReceptionKind() {
    return kindText();
}

void CatalogueKeptData() {
    static bool listening = false;
    if (listening)
        return;
    listening = true;
    AddKeptDataListener([](const KeptDataReport& report) {
        CatalogueRow row;
        switch (report.event) {
        case KeptEvent::Kept:
        case KeptEvent::Recovered:
        case KeptEvent::AlreadySaved:
            row.outcome = kOutcomeRecovered;
            row.files.push_back(report.hostPath);
            // Data just let go are in no save, so the kept file is also named as the place of the
            // unsaved data.
            row.unsavedKeptIn = report.event == KeptEvent::Kept ? report.hostPath : "";
            break;
        case KeptEvent::KeepFailed:
        case KeptEvent::RecoveryFailed:
            row.outcome = kOutcomeSaveFailed;
            row.unsavedKeptIn = report.journal;
            break;
        default:
            return; // a journal that waits elsewhere, or a warning about the journal
        }
        // The start comes from the report, since recovered data may belong to an earlier run.
        row.started = static_cast<std::time_t>(report.startTime);
        row.ended = std::time(nullptr);
        row.program = catalogue.program;
        row.kind = keptKind(report.kind);
        row.port = report.port;
        row.bytes = report.bytes;
        append(row);
    });
}

const CatalogueRow& ReceptionRow() {
    return catalogue.row;
}

void CountBreakAsComplete() {
    // Has to come before WriteReceptionRow, which appends the outcome as it stands. Outcomes other
    // than a break are left alone.
    if (catalogue.row.outcome == kOutcomeBreak)
        catalogue.row.outcome = kOutcomeComplete;
}

std::string WriteReceptionRow(bool saveFailed) {
    if (!catalogue.running)
        return "";
    // Closes the row: a second call writes nothing and returns "", and files saved from here on go
    // to laterFiles.
    catalogue.running = false;
    if (saveFailed)
        catalogue.row.outcome = kOutcomeSaveFailed;
    // Asked only now, so that the answer reflects the saves made before the row is written.
    catalogue.row.unsavedKeptIn = unsavedPlace();
    return append(catalogue.row);
}

} // namespace nuv
