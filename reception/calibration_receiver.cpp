/*
 * Reads bytes in behind those still pending in calibrationState, counts every complete sample,
 * shows the newest in the dialog and keeps the odd bytes for the next read. As that remainder
 * lives in the shared state, a sample split between two reads or two calls is still put together.
 * The receiver loops until a message waits and then answers 1; a failed read closes the dialog and
 * answers 0.
 */
#include "reception/calibration_receiver.h"

#include <cstdio>
#include <cstring>

#include "platform/ui/ui.h"
#include "reception/receiver_frame.h"
#include "records/calibration_state.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"
#include "resources/controls.h"
#include "serial/com_port.h"

namespace nuv {
namespace {

constexpr int kChannels = 3;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Low byte first: 0x34 0x12 gives 0x1234, which is 4660, and 0xFF 0xFF gives -1.
int16_t channelValue(const uint8_t* sample, int channel) {
    return static_cast<int16_t>(sample[2 * channel] | (sample[2 * channel + 1] << 8));
}

std::string sampleLine(const uint8_t* sample) {
    const CalibrationState& c = calibrationState;
    std::string line = "(  " + DecimalForm(c.readingNumber) + ")  " + DecimalForm(c.recordNumber);
    for (int channel = 0; channel < kChannels; ++channel) {
        int16_t value = channelValue(sample, channel);
        line += c.separator;
        line += c.hexValues ? HexForm(value) : DecimalForm(value);
    }
    return line;
}

// Needs at least one complete sample pending, or the newest would have index -1. With 14 bytes
// pending and 6 to a sample, the reading number rises by 2, the sample at offset 6 is shown and
// the last 2 bytes move to the front.
void takeCompleteSamples() {
    CalibrationState& c = calibrationState;
    uint16_t complete = c.pendingBytes / kSampleSize;
    uint16_t rest = c.pendingBytes % kSampleSize;
    c.readingNumber = static_cast<int16_t>(c.readingNumber + complete);
    // Only the newest complete sample of a read is shown.
    std::string line = sampleLine(c.sampleArea + (complete - 1) * kSampleSize);
    SetDlgItemText(c.calibrationDialog, kIdCalibSample, line.c_str());
    if (rest != 0)
        std::memmove(c.sampleArea, c.sampleArea + c.pendingBytes - rest, rest);
    c.pendingBytes = rest;
}

} // namespace

// The sign takes one of the five places: -5 gives -0005 and two spaces.
std::string DecimalForm(int16_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%05i  ", static_cast<int>(value));
    return text;
}

std::string HexForm(int16_t value) {
    uint16_t pattern = static_cast<uint16_t>(value);
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += kHexDigits[(pattern >> shift) & 0xF];
    return text;
}

int16_t ReceiveCalibration() {
    CalibrationState& c = calibrationState;
    for (;;) {
        // Asks only for the room behind the pending bytes, which must not be overwritten.
        int16_t got = ReadReceived(c.sampleArea + c.pendingBytes,
                                   static_cast<int16_t>(kSampleAreaSize - c.pendingBytes));
        if (got > 0) {
            c.pendingBytes = static_cast<uint16_t>(c.pendingBytes + got);
            if (c.pendingBytes >= kSampleSize)
                takeCompleteSamples();
        }
        // A failed read ends at once: a closed port or a vanished device gives
        // nothing more, and a receiver must not spin on it.
        if (got >= 0 && !MessageWaiting())
            continue;
        if (got >= 0) {
            // The dialog's closing has ended the calibration already (status 5,
            // command 125 queued): that end stands.
            if (commLink.status != kStatusIdle)
                commLink.status = kStatusActive;
            SetEventMask(0);
            return 1;
        }
        // Set first, because DestroyWindow runs the dialog's own procedure before it returns.
        commLink.status = kStatusReadError;
        DestroyWindow(c.calibrationDialog);
        return 0;
    }
}

} // namespace nuv
