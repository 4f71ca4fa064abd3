/*
 * Generates the byte streams of simulated devices: KV318 binary blocks, printed spirometry
 * reports, Ardo channel data and calibration samples. Each source appends its next piece in
 * produce, remembers its progress between calls and returns false once nothing is left. The first
 * two draw from a running Rng, so a block or report depends on the draws before it. The other two
 * compute a sample from its index and the seed through HashNoise, so ArdoSampleAt and
 * CalibrationValue give the same value in whatever order they are asked.
 */
#include "devices/content.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace nuv::sim {

// SplitMix64: the state only steps by a fixed odd constant, and the shifts and multiplications
// scramble a copy of it. The state therefore runs through all 64-bit values before it repeats.
uint64_t Rng::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A throwaway Rng turns the three numbers into one repeatable value, with 0.25 from unit()
// becoming -0.5. The shift leaves the low three bits to the channel, so channels 0 to 7 never
// share a key with another index under the same seed.
double HashNoise(uint64_t seed, uint64_t index, uint64_t channel) {
    Rng rng(seed * 0x100000001B3ULL ^ (index << 3) ^ channel);
    return rng.unit() * 2.0 - 1.0;
}

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Rounds first and then limits, so an overshooting curve flattens at the 16-bit ends instead of
// wrapping to the other sign.
int16_t clamp16(double value) {
    return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

// Low byte first whatever the host's byte order: 0x00AA goes out as AA 00.
void appendWord(std::vector<uint8_t>& out, uint16_t word) {
    out.push_back(static_cast<uint8_t>(word & 0xFF));
    out.push_back(static_cast<uint8_t>(word >> 8));
}

void appendText(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void appendLine(std::vector<uint8_t>& out, std::string_view text) {
    appendText(out, text);
    appendText(out, "\r\n");
}

void appendEsc(std::vector<uint8_t>& out, char code) {
    out.push_back(0x1B);
    out.push_back(static_cast<uint8_t>(code));
}

// ---- KV318 binary: N blocks of S bytes, curve data after a small block header ----

class Kv318Binary : public ByteSource {
  public:
    explicit Kv318Binary(const Kv318BinaryParams& params) : params_(params), rng_(params.seed) {}

    // The first call gives only the four header bytes, and each later call one whole block. With
    // no tests the stream is the header alone.
    bool produce(std::vector<uint8_t>& out) override {
        if (!headerSent_) {
            appendWord(out, 0x00AA);
            appendWord(out, static_cast<uint16_t>(params_.tests));
            headerSent_ = true;
            return true;
        }
        if (blocksSent_ >= params_.tests) {
            return false;
        }
        appendBlock(out);
        ++blocksSent_;
        return true;
    }

  private:
    void appendBlock(std::vector<uint8_t>& out) {
        std::vector<uint8_t> block;
        block.reserve(params_.block);
        uint16_t first = static_cast<uint16_t>(params_.block - 4);
        // A word3 of 0 or more replaces the first word of the first block only, which is the third
        // word of the stream after the two of the header. A negative value leaves the usual block
        // size less 4.
        if (blocksSent_ == 0 && params_.word3 >= 0) {
            first = static_cast<uint16_t>(params_.word3);
        }
        appendWord(block, first);
        appendWord(block, static_cast<uint16_t>(blocksSent_ + 1));
        // Three words precede the samples: a block of 206 bytes holds (206 - 6) / 2 = 100 of them.
        // An odd size of 207 also holds 100 and leaves one byte to fill.
        size_t samples = params_.block >= 6 ? (params_.block - 6) / 2 : 0;
        appendWord(block, static_cast<uint16_t>(samples));
        double peakFlow = 7000.0 + 3000.0 * rng_.unit();
        double inspiratoryFlow = 4000.0 + 2000.0 * rng_.unit();
        for (size_t i = 0; block.size() + 2 <= params_.block && i < samples; ++i) {
            double x = static_cast<double>(i) / static_cast<double>(std::max<size_t>(samples, 1));
            double flow = 0;
            // The curve climbs from 0 to peakFlow over the first 6 % of the block, falls in a
            // straight line to 0 at 60 %, and ends in a negative half sine. The pieces meet: at x
            // = 0.06 the second gives 0.54 / 0.54 of the peak. Halfway down, at x = 0.33, it gives
            // half.
            if (x < 0.06) {
                flow = peakFlow * x / 0.06;
            } else if (x < 0.6) {
                flow = peakFlow * (0.6 - x) / 0.54;
            } else {
                flow = -inspiratoryFlow * std::sin(std::numbers::pi * (x - 0.6) / 0.4);
            }
            // The noise is at most 20 either way. The cast to an unsigned word keeps the bit
            // pattern of negative flows.
            appendWord(block, static_cast<uint16_t>(clamp16(flow + 40.0 * (rng_.unit() - 0.5))));
        }
        // Brings the block to its exact size: zeros fill an odd last byte, and a size below 6 cuts
        // the three leading words short.
        block.resize(params_.block, 0);
        out.insert(out.end(), block.begin(), block.end());
    }

    Kv318BinaryParams params_;
    Rng rng_;
    bool headerSent_ = false;
    uint32_t blocksSent_ = 0;
};

// ---- printer text: reports with CR LF lines, ESC pairs, box frames, control bytes ----

struct Parameter {
    const char* name;
    double low;
    double high;
};

// A report prints rows from the top of this table, so the order decides which parameters are
// always present. Each low end is above 0, which keeps the norm that AppendPrinterTest divides by
// above 0 too.
constexpr std::array<Parameter, 10> kParameters{{{"FVC [l]", 2.5, 5.8},
                                                 {"FEV1 [l]", 2.0, 4.6},
                                                 {"FEV1/FVC [%]", 65, 88},
                                                 {"PEF [l/s]", 5.0, 11.0},
                                                 {"MEF75 [l/s]", 4.0, 9.0},
                                                 {"MEF50 [l/s]", 2.5, 6.0},
                                                 {"MEF25 [l/s]", 0.8, 2.9},
                                                 {"FIVC [l]", 2.4, 5.6},
                                                 {"VC IN [l]", 2.6, 5.9},
                                                 {"MVV [l/min]", 90, 190}}};

constexpr std::array<const char*, 6> kPatients{"KOWALSKI JAN",     "NOWAK ANNA",
                                               "W\x91GLARZ PIOTR", "ZIELINSKA EWA",
                                               "KOZLOWSKI ADAM",   "MAZUR BEATA"};

constexpr uint8_t kVertical = 0xB3, kRightT = 0xB4, kTopRight = 0xBF, kBottomLeft = 0xC0,
                  kBottomT = 0xC1, kTopT = 0xC2, kLeftT = 0xC3, kHorizontal = 0xC4, kCross = 0xC5,
                  kBottomRight = 0xD9, kTopLeft = 0xDA;

// Widths between the vertical lines, shared by appendRule and appendRow so that frames and cells
// line up: 44 characters and 5 lines make 49 bytes before CR LF.
constexpr std::array<size_t, 4> kColumns{16, 10, 10, 8};

void appendRule(std::vector<uint8_t>& out, uint8_t left, uint8_t middle, uint8_t right) {
    out.push_back(left);
    for (size_t c = 0; c < kColumns.size(); ++c) {
        out.insert(out.end(), kColumns[c], kHorizontal);
        out.push_back(c + 1 < kColumns.size() ? middle : right);
    }
    appendText(out, "\r\n");
}

void appendRow(std::vector<uint8_t>& out, const std::array<std::string, 4>& cells) {
    out.push_back(kVertical);
    for (size_t c = 0; c < kColumns.size(); ++c) {
        // The leading blank counts towards the width, so the first column shows at most 15
        // characters of its cell; the resize cuts longer text and pads shorter.
        std::string cell = " " + cells[c];
        cell.resize(kColumns[c], ' ');
        appendText(out, cell);
        out.push_back(kVertical);
    }
    appendText(out, "\r\n");
}

// The pattern may use fewer than three values, since printf ignores surplus arguments, but those
// it uses must be floating-point conversions; formatInt is the counterpart for unsigned ones.
// Results are cut to 95 characters.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), pattern, a, b, c);
    return text.data();
}

std::string formatInt(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), pattern, a, b, c);
    return text.data();
}

} // namespace

