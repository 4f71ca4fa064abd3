#include "reception/ardo_receiver.h"

#include <cstdio>

#include "app/records.h"
#include "app/transfer_vocabulary.h"
#include "reception/receiver_frame.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

constexpr int kBytesRequested = 1;

void showStatistics(int delivered) {
    char* scratch = StatusScratch();
    std::snprintf(scratch, kStatusScratchSize, texts::kArdoStatistics,
                  static_cast<unsigned long>(commLink.receivedCount), kBytesRequested, delivered);
    ShowStatusLine(scratch);
}

} // namespace

int16_t ReceiveArdo() {
    for (;;) {
        int16_t got = RequestBytes(kBytesRequested);
        if (got < 0)
            WarnNegativeRead();
        if (got > 0) {
            AppendToBuffer(got);
            showStatistics(got);
        }
        if (TransferBufferFull())
            return 0;
        if (ShouldYield(got, kBytesRequested))
            return ReceiverResult();
    }
}

} // namespace nuv
