// The Ardo receiver over random streams, chunks and yield answers: every byte
// delivered is stored in order until the buffer is full, the reception ends only
// then, and the status line shows the count stored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/headless/headless.h"
#include "receiver_harness.h"
#include "reception/ardo_receiver.h"
#include "resources/program_texts.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::startFeed(data, size))
        return 0;
    fuzzing::prepareBuffer();
    static HWND mainDialog = fuzzing::dialogOf(kMainDialogId);
    commLink.mainDialog = mainDialog;
    SetDlgItemText(mainDialog, kIdStatusLine, "");
    commLink.transferType = kTypeArdo;
    int16_t result = fuzzing::runReceiver(ReceiveArdo);
    SetReceiverIo(nullptr);
    const fuzzing::Feed& feed = fuzzing::feed;
    uint32_t stored = commLink.receivedCount;
    if (stored > kTransferBufferSize || stored > feed.at)
        std::abort();
    if (std::memcmp(commLink.bufferAddress, feed.stream, stored) != 0)
        std::abort(); // the stream, byte for byte
    if (stored < feed.at)
        std::abort(); // every byte read is stored: the buffer holds more than a fuzz input
    if (result == 0 && stored != kTransferBufferSize)
        std::abort(); // no end of its own: only the full buffer ends it
    if (!IsRunning(commLink.status) && result != 0)
        std::abort();
    if (stored > 0) {
        char expected[160];
        std::snprintf(expected, sizeof expected, texts::kArdoStatistics,
                      static_cast<unsigned long>(stored), 1, 1);
        if (headless::text(mainDialog, kIdStatusLine) != expected)
            std::abort(); // the count's digits written over the line are the count
    }
    return 0;
}