// Appends one report, from the ESC @ at its start to the zero bytes after the form feed. Each draw
// advances the caller's rng, so adding or removing one changes the rest of this report and those
// after it. The byte that ends a test in the stream is not written here but by
// PrinterText::produce.
void AppendPrinterTest(std::vector<uint8_t>& out, Rng& rng, uint32_t testNumber,
                       const std::string& deviceName) {
    appendEsc(out, '@');
    if (rng.below(3) == 0) {
        out.push_back(0x01);
    }
    appendEsc(out, 'E');
    appendText(out, deviceName + "   RAPORT BADANIA SPIROMETRYCZNEGO");
    appendEsc(out, 'F');
    appendText(out, "\r\n");
    appendLine(out, formatInt("Badanie nr %04u", testNumber) +
                        formatInt("     Data %02u.%02u.", 1 + rng.below(28), 1 + rng.below(12)) +
                        formatInt("%u     Godz. ", 1990 + rng.below(8)) +
                        formatInt("%02u:%02u", rng.below(24), rng.below(60)));
    appendLine(out, std::string("Pacjent: ") + kPatients[rng.below(kPatients.size())]);
    appendLine(out,
               formatInt("Wiek %u lat   Wzrost %u cm   ", 18 + rng.below(70), 150 + rng.below(50)) +
                   formatInt("Waga %u kg", 45 + rng.below(70)));
    if (rng.below(2) == 0) {
        appendText(out, "\n"); // a bare line feed: one more blank line on the printer
    }
    appendText(out, "\r\n");
    appendRule(out, kTopLeft, kTopT, kTopRight);
    appendRow(out, {"Parametr", "Wynik", "Norma", "%Norm"});
    appendRule(out, kLeftT, kCross, kRightT);
    // With ten parameters below(6) adds 0 to 5, giving 5 to 10 rows, so the index stays inside the
    // table. A table of fewer than four entries would make the subtraction wrap.
    size_t rows = 5 + rng.below(kParameters.size() - 4);
    for (size_t r = 0; r < rows; ++r) {
        const Parameter& p = kParameters[r];
        double value = p.low + (p.high - p.low) * rng.unit();
        // The norm lies between 40 % and 70 % of the parameter's range: for FVC from 2.5 + 3.3 *
        // 0.4 = 3.82 to 4.81.
        double normal = p.low + (p.high - p.low) * (0.4 + 0.3 * rng.unit());
        // The percentage comes from the unrounded numbers, so it can differ slightly from what the
        // two printed decimals give.
        appendRow(out, {p.name, format("%.2f", value), format("%.2f", normal),
                        formatInt("%u", static_cast<unsigned>(std::lround(100 * value / normal)))});
    }
    appendRule(out, kBottomLeft, kBottomT, kBottomRight);
    appendText(out, "\r\n");
    // Bold by striking the word twice: CR without LF returns the head over the same line.
    appendText(out, "Ocena:\rOcena: ");
    appendEsc(out, '4');
    // The literal is split after \x91 because a hex escape takes in every hex digit that follows,
    // and the "a" of the next word is one.
    appendText(out, rng.below(2) == 0 ? "wynik w normi\x91"
                                      : "obturacja \x91"
                                        "agodna");
    appendEsc(out, '5');
    appendText(out, "\r\n");
    appendText(out, "Uwagi:\tbrak\r\n");
    // Underlined signature line: underscores, then backspaces, then the letters over them.
    appendText(out, "Lekarz: ______\x08\x08\x08\x08\x08\x08 Podpis\r\n");
    appendText(out, "\x0C");
    // One to three zero bytes follow the form feed, so the terminator does not come directly after
    // it.
    out.insert(out.end(), 1 + rng.below(3), 0x00);
}

