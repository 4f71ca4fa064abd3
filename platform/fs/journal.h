// The reception journal: every byte of a reception, appended as it arrives, in
// a file of its own in the state directory, so that a reception the program
// could not save (a crash, a kill, a power loss, "End" without "Save data") is
// not lost. The next start finds the journals whose writer is gone (each is
// locked by its writer while it lives) and recovers them.
//
// Appending only copies the bytes; the writing and the flush to the disk happen
// on a writer thread of this layer, so the reception never waits for the disk.
// The caller hands the appended bytes on (JournalFlush) when JournalMsUntilFlush
// says so, from its own timer or wait: nothing runs on a silent line.
//
// One journal is open at a time (one reception runs at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nuv {

// At most this long between a byte's arrival and its flush to the disk.
inline constexpr int64_t kJournalFlushDelayMs = 1000;

struct JournalHeader {
    std::string kind;          // which reception: "kv318", "kv146", "ardo", "kv318dos"
    std::string port;          // "COM1"
    int64_t startTime = 0;     // seconds since 1970-01-01 UTC
    std::string dataDirectory; // host path of the data directory the bytes are for
};

// The start time as the operator reads it: "2026-12-23 18:20:05", local time.
std::string JournalStartText(const JournalHeader& header);

// $NUV_STATE_DIR, else $XDG_STATE_HOME/nuv, else ~/.local/state/nuv (on
// Windows %LOCALAPPDATA%\NUV). Made private (owner only) when it is created or used.
std::string StateDirectory();

// Starts a new journal (a journal still open is closed and left for recovery),
// with room taken on the disk for room bytes after its header, so that a full
// disk does not stop it. false, with the reason in reason, when the state
// directory or the file cannot be had.
bool JournalOpen(const JournalHeader& header, uint32_t room, std::string& reason);
bool JournalIsOpen();

// Whether the open journal's room is reserved; when not, the system's reason
// (the file system cannot reserve room): the journal works on, as far as the disk lets it.
bool JournalRoomReserved(std::string& reason);

// Empty while every byte handed on has reached the disk; else the system's
// reason for the first write or flush that failed ("No space left on device").
// The bytes after it are not protected. Safe to ask at any time, from the program's thread.
std::string JournalWriteFailure();

// The open journal's host path (empty when none is open).
const std::string& JournalPath();

// Keeps bytes for the journal. No system call.
void JournalAppend(const uint8_t* bytes, size_t count);

// Milliseconds until the kept bytes are due to be handed on (0: now), -1 when none are kept.
int64_t JournalMsUntilFlush();

// Hands the kept bytes to the writer thread, which writes them and flushes them
// to the disk. Does not wait.
void JournalFlush();

// Hands the kept bytes on and waits until everything appended is on the disk
// (the end of a reception). false when the journal could not be written.
bool JournalSync();

// Every byte of the journal is in the data directory: the journal goes.
void JournalRemove();

// Closes the journal and leaves it for recovery (a new reception, the end of the program).
void JournalClose();

// The header and the received bytes of a journal file's content; false for a
// file that is no journal. (Read at every start from files a dead run left.)
bool ParseJournalFile(const std::vector<uint8_t>& file, JournalHeader& header,
                      std::vector<uint8_t>& bytes);

// For every journal in the state directory whose writer is gone, whose kind is
// one of kinds and that was written for dataDirectory (or names none), calls
// recover with its header and bytes while holding its lock. When recover
// answers true (the bytes are safely saved) the journal is removed at once;
// else it stays, to be offered again at the next start. Journals of those kinds
// written for another data directory stay; waiting is told of each.
using RecoverJournal =
    std::function<bool(const JournalHeader& header, const std::vector<uint8_t>& bytes,
                       const std::string& journalPath)>;
using JournalWaiting = std::function<void(const JournalHeader& header, size_t byteCount,
                                          const std::string& journalPath)>;
void RecoverJournals(const std::vector<std::string>& kinds, const std::string& dataDirectory,
                     const RecoverJournal& recover, const JournalWaiting& waiting);

} // namespace nuv
