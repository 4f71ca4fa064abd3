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
uint16_t testsAnnounced = 0;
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
    testsAnnounced = testsLeft;
    showPending = true;
    headerRead = true;
    return got;
}

// Gathers the header; false when the receiver is to return (result in *result).
bool gatherHeader(int16_t* result) {
    while (!headerRead) {
        int16_t got = readHeaderPart();
        if (got < 0) {
            WarnNegativeRead();
            *result = EndOnPortError();
            return false;
        }
        if (!headerRead && ShouldYield(got)) {
            *result = ReceiverResult();
            return false;
        }
    }
    return true;
}

// The bytes stored from offset `from` on: every dash lowers the count, and the
// status line shows the count after the first byte of the text and after each
// dash, as it would byte by byte.
void noteBytes(uint32_t from) {
    const uint8_t* at = commLink.bufferAddress + from;
    const uint8_t* end = commLink.bufferAddress + commLink.receivedCount;
    if (showPending && at < end) {
        if (*at == kTestEnd) {
            --testsLeft;
            ++at;
        }
        ShowProgressLine(texts::kStatusTextTests, testsLeft);
        showPending = false;
    }
    while (at < end) {
        at = static_cast<const uint8_t*>(std::memchr(at, kTestEnd, static_cast<size_t>(end - at)));
        if (at == nullptr)
            break;
        --testsLeft;
        ++at;
        ShowProgressLine(texts::kStatusTextTests, testsLeft);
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

int Kv146TestsAnnounced() {
    return headerRead ? testsAnnounced : -1;
}

int16_t ReceiveKv146() {
    if (int16_t result = 0; !gatherHeader(&result))
        return result;
    for (;;) {
        // Each byte may close a test: a request of no more bytes than tests
        // left never takes a byte past the dash that closes the last. With none
        // left (a header of "00") one byte is still taken, as ever.
        uint32_t from = commLink.receivedCount;
        int16_t got = ReadIntoBuffer(testsLeft == 0 ? 1 : testsLeft);
        if (got < 0) {
            WarnNegativeRead();
            return EndOnPortError();
        }
        if (got > 0)
            noteBytes(from);
        if (TransferBufferFull())
            return 0;
        if (testsLeft == 0) {
            commLink.status = kStatusIdle;
            return 0;
        }
        if (ShouldYield(got))
            return ReceiverResult();
    }
}

} // namespace nuv
