// What `kv318com receive` prints for the status line as it changes, decided
// apart from how the text is written (the writer may drop lines that are not
// final, and must not block the reception).
//
// On a terminal the status is one line rewritten in place, with a bar: for the
// Ardo statistics the bytes of the transfer buffer and bytes per second, for the
// test counts of KV318/KV146 the tests done of those announced and the bytes.
// Lines of their own (error:, saved:, port:) end the rewritten line first.
// On a pipe or a file every status change is one line, except the statistics
// line, which is printed at most once a second and always as the last count
// before the next other text and at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nuv {

class StatusPresentation {
  public:
    enum class Mode { Terminal, Lines };
    static constexpr uint64_t kStatisticsIntervalUs = 1000000;

    // width: the terminal's columns (Terminal mode).
    StatusPresentation(Mode mode, int width);

    // A new status text (code page 1250) with the bytes received so far, at nowUs.
    // Returns the UTF-8 text to write to standard output now (often empty).
    std::string status(std::string_view text, uint32_t bytes, uint64_t nowUs);

    // Before a line of its own (on either stream): the held statistics line, and
    // the end of a line rewritten in place.
    std::string beforeOwnLine();

    // A statistics line held back waits until this time (0: nothing held).
    uint64_t dueUs() const { return held_.empty() ? 0 : lastStatisticsUs_ + kStatisticsIntervalUs; }
    // What is due at nowUs: the held statistics line once its second is over.
    std::string tick(uint64_t nowUs);

    // The end of the output: the held line, the end of the line in place.
    std::string finish() { return beforeOwnLine(); }

  private:
    std::string terminalLine(std::string_view text, uint32_t bytes, uint64_t nowUs);
    std::string bar(double fraction) const;
    std::string emitStatistics(std::string text, uint64_t nowUs);

    Mode mode_;
    int width_;
    std::string last_; // the last status text shown or held (code page 1250)
    bool lineInPlace_ = false;
    std::string held_; // Lines: a statistics line not printed yet
    uint64_t lastStatisticsUs_ = 0;
    bool statisticsShown_ = false;
    uint64_t firstByteUs_ = 0; // when bytes were first seen, for bytes per second
    uint32_t firstBytes_ = 0;
    unsigned testsAnnounced_ = 0;
};

} // namespace nuv