namespace {

class PrinterText : public ByteSource {
  public:
    explicit PrinterText(const PrinterTextParams& params) : params_(params), rng_(params.seed) {}

    // The header is a piece of its own. When it is empty the first call appends nothing and still
    // returns true, so only false marks the end.
    bool produce(std::vector<uint8_t>& out) override {
        if (!headerSent_) {
            out.insert(out.end(), params_.header.begin(), params_.header.end());
            headerSent_ = true;
            return true;
        }
        if (testsSent_ >= params_.tests) {
            return false;
        }
        // With terminatorsOnly a test shrinks to its terminator: three tests give the header and
        // three bytes.
        if (!params_.terminatorsOnly) {
            AppendPrinterTest(out, rng_, testsSent_ + 1, params_.deviceName);
        }
        out.push_back(params_.terminator);
        ++testsSent_;
        return true;
    }

  private:
    PrinterTextParams params_;
    Rng rng_;
    bool headerSent_ = false;
    uint32_t testsSent_ = 0;
};

// ---- Ardo: VOL, CO2, O2, a gap, EKG; signed 16-bit LE samples at fixed offsets ----

constexpr uint64_t kVolStart = 0, kCo2Start = 32768, kO2Start = 65536, kGapStart = 98304,
                   kEkgStart = 131072;
// The VOL, CO2 and O2 areas are 32768 bytes each, or 16384 samples, which last 655.36 seconds at
// this rate.
constexpr double kBreathSampleRate = 25.0; // VOL, CO2, O2 samples a second
constexpr double kEkgSampleRate = 250.0;

struct Breath {
    double phase;  // 0..1 within the breath: inspiration first
    double period; // seconds
};

// Each seed has one fixed period between 3.6 and 4.4 seconds, and the wobble stretches and
// squeezes the breaths around it over 47 seconds. The wobble changes by at most about 0.02 cycles
// a second against at least 0.227 from the period, so the phase never runs backwards. Taking the
// floor keeps it in range even when the wobble makes cycles negative near the start: -0.1 becomes
// 0.9.
Breath breathAt(double seconds, uint64_t seed) {
    double period = 3.6 + 0.8 * (HashNoise(seed, 0, 99) + 1.0) / 2.0;
    double wobble = 0.15 * std::sin(kTwoPi * seconds / 47.0 + 3.0 * HashNoise(seed, 1, 99));
    double cycles = seconds / period + wobble;
    return {cycles - std::floor(cycles), period};
}

constexpr double kInspiration = 0.4;

// Rises along half a cosine to kTidal at the end of inspiration, then decays exponentially. At
// phase 1 about 35 of 5200 are left, so the step to 0 at the next breath is small.
double volume(double phase) {
    constexpr double kTidal = 5200.0;
    if (phase < kInspiration) {
        return kTidal * (1.0 - std::cos(std::numbers::pi * phase / kInspiration)) / 2.0;
    }
    return kTidal * std::exp(-(phase - kInspiration) / 0.12);
}

double carbonDioxide(double phase) {
    constexpr double kPlateau = 3800.0;
    if (phase < 0.04) { // the end-tidal value falls away as inspiration begins
        return kPlateau * (1.0 - phase / 0.04);
    }
    if (phase < kInspiration) {
        return 0.0;
    }
    double sinceExpiration = phase - kInspiration;
    double rise = 1.0 - std::exp(-sinceExpiration / 0.03);
    // The plateau climbs from 90 % to 100 % during expiration, so phase 1 ends at practically
    // 3800, the value from which the next breath's fall starts.
    double slope = 0.9 + 0.1 * sinceExpiration / (1.0 - kInspiration);
    return kPlateau * rise * slope;
}

double gauss(double t, double centre, double width) {
    double z = (t - centre) / width;
    return std::exp(-z * z);
}

// Sums five bell curves placed in seconds around the tall one at tau = 0, on a slow baseline swing
// of 60. At 70 beats a minute tau runs from -0.3 to about 0.557. The outer curves, at -0.16 and
// 0.28, have faded to almost nothing at both ends, so consecutive beats join without a jump.
double ecg(double seconds, uint64_t seed) {
    constexpr double kRr = 60.0 / 70.0;
    double sinus = 0.04 * std::sin(kTwoPi * seconds / 4.0); // breathing moves the rhythm a little
    double beats = seconds / kRr + sinus + HashNoise(seed, 2, 99);
    double tau = (beats - std::floor(beats) - 0.35) * kRr; // R peak at 35 % of the beat
    double value = 150.0 * gauss(tau, -0.16, 0.025) - 120.0 * gauss(tau, -0.025, 0.01) +
                   1400.0 * gauss(tau, 0.0, 0.011) - 300.0 * gauss(tau, 0.03, 0.012) +
                   350.0 * gauss(tau, 0.28, 0.05);
    return value + 60.0 * std::sin(kTwoPi * seconds / 4.0);
}

} // namespace

