/*
 * Holds the two shared records and manages the global memory for transfers. A block is allocated,
 * locked, unlocked and freed in that order, with its locked flag stopping a repeated lock or
 * unlock. The port read area uses these block calls, whereas the transfer buffer keeps its handle
 * and address directly in commLink.
 */
#include "records/records.h"

#include <cstring>

#include "platform/ui/ui.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"

namespace nuv {

AppInfo appInfo;
CommLink commLink;

int16_t AllocateBlock(GlobalBlock& block, uint32_t size) {
    block.handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    block.locked = 0;
    return block.handle != 0 ? 1 : 0;
}

int16_t LockBlock(GlobalBlock& block) {
    if (block.locked == 1)
        return 0;
    block.address = static_cast<uint8_t*>(GlobalLock(block.handle));
    block.locked = 1; // also when the lock failed, as the unlock expects
    return block.address != nullptr ? 1 : 0;
}

int16_t UnlockBlock(GlobalBlock& block) {
    if (block.locked == 0)
        return 0;
    GlobalUnlock(block.handle);
    block.locked = 0;
    return 1;
}

int16_t FreeBlock(GlobalBlock& block) {
    return GlobalFree(block.handle) == 0 ? 1 : 0;
}

int16_t AllocateAndLock(GlobalBlock& block, uint32_t size) {
    if (!AllocateBlock(block, size))
        return 0;
    if (LockBlock(block))
        return 1;
    FreeBlock(block);
    return 0;
}

// A block that is not locked is left alone, so a second call answers 0 and does not free the
// handle twice.
int16_t UnlockAndFree(GlobalBlock& block) {
    if (!UnlockBlock(block))
        return 0;
    return FreeBlock(block);
}

int16_t AllocateTransferBuffer() {
    commLink.notifyClassName = texts::kNotifyWindowClass;
    if (!AllocateAndLock(commLink.portReadArea, kPortReadAreaSize)) {
        ShowError(texts::kNoBufferMemory);
        return 0;
    }
    commLink.bufferHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kTransferBufferSize);
    if (commLink.bufferHandle == 0) {
        ShowError(texts::kNoBufferMemory);
        return 0;
    }
    // The memory is moveable, so it has no usable address until locked; the lock is held until
    // FreeTransferBuffer.
    commLink.bufferAddress = static_cast<uint8_t*>(GlobalLock(commLink.bufferHandle));
    if (commLink.bufferAddress == nullptr) {
        ShowError(texts::kBufferLockFailed);
        GlobalFree(commLink.bufferHandle);
        commLink.bufferHandle = 0;
        return 0;
    }
    commLink.receivedCount = 0;
    return 1;
}

void FreeTransferBuffer() {
    UnlockAndFree(commLink.portReadArea);
    GlobalUnlock(commLink.bufferHandle);
    GlobalFree(commLink.bufferHandle);
    commLink.bufferHandle = 0;
    commLink.bufferAddress = nullptr;
}

void ShowError(const char* text) {
    char caption[kTextSize] = "";
    // Without an existing main dialog the caption stays empty.
    if (IsWindow(commLink.mainDialog))
        GetWindowText(commLink.mainDialog, caption, kTextSize);
    MessageBox(commLink.ownerWindow, text, caption, MB_OK | MB_ICONSTOP);
}

void ResetRecords() {
    appInfo = AppInfo{texts::kBuiltInTitle, texts::kMainWindowClass, 1, kNoWindow};
    commLink = CommLink{};
    commLink.portId = -1;
    // Five bytes take in the terminator and fill portName exactly.
    std::memcpy(commLink.portName, "COM1", 5);
    // The zero left by clearing the record would mean kStatusConnectError, so idle (5) is set
    // explicitly.
    commLink.status = kStatusIdle;
}

namespace {

// Must stay below both records: objects in one source file are initialised in order, so the
// constructor fills records that already exist.
struct RecordsAtStart {
    RecordsAtStart() { ResetRecords(); }
} recordsAtStart;

} // namespace

} // namespace nuv
