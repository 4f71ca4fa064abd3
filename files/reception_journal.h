// The journal of kv318com's running reception: opened when a KV318, KV146 or
// Ardo transmission starts, fed from the transfer buffer after every receiver
// call, flushed to the disk within a second of a byte by the reactor's timer,
// and removed once a save holds every byte (the transfer log, the binary file
// or the Ardo log). What a run could not save is recovered at the next start.
#pragma once

#include <cstdint>
#include <string>

namespace nuv {

// A new journal for a transmission of transferType on portName. A journal of an
// earlier transmission that no save holds whole stays for recovery. Answers why
// the journal could not be made ("" when it was, or the type keeps none): the
// reception runs all the same, without its safety copy.
std::string BeginReceptionJournal(uint16_t transferType, const char* portName);

// Appends the bytes received since the last call; arms the flush timer.
void JournalNewBytes();

// The transmission has ended: what arrived goes to the disk now.
void EndReceptionJournal();

// A save holds every byte of the buffer: the journal of the reception in the
// buffer goes (nothing when the buffer holds something else).
void ReceptionSavedWhole();

// The buffer no longer holds the journal's reception (a log was loaded into it).
void ReceptionBufferReplaced();

struct RecoveryReport {
    bool saved = false;
    std::string started;  // "2026-12-23 18:20:05", the journal's start time, local
    uint32_t bytes = 0;   // bytes recovered
    std::string dosName;  // C:\NUV\MINI003W.LOG
    std::string hostPath; // its host path
    std::string journal;  // host path of the journal (it stays when not saved)
    std::string reason;   // why it could not be saved
};

// Saves every journal of kv318com that a run no longer alive left, as the next
// free log of its kind, and tells report about each. Also removes the
// temporaries that dead runs left in the data directory.
void RecoverReceptionJournals(void (*report)(const RecoveryReport&));

// The window's and the headless program's wording of a report.
std::string RecoveryText(const RecoveryReport& report);

} // namespace nuv
