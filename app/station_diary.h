// The station's diary: one line per event on standard output, so that a
// service's log reads as a station's diary:
//   2026-12-31T05:32:07+01:00 EVENT[: DETAILS]
// with the local time and its offset from UTC. UTF-8.
#pragma once

#include <string>

namespace nuv {

namespace console {
class LineOutput;
}

// Where the lines go; nullptr: nowhere.
void SetDiaryOutput(console::LineOutput* output);

// One line; details in UTF-8.
void Diary(const std::string& event, const std::string& details = "");

// The line as Diary writes it, without its end (tests).
std::string DiaryLine(const std::string& event, const std::string& details);

} // namespace nuv
