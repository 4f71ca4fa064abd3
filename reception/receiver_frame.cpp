#include "reception/receiver_frame.h"

#include <cstdio>
#include <cstring>

#include "app/records.h"
#include "app/transfer_vocabulary.h"
#include "platform/ui/ui.h"
#include "resources/controls.h"
#include "resources/program_texts.h"

namespace nuv {

int16_t RequestBytes(int16_t count) {
    if (count > static_cast<int16_t>(kPortReadAreaSize))
        count = kPortReadAreaSize;
    return ReadComm(commLink.portId, commLink.portReadArea.address, count);
}

void AppendToBuffer(int16_t count) {
    if (count <= 0)
        return;
    uint32_t room = kTransferBufferSize - commLink.receivedCount;
    uint32_t take = static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
    std::memcpy(commLink.bufferAddress + commLink.receivedCount, commLink.portReadArea.address,
                take);
    commLink.receivedCount += take;
    if (commLink.receivedCount >= kTransferBufferSize)
        commLink.status = kStatusIdle;
}

bool TransferBufferFull() { return commLink.receivedCount >= kTransferBufferSize; }

bool MessageWaiting() {
    MSG message;
    return PeekMessage(&message, kNoWindow, 0, 0, PM_NOREMOVE) != 0;
}

bool ShouldYield(int16_t lastRead, int16_t requested) {
    return lastRead != requested && MessageWaiting();
}

int16_t ReceiverResult() { return IsRunning(commLink.status) ? 1 : 0; }

void ShowStatusLine(const char* text) { SetDlgItemText(commLink.mainDialog, kIdStatusLine, text); }

void ShowProgressLine(const char* format, unsigned value) {
    char* scratch = StatusScratch();
    std::snprintf(scratch, kStatusScratchSize, format, value);
    ShowStatusLine(scratch);
}

void WarnNegativeRead() { SetWindowText(commLink.mainDialog, texts::kNegativeByteCount); }

} // namespace nuv
