// The kinds of transmission and the states a transmission stands in, with the
// status texts the main dialog shows.
#pragma once

#include <cstdint>

namespace nuv {

// A transfer type doubles as the command id that starts it in the main dialog.
inline constexpr uint16_t kTypeKv318 = 128;
inline constexpr uint16_t kTypeKv146 = 703;
inline constexpr uint16_t kTypeArdo = 144;
inline constexpr uint16_t kTypeCalibration = 143;
inline constexpr uint16_t kTypeDtr = 702;

struct TransferTypeRow {
    const char* listText;
    uint16_t type;
};

// The main dialog's type list, in row order.
inline constexpr int kTransferTypeRows = 4;
extern const TransferTypeRow kTransferTypes[kTransferTypeRows];

// Status codes. Above kStatusIdle a transmission runs; below it, it ended badly.
inline constexpr int16_t kStatusConnectError = 0;
inline constexpr int16_t kStatusUserBreak = 1;
inline constexpr int16_t kStatusWrongChecksum = 2;
inline constexpr int16_t kStatusReadError = 3;
inline constexpr int16_t kStatusWrongFormat = 4;
inline constexpr int16_t kStatusIdle = 5; // also "complete"
inline constexpr int16_t kStatusMaking = 6;
inline constexpr int16_t kStatusWaiting = 7;
inline constexpr int16_t kStatusBinaryFormat = 8;
inline constexpr int16_t kStatusTextFormat = 9;
inline constexpr int16_t kStatusScratch = 10;
inline constexpr int16_t kStatusActive = 11;

inline constexpr bool IsRunning(int16_t status) {
    return status > kStatusIdle;
}

// The text of status code 0..11 (entry 10 is the scratch line); "" for others.
const char* StatusText(int16_t code);

// The writable status line scratch area: 104 characters and the terminator,
// 104 underscores until a receiver composes a progress line into it.
inline constexpr int kStatusScratchSize = 105;
char* StatusScratch();
void ResetStatusScratch();

} // namespace nuv
