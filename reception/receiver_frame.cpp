/*
 * Gives the receivers one path to their bytes: each read goes through io, which points at the port
 * unless SetReceiverIo has replaced it, and bytes stored in the transfer buffer move
 * commLink.receivedCount on. How a transmission ended is left in commLink.status for the callers.
 */
#include "reception/receiver_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/ui.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

int16_t readPort(void* buffer, int16_t count) {
    return ReadComm(commLink.portId, buffer, count);
}

bool peekQueue() {
    MSG message;
    return PeekMessage(&message, kNoWindow, 0, 0, PM_NOREMOVE) != 0;
}

constexpr ReceiverIo kPortIo{readPort, peekQueue};
const ReceiverIo* io = &kPortIo;

} // namespace

// Only the pointer is kept, so the replacement must stay alive until another call here changes it.
void SetReceiverIo(const ReceiverIo* replacement) {
    io = replacement ? replacement : &kPortIo;
}

int16_t ReadReceived(void* buffer, int16_t count) {
    return io->read(buffer, count);
}

int16_t RequestBytes(int16_t count) {
    if (count > static_cast<int16_t>(kPortReadAreaSize))
        count = kPortReadAreaSize;
    return ReadReceived(commLink.portReadArea.address, count);
}

int16_t ReadIntoBuffer(uint32_t most) {
    uint32_t room = kTransferBufferSize - commLink.receivedCount;
    // kLargestRequest is also the largest int16_t, so the cast below loses nothing.
    uint32_t take = std::min({most, room, kLargestRequest});
    if (take == 0)
        return 0;
    int16_t got =
        ReadReceived(commLink.bufferAddress + commLink.receivedCount, static_cast<int16_t>(take));
    if (got <= 0)
        return got;
    // A source that reports more than it was asked for counts only up to take: with room for 100
    // bytes and an answer of 120, the count rises by 100.
    commLink.receivedCount += std::min(static_cast<uint32_t>(got), take);
    if (commLink.receivedCount >= kTransferBufferSize)
        commLink.status = kStatusIdle;
    return got;
}

bool MessageWaiting() {
    return io->messageWaiting();
}

int16_t ReceiverResult() {
    return IsRunning(commLink.status) ? 1 : 0;
}

void ShowProgressLine(const char* format, unsigned value) {
    char* scratch = StatusScratch();
    std::snprintf(scratch, kStatusScratchSize, format, value);
    ShowStatusLine(scratch);
}

void WarnNegativeRead() {
    SetWindowText(commLink.mainDialog, texts::kNegativeByteCount);
}

int16_t EndOnPortError() {
    commLink.status = kStatusReadError;
    return 0;
}

} // namespace nuv
