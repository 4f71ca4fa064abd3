// The receiver of KV146 examinations: a nine-byte header with the number of
// tests as two digits, then printer text in which a dash closes each test.
#pragma once

#include <cstdint>

namespace nuv {

int16_t ReceiveKv146();

// Called when a KV146 transmission starts: the next call reads the header.
void ResetKv146Reception();

// Tests the header announced that have not been closed yet.
uint16_t Kv146TestsLeft();

// The tests the header announced; -1 before the header.
int Kv146TestsAnnounced();

} // namespace nuv
