// The receiver of calibration samples: assembles 6-byte samples and shows the
// newest complete one as a line of the calibration dialog.
#pragma once

#include <cstdint>
#include <string>

namespace nuv {

int16_t ReceiveCalibration();

// The two forms of a channel value: "%05i  " (decimal) and 0x with four upper-case digits.
std::string DecimalForm(int16_t value);
std::string HexForm(int16_t value);

} // namespace nuv
