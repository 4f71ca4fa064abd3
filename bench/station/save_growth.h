// Whether a transmission's cost grows with the numbered files of the data
// directory: a KV318 text station, and `kv318com receive --save` as its peer,
// each into a directory that holds 25 and then 400 numbered files of every
// name a transmission saves.
#pragma once

#include <string>

// Runs the rounds under root (the benchmark's own directory) and prints the
// ratios; false when a goal is not met or an output is wrong.
bool MeasureSaveGrowth(const std::string& root, int rounds);
