// The journal of kv318com's running reception: opened when a KV318, KV146 or
// Ardo transmission starts, with room for the whole buffer taken on the disk,
// fed from the transfer buffer after every receiver call, flushed to the disk
// within a second of a byte by the reactor's timer, synced before any save of
// its bytes starts, and removed once a save holds every byte (the transfer log,
// the binary file or the Ardo log). Data that no save holds and that the program
// lets go are kept in the data directory's recovered folder; what a run could
// not keep is recovered there at the next start. kept_data.h tells of each.
#pragma once

#include <cstdint>
#include <string>

#include "files/kept_data.h"

namespace nuv {

// A new journal for a transmission of transferType on portName (unsaved data
// still in the buffer are let go first). Answers why the journal could not be
// made ("" when it was, or the type keeps none): the reception runs all the
// same, without its safety copy.
std::string BeginReceptionJournal(uint16_t transferType, const char* portName);

// Appends the bytes received since the last call; arms the flush timer. A write
// of the journal that failed is told at once (KeptEvent::JournalFailed).
void JournalNewBytes();

// The transmission has ended: what arrived goes to the disk now.
void EndReceptionJournal();

// Why the running or last reception's journal stopped protecting it; "" while it holds.
const std::string& ReceptionJournalFailure();

// A save holds every byte of the buffer: the journal of the reception in the
// buffer goes (nothing when the buffer holds something else).
void ReceptionSavedWhole();

// The buffer is about to be converted in place (a text file): the stream as
// received is kept aside while no save holds it.
void BeforeBufferConverted();

// Whether the buffer holds received data that no save holds whole, and whether
// it has been converted for a text file since (the stream as received is kept aside).
bool ReceptionUnsaved();
bool ReceptionConverted();

// The program lets the buffer's data go (a new reception, a log loaded over
// them, "End"): unsaved data are written to the recovered folder and their
// journal goes; when they cannot be written there, the journal stays for the
// next start. Either way a KeptDataReport tells of it. Nothing when all is saved.
void LetGoOfUnsavedReception();

// The buffer is about to take something else (a log is loaded into it): its
// unsaved data are let go first.
void BeforeBufferReplaced();

// Writes every journal of kv318com that a run no longer alive left for this
// data directory into the recovered folder, then removes the temporaries that
// dead runs left. Each journal goes before the report of it. Reports each,
// and each journal of another data directory that waits.
void RecoverReceptionJournals();

// The window's wording of a report (code page 1250).
std::string KeptDataWindowText(const KeptDataReport& report);

} // namespace nuv
