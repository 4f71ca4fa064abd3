// What the simulated devices send: the byte streams of each device, produced piece by
// piece so that long or endless streams never sit in memory whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nuv::sim {

// A small deterministic generator (splitmix64): the same seed gives the same stream on
// every platform, which std::uniform_*_distribution does not promise.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

  private:
    uint64_t state_;
};

// A value in [-1, 1) that depends only on its inputs: noise for random access.
double HashNoise(uint64_t seed, uint64_t index, uint64_t channel);

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Appends the next piece of the stream to out; false when nothing more is there now.
    virtual bool produce(std::vector<uint8_t>& out) = 0;
    // True while more bytes may still come later (a device that answers requests).
    virtual bool openEnded() const { return false; }
    // The earliest moment byte index may start (ns on the model's clock); originNs is when
    // the device began talking.
    virtual uint64_t releaseNs(uint64_t index, uint64_t originNs) const {
        (void)index;
        return originNs;
    }
};

struct Kv318BinaryParams {
    uint32_t tests = 3;
    uint32_t block = 1024;
    int32_t word3 = -1; // >= 0: the third word of the stream instead of block - 4
    uint64_t seed = 1;
};
std::unique_ptr<ByteSource> MakeKv318Binary(const Kv318BinaryParams& params);

struct PrinterTextParams {
    std::vector<uint8_t> header; // sent first, as is
    uint32_t tests = 3;
    uint8_t terminator = 0x19; // closes each test; appears nowhere else
    bool terminatorsOnly = false;
    std::string deviceName = "KV318";
    uint64_t seed = 1;
};
std::unique_ptr<ByteSource> MakePrinterText(const PrinterTextParams& params);

// One test of printer report text, without its terminator. Never holds 0x19 or '-'.
void AppendPrinterTest(std::vector<uint8_t>& out, Rng& rng, uint32_t testNumber,
                       const std::string& deviceName);

constexpr uint64_t kArdoLayoutBytes = 409600;
struct ArdoParams {
    uint64_t bytes = kArdoLayoutBytes; // past the layout it repeats from its start
    uint64_t seed = 1;
};
std::unique_ptr<ByteSource> MakeArdo(const ArdoParams& params);
// The signed sample at an even byte offset of the layout.
int16_t ArdoSampleAt(uint64_t offset, uint64_t seed);

struct CalibrationParams {
    uint64_t samples = 0;         // 0: endless
    uint32_t rate = 50;           // samples a second
    std::vector<uint32_t> bursts; // byte sizes sent together, in rotation; empty: sample by sample
    uint64_t seed = 1;
};
std::unique_ptr<ByteSource> MakeCalibration(const CalibrationParams& params);
// Channel 0..2 of sample index.
int16_t CalibrationValue(uint64_t sample, int channel, uint64_t seed);

} // namespace nuv::sim
