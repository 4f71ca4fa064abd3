// The chart dialog: one channel of the Ardo data in the transfer buffer drawn as a curve.
#pragma once

#include "platform/types.h"

namespace nuv {

// Runs dialog 190 modally, owned by owner.
void ShowChart(HWND owner);

} // namespace nuv
