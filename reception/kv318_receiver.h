// The receiver of KV318 examinations (binary with curves, or text only).
#pragma once

#include <cstdint>

namespace nuv {

int16_t ReceiveKv318();

// Tests the header announced that have not arrived completely yet.
uint16_t Kv318TestsLeft();

// The tests the header announced; -1 before the header.
int Kv318TestsAnnounced();

} // namespace nuv
