// The calibration receiver over random streams, chunks and yield answers: the
// reading number counts the complete 6-byte samples, the bytes of an unfinished
// one wait for the rest, and the dialog shows the newest complete sample.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless/headless.h"
#include "receiver_harness.h"
#include "reception/calibration_receiver.h"
#include "records/calibration_state.h"

using namespace nuv;

namespace {

// The line of sample number `index` (from 0) of the stream, as the operator reads it.
std::string lineOf(const uint8_t* stream, size_t index, bool hex, int16_t recordNumber) {
    const uint8_t* sample = stream + index * kSampleSize;
    auto reading = static_cast<int16_t>(index + 1);
    std::string line = "(  " + DecimalForm(reading) + ")  " + DecimalForm(recordNumber);
    for (int channel = 0; channel < 3; ++channel) {
        auto value = static_cast<int16_t>(sample[2 * channel] | (sample[2 * channel + 1] << 8));
        line += calibrationState.separator;
        line += hex ? HexForm(value) : DecimalForm(value);
    }
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzing::startFeed(data, size))
        return 0;
    fuzzing::prepareBuffer();
    static HWND dialog = fuzzing::dialogOf(kCalibrationDialogId);
    ResetCalibrationRun();
    CalibrationState& c = calibrationState;
    c.calibrationDialog = dialog;
    c.hexValues = (data[0] & 0x80) != 0;
    c.recordNumber = static_cast<int16_t>(data[0] & 0x0F);
    std::strcpy(c.separator, (data[0] & 0x40) != 0 ? "; " : ", ");
    SetDlgItemText(dialog, kIdCalibSample, "");
    commLink.transferType = kTypeCalibration;
    int16_t result = fuzzing::runReceiver(ReceiveCalibration);
    SetReceiverIo(nullptr);
    const fuzzing::Feed& feed = fuzzing::feed;
    if (result != 1 || commLink.status != kStatusActive)
        std::abort(); // it ends only with its dialog, or with a failed read
    size_t complete = feed.at / kSampleSize;
    if (static_cast<uint16_t>(c.readingNumber) != static_cast<uint16_t>(complete))
        std::abort();
    if (c.pendingBytes != feed.at % kSampleSize ||
        std::memcmp(c.sampleArea, feed.stream + complete * kSampleSize, c.pendingBytes) != 0)
        std::abort(); // the start of the next sample waits in the area's first bytes
    std::string shown = headless::text(dialog, kIdCalibSample);
    std::string expected =
        complete == 0 ? "" : lineOf(feed.stream, complete - 1, c.hexValues, c.recordNumber);
    if (shown != expected)
        std::abort();
    return 0;
}
