/*
 * Holds the two global records and manages the global memory used by a transmission. A GlobalBlock
 * goes from allocation to lock to unlock to free, and its locked flag decides which step is
 * accepted. AllocateTransferBuffer sets up the port read area first and the transfer buffer
 * second, reporting failures through ShowError, which takes its owner and caption windows from
 * commLink. Both records get their starting values during static initialization.
 */
#include "records/records.h"

#include <cstring>

#include "platform/text/cp1250.h"
#include "platform/ui/ui.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"

namespace nuv {

AppInfo appInfo;
CommLink commLink;

namespace {

constexpr char kEllipsis = '\x85'; // "…" in code page 1250

} // namespace

int16_t AllocateBlock(GlobalBlock& block, uint32_t size) {
    block.handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    block.locked = 0;
    return block.handle != 0 ? 1 : 0;
}

int16_t LockBlock(GlobalBlock& block) {
    // Locks do not nest: a second call answers 0, so the single GlobalUnlock in UnlockBlock
    // balances the count.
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
    // GlobalFree answers null on success, hence the comparison with 0.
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

// A block that is not locked is left allocated and answers 0.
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

std::string BoxCaption(HWND window) {
    if (!IsWindow(window))
        return "";
    int length = GetWindowTextLength(window);
    // One extra character for the terminator GetWindowText writes; the resize below drops it
    // again.
    std::string title(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    int got = GetWindowText(window, title.data(), static_cast<int>(title.size()));
    title.resize(got > 0 ? static_cast<size_t>(got) : 0);
    constexpr size_t kMost = kTextSize - 1;
    if (title.size() <= kMost)
        return title;
    // A 120-character title is cut to 97; with its last space at index 90, 90 characters stay and
    // the ellipsis makes 91.
    std::string kept = title.substr(0, kMost - 1); // one for the ellipsis
    if (size_t space = kept.find_last_of(' '); space != std::string::npos && space > 0)
        kept.resize(space);
    while (!kept.empty() && std::strchr(" /-(,=", kept.back()) != nullptr)
        kept.pop_back();
    // A host name cut in its UTF-8 run ends that run before the ellipsis.
    size_t runStart = kept.rfind(kUtf8RunStart);
    size_t runEnd = kept.rfind(kUtf8RunEnd);
    if (runStart != std::string::npos && (runEnd == std::string::npos || runEnd < runStart))
        kept += kUtf8RunEnd;
    return kept + kEllipsis;
}

void ShowError(const char* text) {
    MessageBox(commLink.ownerWindow, text, BoxCaption(commLink.mainDialog).c_str(),
               MB_OK | MB_ICONSTOP);
}

// Overwrites the handles without freeing them, so a held buffer must go through FreeTransferBuffer
// first.
void ResetRecords() {
    appInfo = AppInfo{texts::kBuiltInTitle, texts::kMainWindowClass, 1, kNoWindow};
    commLink = CommLink{};
    commLink.portId = -1;
    std::memcpy(commLink.portName, "COM1", 5);
    // Zeroing alone would leave status 0, which is kStatusConnectError.
    commLink.status = kStatusIdle;
}

namespace {

// Defined after both records in the same source, so they are initialized before this constructor
// fills them.
struct RecordsAtStart {
    RecordsAtStart() { ResetRecords(); }
} recordsAtStart;

} // namespace

} // namespace nuv
