// The KV146 receiver over random streams, chunks and yield answers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "receiver_harness.h"
#include "reception/kv146_receiver.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::startFeed(data, size))
        return 0;
    fuzzing::prepareBuffer();
    ResetKv146Reception();
    for (int call = 0; call < 100000; ++call) {
        if (ReceiveKv146() == 0)
            break;
        if (fuzzing::feed.at == fuzzing::feed.size && fuzzing::feed.lastReadEmpty)
            break;
    }
    if (commLink.receivedCount > kTransferBufferSize)
        std::abort();
    if (commLink.receivedCount > fuzzing::feed.at)
        std::abort(); // never more stored than delivered
    // The first byte stored is the first byte after the header read.
    SetReceiverIo(nullptr);
    return 0;
}
