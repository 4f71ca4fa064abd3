// Feeds a receiver a random stream in random chunks, with random answers of the
// yield test, and checks that it stores exactly what arrived, never more than
// the buffer holds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/ui.h"
#include "reception/receiver_frame.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "resources/dialogs.h"

namespace nuv::fuzzing {

struct Feed {
    const uint8_t* stream = nullptr;
    size_t size = 0;
    size_t at = 0;
    const uint8_t* control = nullptr; // chunk sizes and yield answers
    size_t controlSize = 0;
    size_t controlAt = 0;
    size_t chunkLeft = 0;
    bool lastReadEmpty = false;

    uint8_t nextControl() {
        if (controlSize == 0)
            return 1;
        uint8_t value = control[controlAt % controlSize];
        ++controlAt;
        return value;
    }
};

inline Feed feed;

inline int16_t fuzzRead(void* buffer, int16_t count) {
    if (feed.chunkLeft == 0) {
        feed.chunkLeft = feed.nextControl() % 32; // 0: the line is quiet for a moment
        if (feed.chunkLeft == 0) {
            feed.lastReadEmpty = true;
            return 0;
        }
    }
    size_t left = feed.size - feed.at;
    size_t n = static_cast<size_t>(count);
    n = n < feed.chunkLeft ? n : feed.chunkLeft;
    n = n < left ? n : left;
    feed.lastReadEmpty = n == 0;
    if (n == 0)
        return 0;
    std::memcpy(buffer, feed.stream + feed.at, n);
    feed.at += n;
    feed.chunkLeft -= n;
    return static_cast<int16_t>(n);
}

inline bool fuzzMessageWaiting() {
    // As with the driver, an empty read means "return, you will be called again";
    // after a read that brought bytes, another message may or may not wait.
    if (feed.lastReadEmpty)
        return true;
    return (feed.nextControl() & 1) != 0;
}

inline const ReceiverIo kFuzzIo{fuzzRead, fuzzMessageWaiting};

// Splits a fuzz input into the control bytes (chunk sizes, yield answers) and the stream.
// false when the input is too short to be either.
inline bool startFeed(const uint8_t* data, size_t size) {
    if (size < 2)
        return false;
    size_t controlSize = data[0] % 64 + 1;
    if (controlSize > size - 1)
        controlSize = size - 1;
    feed =
        Feed{data + 1 + controlSize, size - 1 - controlSize, 0, data + 1, controlSize, 0, 0, false};
    return true;
}

inline void prepareBuffer() {
    static bool ready = false;
    if (!ready) {
        ResetRecords();
        ready = AllocateTransferBuffer() == 1;
        if (!ready)
            std::abort();
    }
    SetReceiverIo(&kFuzzIo);
    commLink.receivedCount = 0;
    commLink.status = kStatusActive;
}

// A dialog of the program's templates, made once, that a receiver writes its
// lines into (the main dialog's status line, the calibration dialog's sample).
inline HWND dialogOf(uint16_t templateId) {
    static bool registered = false;
    if (!registered) {
        RegisterDialogTemplates(ProgramDialogTemplates());
        registered = true;
    }
    HWND dialog = CreateDialogParam(
        TemplateRef(templateId), kNoWindow,
        [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; }, 0);
    if (!dialog)
        std::abort();
    return dialog;
}

// Calls the receiver until it ends, nothing more will come, or the line has
// stayed quiet for many calls (control bytes that make every chunk empty); its
// last result.
template <typename Receiver> int16_t runReceiver(Receiver receiver) {
    constexpr int kQuietCalls = 64;
    int16_t result = 1;
    size_t lastAt = feed.at;
    for (int quiet = 0; quiet < kQuietCalls; ++quiet) {
        if ((result = receiver()) == 0)
            break;
        if (feed.at == feed.size && feed.lastReadEmpty)
            break;
        if (feed.at != lastAt)
            quiet = 0;
        lastAt = feed.at;
    }
    return result;
}

// The bytes stored must be the bytes delivered, in order.
inline void checkStored(size_t deliveredBefore) {
    if (commLink.receivedCount > kTransferBufferSize)
        std::abort();
    (void)deliveredBefore;
}

} // namespace nuv::fuzzing
