// The data directory's folder "recovered": received streams that no save of the
// program holds (a reception let go unsaved, the journal of a run that died),
// kept whole, from their first byte, under names that say when, which program,
// what and where, apart from the numbered files the other tools read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv {

inline constexpr char kRecoveredFolderName[] = "recovered";

struct KeptStream {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    int64_t startTime = 0; // when the reception started, seconds since 1970 UTC
    std::string program;   // "kv318com", "kv318dos"
    std::string kind;      // "KV318", "KV146", "ARDO"
    std::string port;      // "COM1"
};

// The host path of the folder (it may not exist yet).
std::string RecoveredFolder();

// "2026-12-31_02-43-10_kv318com_KV318_COM1.LOG": the start in local time, then
// program, kind and port.
std::string KeptStreamName(const KeptStream& stream);

// Writes the stream whole into the folder (made when missing) under its name, or
// with "-2", "-3" … before the extension when that is taken; never over anything.
// true with the host path in hostPath, else false with the system's reason.
bool KeepInRecoveredFolder(const KeptStream& stream, std::string& hostPath, std::string& reason);

// The host path of a file of the data directory itself (not of the recovered
// folder, not a temporary) that holds exactly these bytes, or "". A run killed
// after its save was on the disk, before its journal went, left both: the
// journal then needs no copy of its own.
std::string DataFileHolding(const uint8_t* bytes, size_t count);

} // namespace nuv
