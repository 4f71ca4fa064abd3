// The record of a calibration run: the dialog, the value form, the record and
// reading numbers and the area in which samples are assembled.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace nuv {

inline constexpr uint16_t kSampleAreaSize = 600;
inline constexpr uint16_t kSampleSize = 6; // three signed 16-bit little-endian channel values
inline constexpr int kSeparatorSize = 33;  // 32 characters and the terminator

struct CalibrationState {
    HWND calibrationDialog;
    bool hexValues;
    int16_t recordNumber;
    int16_t readingNumber;
    uint16_t pendingBytes;
    uint8_t sampleArea[kSampleAreaSize];
    char separator[kSeparatorSize];
};

extern CalibrationState calibrationState;

// Called when calibration starts: numbers and pending bytes 0, decimal form.
void ResetCalibrationRun();

// Puts the whole record back to its state before the first calibration (tests).
void ResetCalibrationState();

} // namespace nuv
