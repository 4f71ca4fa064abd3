#include "app/station_diary.h"

#include <ctime>

#include "platform/console/line_output.h"
#include "platform/fs/catalogue.h"

namespace nuv {
namespace {

console::LineOutput* diary = nullptr;

} // namespace

void SetDiaryOutput(console::LineOutput* output) {
    diary = output;
}

std::string DiaryLine(const std::string& event, const std::string& details) {
    std::string line = LocalTimeStamp(std::time(nullptr)) + " " + event;
    if (!details.empty())
        line += ": " + details;
    // One event, one line: a reason with a line break in it stays on its line.
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

void Diary(const std::string& event, const std::string& details) {
    if (diary != nullptr)
        diary->keep(DiaryLine(event, details) + "\n");
}

} // namespace nuv
