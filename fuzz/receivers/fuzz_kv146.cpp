// The KV146 receiver over random streams, chunks and yield answers: whatever
// pieces the stream comes in, the first nine bytes are the header, its bytes 7
// and 8 give the count, and what is stored is the text after it, byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "receiver_harness.h"
#include "reception/kv146_receiver.h"

using namespace nuv;

namespace {

constexpr size_t kHeaderSize = 9;

// The count the header announces, lowered by each dash stored, in 16 bits.
uint16_t testsLeftOf(const uint8_t* stream, const uint8_t* stored, uint32_t storedCount) {
    auto count = static_cast<uint16_t>((stream[7] - 0x30) * 10 + (stream[8] - 0x30));
    for (uint32_t i = 0; i < storedCount; ++i)
        count = static_cast<uint16_t>(count - (stored[i] == '-' ? 1 : 0));
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::startFeed(data, size))
        return 0;
    fuzzing::prepareBuffer();
    ResetKv146Reception();
    int16_t result = fuzzing::runReceiver(ReceiveKv146);
    SetReceiverIo(nullptr);
    const fuzzing::Feed& feed = fuzzing::feed;
    uint32_t stored = commLink.receivedCount;
    if (stored > kTransferBufferSize)
        std::abort();
    if (feed.at < kHeaderSize) {
        // The header is not whole: nothing is stored and nothing ends.
        if (stored != 0 || result == 0)
            std::abort();
        return 0;
    }
    if (stored > feed.at - kHeaderSize)
        std::abort(); // never more stored than delivered after the header
    if (std::memcmp(commLink.bufferAddress, feed.stream + kHeaderSize, stored) != 0)
        std::abort(); // the text after the header, byte for byte
    uint16_t left = testsLeftOf(feed.stream, commLink.bufferAddress, stored);
    if (Kv146TestsLeft() != left)
        std::abort();
    // It ends on its own at the dash that closes the last test announced (or at
    // once for none), else only with a full buffer.
    bool ended = result == 0 && commLink.status == kStatusIdle;
    if (ended && stored < kTransferBufferSize && left != 0)
        std::abort();
    if (!ended && left == 0)
        std::abort();
    return 0;
}
