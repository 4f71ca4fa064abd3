// The KV318 receiver over random streams, chunks and yield answers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "receiver_harness.h"
#include "reception/kv318_receiver.h"
#include "records/stream_header.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::startFeed(data, size))
        return 0;
    fuzzing::prepareBuffer();
    headerSeen = false;
    streamHeader = StreamHeader{};

    size_t events = 0;     // event characters stored so far
    size_t eventsSeen = 0; // ... of which a notification has reported
    uint32_t scanned = 0;
    // Ends too when the line stays quiet for many calls (control bytes that
    // make every chunk empty).
    size_t lastAt = 0;
    for (int quiet = 0; quiet < 64; ++quiet) {
        if (ReceiveKv318() == 0)
            break;
        if (fuzzing::feed.at != lastAt)
            quiet = 0;
        lastAt = fuzzing::feed.at;
        for (; scanned < commLink.receivedCount; ++scanned)
            events += commLink.bufferAddress[scanned] == 0x19;
        // Between calls the notification window lowers the count once per event notification.
        if (events > eventsSeen) {
            ++eventsSeen;
            --streamHeader.testCount;
        } else if (fuzzing::feed.at == fuzzing::feed.size && fuzzing::feed.lastReadEmpty) {
            break; // nothing more will come
        }
    }
    if (commLink.receivedCount > kTransferBufferSize || commLink.receivedCount > fuzzing::feed.at)
        std::abort();
    if (std::memcmp(commLink.bufferAddress, fuzzing::feed.stream, commLink.receivedCount) != 0)
        std::abort(); // the buffer holds exactly the bytes delivered
    SetReceiverIo(nullptr);
    return 0;
}
