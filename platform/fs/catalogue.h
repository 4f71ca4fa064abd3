// The catalogue of receptions: transmissions.csv in the data directory, one row
// per reception of every front end (the window, `kv318com receive`, the
// station, kv318dos) and one per later save of its data. RFC 4180 with commas,
// UTF-8, a header row. Rows are appended whole under a lock on the file, so
// stations sharing one data directory never interleave or lose one.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace nuv {

inline constexpr const char kCatalogueName[] = "transmissions.csv";

// The outcomes a row names.
inline constexpr const char kOutcomeComplete[] = "complete";
inline constexpr const char kOutcomeBreak[] = "break";
inline constexpr const char kOutcomeBufferFull[] = "buffer full";
inline constexpr const char kOutcomeDeviceGone[] = "device gone";
inline constexpr const char kOutcomeWrongFormat[] = "wrong format";
inline constexpr const char kOutcomeSaveFailed[] = "save failed";
inline constexpr const char kOutcomeRecovered[] = "recovered";
inline constexpr const char kOutcomeSaved[] = "saved"; // a later save in the window

struct CatalogueRow {
    std::time_t started = 0;
    std::time_t ended = 0;
    std::string program; // "kv318com", "kv318com receive", "kv318com station", "kv318dos"
    std::string kind;    // "KV318 text", "KV318 binary", "KV146", "Ardo"
    std::string port;    // "COM1"
    std::string device;  // what COMn stood for: a path, an adapter's own words (UTF-8)
    uint32_t bytes = 0;
    int testsAnnounced = -1; // -1: the kind announces none
    int testsReceived = -1;
    std::string outcome;            // one of the kOutcome texts
    std::vector<std::string> files; // host paths of the files written, UTF-8
    std::string unsavedKeptIn;      // where bytes no file holds were kept (UTF-8)
};

// "2026-12-31T05:32:07+01:00": the local time with its offset from UTC; empty
// for 0 (not known).
std::string LocalTimeStamp(std::time_t when);

// One cell: numbers as they are, text quoted where RFC 4180 wants it, and a text
// that a spreadsheet would run as a formula (it begins with = + - @, a tab or a
// CR) behind a leading '.
std::string CsvText(std::string_view text);

// The header line and one row's line, each ending in CRLF. The files' hashes are
// read from the disk now.
std::string CatalogueHeaderLine();
std::string CatalogueLine(const CatalogueRow& row);

// Appends the row to the catalogue of the data directory. "" when it is on the
// disk, else the system's reason (the reception goes on all the same).
std::string AppendCatalogueRow(const CatalogueRow& row);

// The catalogue's host path.
std::string CataloguePath();

} // namespace nuv
