// What the stream receivers share: reads from the open port into the
// transfer buffer, the full-buffer end, the yield test and the status line.
//
// A receiver takes no arguments and answers 1 while its transmission is still
// active, 0 when it has finished; commLink.status tells how it finished.
#pragma once

#include <cstdint>

#include "records/dialog_routines.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"

namespace nuv {

using Receiver = int16_t (*)();

// Where the receivers read and how they ask whether a message waits: the open
// port and the message queue, or a stand-in for tests and fuzzing.
struct ReceiverIo {
    int16_t (*read)(void* buffer, int16_t count); // bytes, 0 when none wait, negative on error
    bool (*messageWaiting)();
};
// nullptr puts the port and the message queue back.
void SetReceiverIo(const ReceiverIo* io);

// Reads up to count bytes into buffer from the receivers' source.
int16_t ReadReceived(void* buffer, int16_t count);

// Reads up to count bytes (at most the port read area) into the port read area.
// The driver's answer: bytes delivered, 0, or negative on a device error.
int16_t RequestBytes(int16_t count);

// The most bytes one request into the transfer buffer takes.
inline constexpr uint32_t kLargestRequest = 32767;

// Reads up to most bytes (at least 1) straight into the transfer buffer at the
// received count and counts them; never past its end, and the full buffer
// completes the transmission (5). The driver's answer: bytes stored, 0 when
// none wait, negative on a device error (nothing counted then).
//
// A receiver asks for no more than it may take before it has to look: up to
// the byte that completes a header, a block or the last test, so that each of
// those is seen at its exact byte, as one-byte requests would see it; the rest
// of the stream needs no look at each byte.
int16_t ReadIntoBuffer(uint32_t most);

// Inline: asked after every byte.
inline bool TransferBufferFull() {
    return commLink.receivedCount >= kTransferBufferSize;
}

// The yield test: true when another message waits for the program, or when the
// port is empty and the driver will notify the next byte. Removes nothing.
bool MessageWaiting();

// A stream receiver yields when a message waits and the last read brought
// nothing: the port is drained first (a read that brought fewer bytes than
// asked for does not tell, as a source may deliver fewer than wait). Inline:
// asked after every read, and a read that brought bytes answers without a call.
inline bool ShouldYield(int16_t lastRead) {
    return lastRead == 0 && MessageWaiting();
}

// 1 while the status says the transmission runs, else 0.
int16_t ReceiverResult();

// Composes a progress line with one unsigned number into the status scratch
// area and shows it. format is one of the program's own status formats.
void ShowProgressLine(const char* format, unsigned value);

// The progress line of one receiver call. While a receiver runs nothing else
// writes the status line, so the text it showed stays there: the line is
// formatted and set again only when its format or its number changes. A new
// call starts with a new ProgressLine and shows its first line afresh.
class ProgressLine {
  public:
    void show(const char* format, unsigned value) {
        if (format == format_ && value == value_)
            return;
        format_ = format;
        value_ = value;
        ShowProgressLine(format, value);
    }

  private:
    const char* format_ = nullptr;
    unsigned value_ = 0;
};

// Writes the negative-read warning into the main dialog's caption.
void WarnNegativeRead();

// A read that failed means the port is closed or its device has gone: nothing
// more will come, and waiting for it would wait for ever. The transmission ends
// as a read error (status 3) with what arrived kept in the buffer. Returns the
// receiver's result then, 0.
int16_t EndOnPortError();

} // namespace nuv
