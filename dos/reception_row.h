// kv318dos's row in the catalogue of receptions (transmissions.csv in the data
// directory): opened at the stream's first word, written once when the run
// ends, whatever ends it; a recovered journal is a row of its own.
#pragma once

#include <cstdint>
#include <string>

namespace nuv::dos {

// The stream has begun on this port (its device as the driver opened it).
void BeginReceptionRow(const std::string& port, const std::string& device);
// The count the header announced.
void SetRowTestsAnnounced(int announced);
// A file the reception wrote (its host path).
void NoteRowFile(const std::string& hostPath);
// How it ended, where the exit status alone does not tell (a lost line, a refused format).
void SetRowOutcome(const char* outcome);
// Where the data no save holds were kept: the recovered folder's file, or the
// journal that waits for the next start.
void SetRowKeptIn(const std::string& hostPath);
// What was received: the bytes and the examinations among them.
void SetRowReceived(const uint8_t* bytes, uint32_t count);
// Writes the row once, if one is open, with the outcome (else the exit
// status's) and the journal's directory when it still holds bytes no file
// does. A row that cannot be written is said.
void FinishReceptionRow(int exitCode, bool journalOpen);

// A journal recovered at the start: a row with the outcome "recovered".
void RecoveredRow(int64_t started, const std::string& port, uint32_t bytes,
                  const std::string& savedHostPath, const std::string& journal);

} // namespace nuv::dos
