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

constexpr int kBytesRequested = 1;
constexpr size_t kCountDigits = 10; // %010lu

// The statistics line is rewritten for every byte. Within one call only the count
// changes, so the line is formatted once, on the call's first byte, and from then
// on the count's ten digits in the status scratch are counted up (or written over
// when the count moved by more than one).
struct StatisticsLine {
    HWND control{};
    char* scratch = nullptr; // StatusScratch(), asked once a call
    int formattedFor = -1;   // the number delivered the line was formatted with; -1: none yet
    uint32_t shownCount = 0;
    size_t length = 0; // of the formatted line, which counting up keeps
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

// Adds one to the count's digits, carrying as on paper.
void countUp(char* digits) {
    for (size_t i = kCountDigits; i > 0; --i) {
        if (digits[i - 1] != '9') {
            ++digits[i - 1];
            return;
        }
        digits[i - 1] = '0';
    }
}

void showStatistics(StatisticsLine& line, int delivered) {
    char* scratch = line.scratch;
    if (line.formattedFor != delivered) {
        std::snprintf(scratch, kStatusScratchSize, texts::kArdoStatistics,
                      static_cast<unsigned long>(commLink.receivedCount), kBytesRequested,
                      delivered);
        line.length = std::strlen(scratch);
        line.formattedFor = delivered;
    } else if (commLink.receivedCount == line.shownCount + 1) {
        countUp(scratch + kCountOffset);
    } else {
        writeCount(scratch + kCountOffset, commLink.receivedCount);
    }
    line.shownCount = commLink.receivedCount;
    SetWindowTextOfLength(line.control, scratch, line.length);
}

} // namespace

int16_t ReceiveArdo() {
    StatisticsLine line;
    line.control = GetDlgItem(commLink.mainDialog, kIdStatusLine);
    line.scratch = StatusScratch();
    for (;;) {
        int16_t got = RequestBytes(kBytesRequested);
        if (got < 0) {
            WarnNegativeRead();
            return EndOnPortError();
        }
        if (got > 0) {
            AppendToBuffer(got);
            showStatistics(line, got);
        }
        if (TransferBufferFull())
            return 0;
        if (ShouldYield(got, kBytesRequested))
            return ReceiverResult();
    }
}

} // namespace nuv
