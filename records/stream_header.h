// The KV318 stream's header as the receiver found it.
#pragma once

#include <cstdint>

namespace nuv {

inline constexpr uint16_t kKindBinary = 0x00AA;
inline constexpr uint16_t kKindText = 0x00BB;

struct StreamHeader {
    uint16_t kind;
    uint16_t testCount; // text: tests still expected, lowered per event notification
    uint16_t testsLeft; // binary: tests not yet received completely
    uint16_t blockSize; // binary: bytes per test block
};

extern StreamHeader streamHeader;
// Cleared when a KV318, KV146 or Ardo transmission starts; set once the header is processed.
extern bool headerSeen;

} // namespace nuv
