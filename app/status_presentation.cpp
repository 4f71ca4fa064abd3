/*
 * Turns status texts into the exact characters to write and returns them, leaving the writing and
 * the clock to the caller. status() either redraws one terminal line through terminalLine() or, in
 * Lines mode, emits a line at once or parks a statistics text in held_. A parked text leaves
 * through tick() when its interval is over, or through beforeOwnLine() ahead of other output.
 */
#include "app/status_presentation.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/cp1250.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

constexpr uint32_t kBufferSize = 409600;
constexpr int kBarCells = 20;
constexpr uint64_t kMinRateUs = 200000; // a rate over less time says little

// Evaluated at compile time, so a format without '%' fails the build instead of reading past its
// end.
constexpr std::string_view fixedPartOf(const char* format) {
    size_t n = 0;
    while (format[n] != '%')
        ++n;
    return std::string_view(format, n);
}
constexpr std::string_view kStatisticsPrefix = fixedPartOf(texts::kArdoStatistics);
constexpr std::string_view kTestsPrefix = fixedPartOf(texts::kStatusTextTests);
static_assert(kTestsPrefix == fixedPartOf(texts::kStatusBinaryTests));

bool isStatistics(std::string_view text) {
    return text.starts_with(kStatisticsPrefix);
}

// The count of tests still expected in a "Test %u ..." line, or -1.
long testsLeft(std::string_view text) {
    if (!text.starts_with(kTestsPrefix) || text.size() == kTestsPrefix.size())
        return -1;
    // strtol needs a terminated string, which a view does not promise.
    std::string rest(text.substr(kTestsPrefix.size()));
    char* end = nullptr;
    long n = std::strtol(rest.c_str(), &end, 10);
    // Digits must be followed by a space: "12 " gives 12, a bare "12" gives -1.
    return end != rest.c_str() && *end == ' ' ? n : -1;
}

// The first columns of a UTF-8 text (one column a code point).
std::string firstColumns(const std::string& text, int columns) {
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) take no column, so the cut never splits a character.
        bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && seen++ == columns)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

StatusPresentation::StatusPresentation(Mode mode, int width)
    : mode_(mode), width_(width < 20 ? 20 : width) {}

std::string StatusPresentation::bar(double fraction) const {
    if (fraction < 0)
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    // Rounds to the nearest cell: 0.33 gives 7 of 20. The clamping above keeps kBarCells - full
    // from going negative.
    int full = static_cast<int>(fraction * kBarCells + 0.5);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100 + 0.5));
    return "[" + std::string(full, '#') + std::string(kBarCells - full, '.') + "] " + percent;
}

std::string StatusPresentation::terminalLine(std::string_view text, uint32_t bytes,
                                             uint64_t nowUs) {
    std::string front;
    char figures[96] = "";
    if (isStatistics(text)) {
        front = bar(static_cast<double>(bytes) / kBufferSize);
        uint64_t spanUs = nowUs - firstByteUs_;
        // Bytes that came with the first sighting are left out of the rate: 100 at 1 s and 2100 at
        // 3 s give 1000 B/s.
        if (firstByteUs_ != 0 && spanUs >= kMinRateUs)
            std::snprintf(figures, sizeof figures, " %u of %u B, %.0f B/s", bytes, kBufferSize,
                          (bytes - firstBytes_) * 1e6 / static_cast<double>(spanUs));
        else
            std::snprintf(figures, sizeof figures, " %u of %u B", bytes, kBufferSize);
    } else if (long left = testsLeft(text); left >= 0) {
        // The highest count seen stands for the total: 10, then 7 left, draws 30%.
        if (static_cast<unsigned long>(left) > testsAnnounced_)
            testsAnnounced_ = static_cast<unsigned>(left);
        double done = testsAnnounced_ == 0
                          ? 1.0
                          : static_cast<double>(testsAnnounced_ - left) / testsAnnounced_;
        front = bar(done);
        std::snprintf(figures, sizeof figures, " %ld of %u tests left, %u B", left, testsAnnounced_,
                      bytes);
    }
    std::string line =
        front.empty() ? Cp1250ToUtf8(text) : front + figures + "  " + Cp1250ToUtf8(text);
    lineInPlace_ = true;
    // Staying one column short avoids a wrap, which "\r" could not undo; the final sequence erases
    // the rest of a longer old line.
    return "\r" + firstColumns(line, width_ - 1) + "\x1b[K";
}

// text is taken by value because callers pass held_, which is cleared here first.
std::string StatusPresentation::emitStatistics(std::string text, uint64_t nowUs) {
    held_.clear();
    statisticsShown_ = true;
    lastStatisticsUs_ = nowUs;
    return Cp1250ToUtf8(text) + "\n";
}

std::string StatusPresentation::status(std::string_view text, uint32_t bytes, uint64_t nowUs) {
    if (bytes > 0 && firstByteUs_ == 0) {
        firstByteUs_ = nowUs;
        firstBytes_ = bytes;
    }
    // After beforeOwnLine() has ended the terminal line, the same text is drawn again.
    if (text == last_ && (mode_ == Mode::Lines || lineInPlace_))
        return "";
    if (mode_ == Mode::Terminal) {
        last_ = text;
        return terminalLine(text, bytes, nowUs);
    }
    last_ = text;
    if (isStatistics(text)) {
        if (!statisticsShown_ || nowUs - lastStatisticsUs_ >= kStatisticsIntervalUs)
            return emitStatistics(last_, nowUs);
        // A newer count replaces the held one: printed at 5.0 s, held at 5.4 and 5.7, tick() at
        // 6.0 prints the 5.7 text.
        held_ = last_;
        return "";
    }
    std::string out = beforeOwnLine();
    return out + Cp1250ToUtf8(text) + "\n";
}

std::string StatusPresentation::tick(uint64_t nowUs) {
    if (held_.empty() || nowUs < dueUs())
        return "";
    return emitStatistics(held_, nowUs);
}

std::string StatusPresentation::beforeOwnLine() {
    if (mode_ == Mode::Terminal) {
        if (!lineInPlace_)
            return "";
        lineInPlace_ = false;
        return "\n";
    }
    if (held_.empty())
        return "";
    // Passing the old time keeps this early flush from restarting the interval.
    return emitStatistics(held_, lastStatisticsUs_);
}

} // namespace nuv
