#include "reception/ardo_receiver.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/ui.h"
#include "reception/receiver_frame.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

// The statistics line names one byte requested and one delivered: the line as
// one-byte requests made it, after the last byte that a read brought. Within
// a receiver call nothing but the receiver runs, so no one sees the lines in
// between; the bytes come in one request and the line is set once a read.
constexpr int kBytesShownAsRequested = 1;
constexpr size_t kCountDigits = 10; // %010lu

// Within one call only the count changes, so the line is formatted once, on the
// call's first read, and from then on the count's ten digits in the status
// scratch are written over.
struct StatisticsLine {
    HWND control{};
    char* scratch = nullptr; // StatusScratch(), asked once a call
    bool formatted = false;
    size_t length = 0; // of the formatted line, which the count's digits keep
};

// The count is the format's first conversion.
constexpr size_t countOffsetIn(const char* format) {
    size_t n = 0;
    while (format[n] != '%')
        ++n;
    return n;
}
constexpr size_t kCountOffset = countOffsetIn(texts::kArdoStatistics);

void writeCount(char* digits, uint32_t count) {
    for (size_t i = kCountDigits; i > 0; --i) {
        digits[i - 1] = static_cast<char>('0' + count % 10);
        count /= 10;
    }
}

void showStatistics(StatisticsLine& line) {
    char* scratch = line.scratch;
    if (!line.formatted) {
        std::snprintf(scratch, kStatusScratchSize, texts::kArdoStatistics,
                      static_cast<unsigned long>(commLink.receivedCount), kBytesShownAsRequested,
                      kBytesShownAsRequested);
        line.length = std::strlen(scratch);
        line.formatted = true;
    } else {
        writeCount(scratch + kCountOffset, commLink.receivedCount);
    }
    SetWindowTextOfLength(line.control, scratch, line.length);
}

} // namespace

int16_t ReceiveArdo() {
    StatisticsLine line;
    line.control = GetDlgItem(commLink.mainDialog, kIdStatusLine);
    line.scratch = StatusScratch();
    for (;;) {
        int16_t got = ReadIntoBuffer(kLargestRequest);
        if (got < 0) {
            WarnNegativeRead();
            return EndOnPortError();
        }
        if (got > 0)
            showStatistics(line);
        if (TransferBufferFull())
            return 0;
        if (ShouldYield(got))
            return ReceiverResult();
    }
}

} // namespace nuv