int16_t ArdoSampleAt(uint64_t offset, uint64_t seed) {
    // Offsets past the layout start again at VOL, so a longer stream repeats the same data.
    offset %= kArdoLayoutBytes;
    if (offset >= kGapStart && offset < kEkgStart) {
        return 0;
    }
    if (offset >= kEkgStart) {
        uint64_t index = (offset - kEkgStart) / 2;
        double noise = 8.0 * HashNoise(seed, index, 4);
        return clamp16(ecg(static_cast<double>(index) / kEkgSampleRate, seed) + noise);
    }
    // Picks the area the offset lies in, and the index then counts samples from its start. Offset
    // 32770 is CO2 sample 1, taken at 0.04 seconds. Equal indexes share one breath phase, which
    // keeps the three traces aligned in time.
    uint64_t channelStart = offset >= kO2Start ? kO2Start : offset >= kCo2Start ? kCo2Start : 0;
    uint64_t index = (offset - channelStart) / 2;
    Breath breath = breathAt(static_cast<double>(index) / kBreathSampleRate, seed);
    // The area's start serves as the channel number, so the three traces do not carry identical
    // noise.
    double noise = 10.0 * HashNoise(seed, index, channelStart);
    if (channelStart == kVolStart) {
        return clamp16(volume(breath.phase) + noise);
    }
    double co2 = carbonDioxide(breath.phase);
    if (channelStart == kCo2Start) {
        return clamp16(co2 + noise);
    }
    // O2 mirrors CO2: 2100 while CO2 is 0, down to 1600 at the plateau of 3800.
    return clamp16(2100.0 - co2 * 500.0 / 3800.0 + noise);
}

