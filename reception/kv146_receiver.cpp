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
// call, so no call takes nine bytes of text for a header.
bool headerRead = false;
uint16_t testsLeft = 0;
bool showPending = false;

uint8_t bufferByte(uint32_t offset) {
    return offset < kTransferBufferSize ? commLink.bufferAddress[offset] : 0;
}

// The header lands at the end of the stored data without being counted, so the
// first bytes of the text overwrite it. false when the read failed.
bool readHeader() {
    int16_t got = RequestBytes(kHeaderSize);
    if (got < 0)
        return false;
    if (got > 0) {
        uint32_t room = kTransferBufferSize - commLink.receivedCount;
        uint32_t take = static_cast<uint32_t>(got) < room ? static_cast<uint32_t>(got) : room;
        std::memcpy(commLink.bufferAddress + commLink.receivedCount, commLink.portReadArea.address,
                    take);
    }
    // No check that these are digits: whatever stands there gives the count.
    uint16_t tens = static_cast<uint16_t>(bufferByte(commLink.receivedCount + kTensDigit) - 0x30);
    uint16_t units = static_cast<uint16_t>(bufferByte(commLink.receivedCount + kUnitsDigit) - 0x30);
    testsLeft = static_cast<uint16_t>(tens * 10 + units);
    showPending = true;
    headerRead = true;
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
    testsLeft = 0;
    showPending = false;
}

uint16_t Kv146TestsLeft() {
    return headerRead ? testsLeft : 0;
}

int16_t ReceiveKv146() {
    if (!headerRead && !readHeader()) {
        WarnNegativeRead();
        return EndOnPortError();
    }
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
