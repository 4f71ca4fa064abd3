#include "reception/kv146_receiver.h"

#include <cstring>

#include "reception/receiver_frame.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

constexpr int16_t kHeaderSize = 9;
constexpr uint32_t kTensDigit = 7;
constexpr uint32_t kUnitsDigit = 8;
constexpr uint8_t kTestEnd = '-';

// The header is read once per transmission and the counter carried from call to
// call, so no call takes nine bytes of text for a header. A header that arrives
// in pieces (a slow line, a device that pauses inside it) is gathered from the
// reads that follow, in this call and the next ones, before the count is set.
bool headerRead = false;
int16_t headerHave = 0; // header bytes gathered so far
uint16_t testsLeft = 0;
bool showPending = false;

uint8_t bufferByte(uint32_t offset) {
    return offset < kTransferBufferSize ? commLink.bufferAddress[offset] : 0;
}

// Asks for what the header still lacks. Its bytes land at the end of the stored
// data without being counted, so the first bytes of the text overwrite them.
// The read's answer: negative when it failed.
int16_t readHeaderPart() {
    int16_t got = RequestBytes(static_cast<int16_t>(kHeaderSize - headerHave));
    if (got <= 0)
        return got;
    uint32_t at = commLink.receivedCount + static_cast<uint32_t>(headerHave);
    uint32_t room = at < kTransferBufferSize ? kTransferBufferSize - at : 0;
    uint32_t take = static_cast<uint32_t>(got) < room ? static_cast<uint32_t>(got) : room;
    std::memcpy(commLink.bufferAddress + at, commLink.portReadArea.address, take);
    headerHave = static_cast<int16_t>(headerHave + got);
    if (headerHave < kHeaderSize)
        return got;
    // No check that these are digits: whatever stands there gives the count.
    uint16_t tens = static_cast<uint16_t>(bufferByte(commLink.receivedCount + kTensDigit) - 0x30);
    uint16_t units = static_cast<uint16_t>(bufferByte(commLink.receivedCount + kUnitsDigit) - 0x30);
    testsLeft = static_cast<uint16_t>(tens * 10 + units);
    showPending = true;
    headerRead = true;
    return got;
}

// Gathers the header; false when the receiver is to return (result in *result).
bool gatherHeader(int16_t* result) {
    while (!headerRead) {
        int16_t wanted = static_cast<int16_t>(kHeaderSize - headerHave);
        int16_t got = readHeaderPart();
        if (got < 0) {
            WarnNegativeRead();
            *result = EndOnPortError();
            return false;
        }
        if (!headerRead && ShouldYield(got, wanted)) {
            *result = ReceiverResult();
            return false;
        }
    }
    return true;
}

void noteByte() {
    uint32_t last = commLink.receivedCount - 1;
    if (commLink.bufferAddress[last] == kTestEnd) {
        --testsLeft;
        showPending = true;
    }
    if (showPending) {
        ShowProgressLine(texts::kStatusTextTests, testsLeft);
        showPending = false;
    }
}

} // namespace

void ResetKv146Reception() {
    headerRead = false;
    headerHave = 0;
    testsLeft = 0;
    showPending = false;
}

uint16_t Kv146TestsLeft() {
    return headerRead ? testsLeft : 0;
}

int16_t ReceiveKv146() {
    if (int16_t result = 0; !gatherHeader(&result))
        return result;
    for (;;) {
        int16_t got = RequestBytes(1);
        if (got < 0) {
            WarnNegativeRead();
            return EndOnPortError();
        }
        if (got > 0) {
            AppendToBuffer(got);
            noteByte();
        }
        if (TransferBufferFull())
            return 0;
        if (testsLeft == 0) {
            commLink.status = kStatusIdle;
            return 0;
        }
        if (ShouldYield(got, 1))
            return ReceiverResult();
    }
}

} // namespace nuv