namespace {

class Ardo : public ByteSource {
  public:
    explicit Ardo(const ArdoParams& params) : params_(params) {}

    bool produce(std::vector<uint8_t>& out) override {
        constexpr uint64_t kPiece = 4096;
        if (sent_ >= params_.bytes) {
            return false;
        }
        uint64_t end = std::min(params_.bytes, sent_ + kPiece);
        for (uint64_t offset = sent_; offset < end; ++offset) {
            // Each byte looks up its whole sample at the even offset below it: byte 5 is the high
            // byte of the sample at 4. A length that is odd therefore ends on a low byte.
            auto word = static_cast<uint16_t>(ArdoSampleAt(offset & ~1ULL, params_.seed));
            out.push_back(static_cast<uint8_t>((offset & 1) == 0 ? word & 0xFF : word >> 8));
        }
        sent_ = end;
        return true;
    }

  private:
    ArdoParams params_;
    uint64_t sent_ = 0;
};

// ---- calibration: endless 6-byte samples at a steady rate ----

class Calibration : public ByteSource {
  public:
    // Turns the burst sizes into running starts: bursts of 10, 20 and 30 bytes start at 0, 10 and
    // 30 in a cycle of 60, which releaseNs repeats without end.
    explicit Calibration(const CalibrationParams& params) : params_(params) {
        for (uint32_t size : params_.bursts) {
            burstStarts_.push_back(cycleBytes_);
            cycleBytes_ += size;
        }
    }

