/*
 * Holds the one calibration record; ResetCalibrationRun clears only the counters and value form,
 * keeping dialog handle, sample bytes and separator.
 */
#include "records/calibration_state.h"

namespace nuv {

CalibrationState calibrationState{};

void ResetCalibrationRun() {
    calibrationState.recordNumber = 0;
    calibrationState.readingNumber = 0;
    calibrationState.pendingBytes = 0;
    calibrationState.hexValues = false;
}

void ResetCalibrationState() {
    calibrationState = CalibrationState{};
}

} // namespace nuv
