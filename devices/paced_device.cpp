/*
 * Releases the bytes of a ByteSource at the moments a real line would deliver them. refill() keeps
 * a piece in buf_, dueNs() computes when its next byte is complete, and catchUp() moves out
 * whatever is due. Changes to the line or modem lines first catch up into ready_ under the old
 * state, and advance() hands those bytes out ahead of newer ones. Callers count in microseconds,
 * the inside in nanoseconds.
 */
#include "devices/paced_device.h"

#include <algorithm>
#include <limits>

namespace nuv::sim {

namespace {

constexpr size_t kFastPiece = 65536;  // at most this much per advance() at pace=fast
constexpr uint64_t kBitsPerByte = 10; // start bit, 8 data bits, stop bit

std::string formatName(const LineSettings& line) {
    std::string text = std::to_string(line.dataBits);
    text += static_cast<char>(line.parity >= 'a' ? line.parity - 'a' + 'A' : line.parity);
    text += line.stopBitsTimes2 == 3 ? "1.5" : std::to_string(line.stopBitsTimes2 / 2);
    return text;
}

bool is8N1(const LineSettings& line) {
    return line.dataBits == 8 && (line.parity == 'n' || line.parity == 'N') &&
           line.stopBitsTimes2 == 2;
}

} // namespace

PacedDevice::PacedDevice(std::string name, const CommonOptions& options,
                         std::unique_ptr<ByteSource> source)
    : name_(std::move(name)), options_(options), source_(std::move(source)) {
    if (options_.stopAfter) {
        options_.hangupAfter = true; // a device that vanishes mid-stream
    }
    // Loads the first piece now, so an empty stream counts as ended from the start.
    refill();
}

void PacedDevice::refill() {
    if (byteReady()) {
        return;
    }
    buf_.clear();
    bufPos_ = 0;
    // produce() may return true without adding bytes, hence the loop.
    while (buf_.empty() && !sourceDone_) {
        if (source_->produce(buf_)) {
            continue;
        }
        if (source_->openEnded()) {
            // sourceDone_ stays false, so a later refill asks the source again.
            return;
        }
        sourceDone_ = true;
        for (uint64_t i = 0; i < options_.trailing; ++i) {
            buf_.push_back(static_cast<uint8_t>('A' + i % 26)); // no terminator among them
        }
    }
}

void PacedDevice::noteNow(uint64_t nowUs) {
    lastNowNs_ = std::max(lastNowNs_, nowUs * 1000);
}

uint64_t PacedDevice::dueNs() const {
    // At 9600 baud a byte takes 1,041,666 ns. The callers check talking_ first, which rules out a
    // baud of 0.
    uint64_t byteNs = options_.linePace ? kBitsPerByte * 1'000'000'000ULL / line_.baud : 0;
    // The silence of pause-after, beyond the line time.
    uint64_t gap =
        options_.pauseAfter != 0 && pos_ == options_.pauseAfter ? options_.pauseMs * 1'000'000 : 0;
    uint64_t start = std::max(lastAtNs_ + gap, source_->releaseNs(pos_, originNs_));
    return start + byteNs;
}

void PacedDevice::catchUp(uint64_t nowNs, std::vector<uint8_t>& out, size_t limit) {
    size_t added = 0;
    while (talking_ && byteReady() && !stoppedEarly() && added < limit) {
        uint64_t due = dueNs();
        if (due > nowNs) {
            return;
        }
        out.push_back(buf_[bufPos_++]);
        ++pos_;
        ++added;
        // Counting from the due time rather than from now keeps the rate exact however seldom
        // advance() is called.
        lastAtNs_ = due;
        refill();
    }
}

void PacedDevice::updateTalking(uint64_t nowNs) {
    bool talking = refusal().empty();
    if (talking && !talking_) {
        if (!started_) {
            started_ = true;
            originNs_ = nowNs;
        }
        // Restarts the line time on each resumption, so a silent spell is not made up in a burst;
        // originNs_ keeps the first start.
        lastAtNs_ = nowNs;
    }
    talking_ = talking;
}

void PacedDevice::setLine(const LineSettings& line, uint64_t nowUs) {
    noteNow(nowUs);
    // Must precede the change: bytes due by now belong to the old speed.
    catchUp(nowUs * 1000, ready_, std::numeric_limits<size_t>::max());
    line_ = line;
    updateTalking(nowUs * 1000);
}

void PacedDevice::setModemLines(const ModemLines& lines, uint64_t nowUs) {
    noteNow(nowUs);
    catchUp(nowUs * 1000, ready_, std::numeric_limits<size_t>::max());
    ModemLines before = lines_;
    if (before.dtr == lines.dtr && before.rts == lines.rts) {
        return;
    }
    history_.push_back(lines);
    lines_ = lines;
    onModemLines(before, lines, nowUs * 1000);
    // Picks up what onModemLines() may have queued.
    refill();
    updateTalking(nowUs * 1000);
}

void PacedDevice::advance(uint64_t nowUs, std::vector<uint8_t>& out) {
    noteNow(nowUs);
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
    // At fast pace bytes take no line time, so an endless source could keep the loop running
    // forever without the limit.
    catchUp(nowUs * 1000, out, options_.linePace ? std::numeric_limits<size_t>::max() : kFastPiece);
}

std::optional<uint64_t> PacedDevice::nextByteAt() const {
    if (!ready_.empty()) {
        return lastNowNs_ / 1000;
    }
    if (!talking_ || !byteReady() || stoppedEarly()) {
        return std::nullopt;
    }
    // Rounds up: a byte due at 1,041,666 ns is reported as 1042 µs, as advance(1041) would not
    // release it yet.
    return (dueNs() + 999) / 1000;
}

bool PacedDevice::streamEnded() const {
    return stoppedEarly() || (sourceDone_ && !byteReady());
}

bool PacedDevice::finished() const {
    return streamEnded() && ready_.empty();
}

bool PacedDevice::hungUp() const {
    // Waits for ready_ to be collected, so no byte is lost to the hang-up.
    return ready_.empty() && options_.hangupAfter && streamEnded();
}

// The text also steers the device: updateTalking() lets it send only while this is empty.
std::string PacedDevice::refusal() const {
    if (line_.baud == 0) {
        return "the port's line settings are not set up yet";
    }
    if (options_.speed != 0 && line_.baud != options_.speed) {
        return "device talks at " + std::to_string(options_.speed) +
               " bit/s, the port was set to " + std::to_string(line_.baud) + " bit/s";
    }
    if (options_.speed != 0 && !is8N1(line_)) {
        return "device talks 8N1, the port was set to " + formatName(line_);
    }
    if (options_.flowDtr && !lines_.dtr) {
        return "DTR is low: the device sends only while DTR is raised";
    }
    return {};
}

} // namespace nuv::sim
