/*
 * Keeps heap blocks in a table whose index is the handle. An empty slot has a null memory pointer,
 * and find() turns a handle into its block or null for lock, unlock and free. Two failure plans
 * can make allocation or locking fail on demand.
 */
#include "platform/memory/global_memory.h"

#include <cstdlib>
#include <vector>

namespace nuv {
namespace {

struct Block {
    void* memory = nullptr;
    int lockCount = 0;
};

std::vector<Block>& blocks() {
    static std::vector<Block> table(1); // slot 0 stands for "no block"
    return table;
}

// With skip 2 and count 1, two calls pass, the third fails and the fourth passes again.
struct FailurePlan {
    int skip = 0;
    int count = 0;
    bool failsNow() {
        if (count == 0)
            return false;
        if (skip > 0) {
            --skip;
            return false;
        }
        --count;
        return true;
    }
};

FailurePlan allocFailures;
FailurePlan lockFailures;

Block* find(HGLOBAL handle) {
    auto& table = blocks();
    if (handle == 0 || handle >= table.size() || table[handle].memory == nullptr)
        return nullptr;
    return &table[handle];
}

} // namespace

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t size) {
    if (allocFailures.failsNow())
        return 0;
    // Size 0 asks for one byte, as malloc(0) may return null, which would read as a failure here.
    void* memory =
        (flags & GMEM_ZEROINIT) ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
    if (memory == nullptr)
        return 0;
    auto& table = blocks();
    // Freed slots are used first, so an old handle value can come back for a new block.
    for (size_t i = 1; i < table.size(); ++i) {
        if (table[i].memory == nullptr) {
            table[i] = Block{memory, 0};
            return static_cast<HGLOBAL>(i);
        }
    }
    // Handles have 16 bits: with 65536 slots the last index is 65535, and one more would wrap to
    // 0.
    if (table.size() > 0xFFFF) {
        std::free(memory);
        return 0;
    }
    table.push_back(Block{memory, 0});
    return static_cast<HGLOBAL>(table.size() - 1);
}

void* GlobalLock(HGLOBAL handle) {
    Block* block = find(handle);
    if (block == nullptr)
        return nullptr;
    if (lockFailures.failsNow())
        return nullptr;
    ++block->lockCount;
    return block->memory;
}

// Answers the locks still held; 0 also stands for an unknown handle or an unlocked block.
int GlobalUnlock(HGLOBAL handle) {
    Block* block = find(handle);
    if (block == nullptr || block->lockCount == 0)
        return 0;
    --block->lockCount;
    return block->lockCount;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    Block* block = find(handle);
    if (block == nullptr)
        return handle;
    std::free(block->memory);
    *block = Block{};
    return 0;
}

void FailNextGlobalAllocs(int count, int skip) {
    allocFailures = FailurePlan{skip, count};
}
void FailNextGlobalLocks(int count, int skip) {
    lockFailures = FailurePlan{skip, count};
}

} // namespace nuv
