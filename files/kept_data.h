// What became of received data that no save holds: kept in the data directory's
// recovered folder when the program lets them go, recovered there from the
// journal of a run that died, or left in a journal. The front ends tell the
// operator; the catalogue of receptions records it. Every listener hears every event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nuv {

enum class KeptEvent {
    Kept,               // this run let unsaved data go: they are in hostPath
    KeepFailed,         // ... and could not be written there: they stay in journal (reason)
    Recovered,          // a dead run's journal is in hostPath (the journal is gone)
    RecoveryFailed,     // a dead run's journal could not be written out: it stays (reason)
    AlreadySaved,       // a dead run's journal whose bytes its save holds whole (hostPath)
    WaitingElsewhere,   // a dead run's journal of another data directory (dataDirectory) waits
    JournalNotReserved, // the reception's journal has no room reserved on the disk (reason)
    JournalFailed,      // the journal could not be written: what arrives now is unprotected
};

struct KeptDataReport {
    KeptEvent event = KeptEvent::Kept;
    std::string hostPath;      // the file in the recovered folder (Kept, Recovered), the save
    std::string journal;       // host path of the journal concerned
    uint32_t bytes = 0;        // bytes of the stream (for JournalFailed: bytes safe before it)
    int64_t startTime = 0;     // when the reception started, seconds since 1970 UTC
    std::string started;       // the same in local time, "2026-12-23 18:20:05"
    std::string kind;          // "KV318", "KV146", "ARDO"
    std::string port;          // "COM1"
    std::string dataDirectory; // the data directory the journal was written for
    std::string reason;        // the system's reason, where there is one
};

using KeptDataListener = std::function<void(const KeptDataReport&)>;

// Adds a listener; the id removes it again.
int AddKeptDataListener(KeptDataListener listener);
void RemoveKeptDataListener(int id);

// Tells every listener (the journal and its recovery call this).
void ReportKeptData(const KeptDataReport& report);

// Where the data of the latest reception went when they were let go unsaved
// (the Kept path), "" while they are saved or still in the buffer.
const std::string& LatestKeptPath();
// A new reception starts (reception_journal.cpp).
void ClearLatestKeptPath();

} // namespace nuv
