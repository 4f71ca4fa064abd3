#include "reception/kv318_receiver.h"

#include <algorithm>

#include "reception/receiver_frame.h"
#include "records/records.h"
#include "records/stream_header.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

constexpr uint32_t kHeaderBytesNeeded = 6; // kind, N and the first word of the first block
constexpr uint32_t kHeaderSize = 4;        // kind and N

uint16_t wordAt(uint32_t offset) {
    const uint8_t* buffer = commLink.bufferAddress;
    return static_cast<uint16_t>(buffer[offset] | (buffer[offset + 1] << 8));
}

// The event characters stored before the header was recognised: they came in
// while the driver did not report them yet (a test may close right after the
// header), so the count takes them here; the driver reports every later one.
uint16_t eventCharsStored() {
    uint16_t found = 0;
    for (uint32_t offset = kHeaderSize; offset < commLink.receivedCount; ++offset) {
        if (commLink.bufferAddress[offset] == kEventCharacter)
            ++found;
    }
    return found;
}

void processHeader(ProgressLine& line) {
    streamHeader.kind = wordAt(0);
    streamHeader.testCount = wordAt(2);
    streamHeader.blockSize = static_cast<uint16_t>(wordAt(4) + 4);
    // A block size of 0 (third word 0xFFFC) leaves no block count to compute:
    // such a stream is no binary transmission we can follow.
    if (streamHeader.kind == kKindBinary && streamHeader.blockSize != 0) {
        streamHeader.testsLeft = streamHeader.testCount;
        line.show(texts::kStatusBinaryTests, streamHeader.testsLeft);
        commLink.status = kStatusActive;
    } else if (streamHeader.kind == kKindText) {
        SetEventMask(EV_RXFLAG);
        uint16_t early = eventCharsStored();
        streamHeader.testCount = early < streamHeader.testCount
                                     ? static_cast<uint16_t>(streamHeader.testCount - early)
                                     : 0;
        line.show(texts::kStatusTextTests, streamHeader.testCount);
        commLink.status = kStatusActive;
    } else {
        ShowStatusLine(texts::kStatusWrongFormat);
        commLink.status = kStatusWrongFormat;
    }
    headerSeen = true;
}

// What one call of the receiver keeps from pass to pass. The number of complete
// blocks changes only where a block ends, and within a call the received count
// only grows: the division is made again once the count reaches that end.
struct CallState {
    ProgressLine line;
    uint64_t recountAt = 0; // the received count that completes the next block
};

uint32_t completeBlocks(CallState& call) {
    uint32_t blocks = (commLink.receivedCount - kHeaderSize) / streamHeader.blockSize;
    call.recountAt = kHeaderSize + (uint64_t{blocks} + 1) * streamHeader.blockSize;
    return blocks;
}

// The pass after the header: counts down and tells whether the transmission is complete.
bool followStream(CallState& call) {
    if (commLink.status == kStatusWrongFormat)
        return false;
    if (streamHeader.kind == kKindBinary) {
        if (commLink.receivedCount >= call.recountAt) {
            uint32_t blocks = completeBlocks(call);
            streamHeader.testsLeft = static_cast<uint16_t>(streamHeader.testCount - blocks);
        }
        call.line.show(texts::kStatusBinaryTests, streamHeader.testsLeft);
        return streamHeader.testsLeft == 0;
    }
    call.line.show(texts::kStatusTextTests, streamHeader.testCount);
    return streamHeader.testCount == 0;
}

// How many bytes the next request may take: up to the sixth byte while the
// header waits, up to the end of the current block, one while a text
// transmission has every test counted (it ends with the next pass); otherwise
// the count does not change within a call (the notification window lowers it
// between calls) and whatever waits may come at once.
uint32_t requestSize(const CallState& call) {
    uint32_t count = commLink.receivedCount;
    if (!headerSeen)
        return count < kHeaderBytesNeeded ? kHeaderBytesNeeded - count : 1;
    if (commLink.status == kStatusWrongFormat)
        return kLargestRequest;
    if (streamHeader.kind == kKindBinary) {
        uint64_t toBlockEnd = call.recountAt > count ? call.recountAt - count : 1;
        return static_cast<uint32_t>(std::min<uint64_t>(toBlockEnd, kLargestRequest));
    }
    return streamHeader.testCount == 0 ? 1 : kLargestRequest;
}

} // namespace

int Kv318TestsAnnounced() {
    return headerSeen ? wordAt(2) : -1; // the text kind lowers testCount as tests arrive
}

uint16_t Kv318TestsLeft() {
    if (!headerSeen || commLink.status == kStatusWrongFormat)
        return 0;
    if (streamHeader.kind != kKindBinary)
        return streamHeader.testCount;
    if (streamHeader.blockSize == 0)
        return 0;
    uint32_t blocks = (commLink.receivedCount - kHeaderSize) / streamHeader.blockSize;
    return blocks < streamHeader.testCount ? static_cast<uint16_t>(streamHeader.testCount - blocks)
                                           : 0;
}

int16_t ReceiveKv318() {
    CallState call;
    for (;;) {
        int16_t got = ReadIntoBuffer(requestSize(call));
        if (got < 0)
            return EndOnPortError();
        if (TransferBufferFull())
            return 0;
        if (!headerSeen) {
            if (commLink.receivedCount >= kHeaderBytesNeeded)
                processHeader(call.line);
        } else if (followStream(call)) {
            commLink.status = kStatusIdle;
            return 0;
        }
        if (ShouldYield(got))
            return ReceiverResult();
    }
}

} // namespace nuv
