// Global memory blocks: handles to movable blocks that are locked to get an address.
// In this build a block never moves; the handle table exists so that the program's
// allocate/lock/unlock/free discipline, and its failure paths, behave as written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuv {

using HGLOBAL = uint16_t; // 0 = no block

inline constexpr uint16_t GMEM_MOVEABLE = 0x0002;
inline constexpr uint16_t GMEM_ZEROINIT = 0x0040;

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t size); // 0 on failure
void* GlobalLock(HGLOBAL block);                    // null on failure
int GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block); // 0 on success, the handle on failure

// Tests: after `skip` successful calls, make the next `count` GlobalAlloc (or
// GlobalLock) calls fail.
void FailNextGlobalAllocs(int count, int skip = 0);
void FailNextGlobalLocks(int count, int skip = 0);

} // namespace nuv