    bool produce(std::vector<uint8_t>& out) override {
        constexpr uint64_t kPieceSamples = 128;
        for (uint64_t n = 0; n < kPieceSamples; ++n) {
            if (params_.samples != 0 && next_ >= params_.samples) {
                // A piece cut short by the limit still counts as output. With 130 samples the
                // calls give 128, then 2, and only the third returns false. A limit of 0 means
                // endless.
                return n != 0;
            }
            for (int channel = 0; channel < 3; ++channel) {
                appendWord(out,
                           static_cast<uint16_t>(CalibrationValue(next_, channel, params_.seed)));
            }
            ++next_;
        }
        return true;
    }

    // A sample leaves when it is complete; a burst leaves when its last byte is complete.
    uint64_t releaseNs(uint64_t index, uint64_t originNs) const override {
        // Rounds up to the end of the sample that holds the byte: indexes 0 to 5 wait for 6 bytes,
        // index 6 for 12.
        uint64_t readyAfterBytes = (index / 6 + 1) * 6;
        // Without bursts the cycle is 0, and this test also keeps the divisions below from
        // dividing by zero.
        if (cycleBytes_ != 0) {
            uint64_t cycle = index / cycleBytes_;
            uint64_t within = index % cycleBytes_;
            // The last start not above within is the burst that holds the byte. The first start is
            // 0, so there is always one. With bursts of 10, 20 and 30, index 75 is byte 15 of
            // cycle 1 and falls in the second burst, complete after 60 + 10 + 20 = 90 bytes.
            size_t burst = static_cast<size_t>(
                std::upper_bound(burstStarts_.begin(), burstStarts_.end(), within) -
                burstStarts_.begin() - 1);
            readyAfterBytes = cycle * cycleBytes_ + burstStarts_[burst] + params_.bursts[burst];
        }
        // Multiplying before dividing keeps the fraction of a second: 90 bytes at a rate of 100
        // samples, or 600 bytes, a second give 150 ms. The rate must not be 0.
        return originNs + readyAfterBytes * 1'000'000'000ULL / (6ULL * params_.rate);
    }

  private:
    CalibrationParams params_;
    std::vector<uint64_t> burstStarts_;
    uint64_t cycleBytes_ = 0;
    uint64_t next_ = 0;
};

} // namespace

// The shift is fixed for a seed and channel, so it moves the starting point of the wave without
// disturbing its period, which is counted in samples. Channel 0 stays within about 1204 of 200 and
// channel 1 within 804 of -4000; other channels swing about 25004 around 0, still inside 16 bits.
int16_t CalibrationValue(uint64_t sample, int channel, uint64_t seed) {
    double i = static_cast<double>(sample);
    double shift = 3.0 * HashNoise(seed, 0, 10 + static_cast<uint64_t>(channel));
    double noise = 4.0 * HashNoise(seed, sample, static_cast<uint64_t>(channel));
    switch (channel) {
    case 0:
        return clamp16(200.0 + 1200.0 * std::sin(kTwoPi * i / 3000.0 + shift) + noise);
    case 1:
        return clamp16(-4000.0 + 800.0 * std::sin(kTwoPi * i / 7000.0 + shift) + noise);
    default:
        return clamp16(25000.0 * std::sin(kTwoPi * i / 20000.0 + shift) + noise);
    }
}

// The new source belongs to the caller and works from its own copy of params, as do those of the
// three functions below.
std::unique_ptr<ByteSource> MakeKv318Binary(const Kv318BinaryParams& params) {
    return std::make_unique<Kv318Binary>(params);
}

std::unique_ptr<ByteSource> MakePrinterText(const PrinterTextParams& params) {
    return std::make_unique<PrinterText>(params);
}

std::unique_ptr<ByteSource> MakeArdo(const ArdoParams& params) {
    return std::make_unique<Ardo>(params);
}

std::unique_ptr<ByteSource> MakeCalibration(const CalibrationParams& params) {
    return std::make_unique<Calibration>(params);
}

} // namespace nuv::sim
