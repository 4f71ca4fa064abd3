// The device model behind every simulated device: it plays a byte stream at the line's
// pace once the line is set up the way the device talks, and holds it while the device
// refuses (wrong speed or format, DTR low where the device needs it).
#pragma once

#include "devices/content.h"
#include "devices/device_model.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuv::sim {

struct CommonOptions {
    uint64_t seed = 1;
    bool linePace = true; // false: as fast as the consumer takes
    uint32_t speed = 0;   // the speed the device talks at (8N1); 0: any speed and format
    bool flowDtr = false; // send only while DTR is raised
    uint64_t trailing = 0;
    std::optional<uint64_t> stopAfter;
    bool hangupAfter = false;
    uint64_t pauseAfter = 0; // silent for pauseMs after this many bytes; 0: no pause
    uint64_t pauseMs = 0;
};

class PacedDevice : public DeviceModel {
  public:
    PacedDevice(std::string name, const CommonOptions& options, std::unique_ptr<ByteSource> source);

    std::string_view name() const override { return name_; }
    void setLine(const LineSettings& line, uint64_t nowUs) override;
    void setModemLines(const ModemLines& lines, uint64_t nowUs) override;
    void advance(uint64_t nowUs, std::vector<uint8_t>& out) override;
    std::optional<uint64_t> nextByteAt() const override;
    bool finished() const override;
    std::string refusal() const override;
    bool hungUp() const override;
    const std::vector<ModemLines>& modemHistory() const override { return history_; }

    uint32_t speed() const { return options_.speed; }
    bool linePace() const { return options_.linePace; }

  protected:
    // A change of DTR or RTS, after the bytes sent before it are accounted for.
    virtual void onModemLines(const ModemLines& before, const ModemLines& after, uint64_t nowNs) {
        (void)before;
        (void)after;
        (void)nowNs;
    }
    // Call after a source that answers requests has got new bytes.
    void refill();
    // The far end hangs up once everything queued is sent.
    void hangUpAfterQueued() { options_.hangupAfter = true; }
    uint64_t lastNowNs() const { return lastNowNs_; }
    ByteSource& source() { return *source_; }

  private:
    void noteNow(uint64_t nowUs);
    void catchUp(uint64_t nowNs, std::vector<uint8_t>& out, size_t limit);
    void updateTalking(uint64_t nowNs);
    bool byteReady() const { return bufPos_ < buf_.size(); }
    uint64_t dueNs() const;
    bool stoppedEarly() const { return options_.stopAfter && pos_ >= *options_.stopAfter; }
    bool streamEnded() const;

    std::string name_;
    CommonOptions options_;
    std::unique_ptr<ByteSource> source_;
    std::vector<uint8_t> buf_; // produced, not yet sent; from bufPos_
    size_t bufPos_ = 0;
    bool sourceDone_ = false;
    uint64_t pos_ = 0;           // bytes sent so far
    std::vector<uint8_t> ready_; // sent, not yet handed out by advance()

    LineSettings line_{};
    ModemLines lines_{};
    std::vector<ModemLines> history_;
    bool talking_ = false;
    bool started_ = false;
    uint64_t originNs_ = 0;
    uint64_t lastAtNs_ = 0; // when the previous byte ended or talking resumed
    uint64_t lastNowNs_ = 0;
};

} // namespace nuv::sim
