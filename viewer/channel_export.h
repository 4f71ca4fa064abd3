// The channels of an Ardo log as CSV, for a spreadsheet or a script.
//
// A log is the transfer buffer as it was received: VOL, CO2 and O2 are 16384
// signed 16-bit little-endian samples each from bytes 0, 32768 and 65536; EKG's
// samples start at byte 131072 and run to the buffer's end (139264 of them). The
// stretch between O2 and EKG belongs to no channel and is left out, as the chart
// leaves it out.
//
// The CSV has a header row "sample,VOL,CO2,O2,EKG", then one row a sample index
// from 0, each cell the sample as the chart reads it; a channel whose samples
// the log does not hold (a short log, an odd last byte) has empty cells there.
// Rows end in LF; there are as many as the longest channel in the log has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/exports.h"

namespace nuv {

std::string ChannelsAsCsv(const uint8_t* log, size_t size);

// kv318com export ARDO###W.LOG and the chart's export: ARDO###W.csv in the
// export folder (or outDir). A log larger than the transfer buffer is refused,
// as the chart refuses to load it.
ExportResult ExportArdoLog(const std::string& name, const std::string& outDir);

} // namespace nuv
