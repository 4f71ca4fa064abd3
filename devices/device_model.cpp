/*
 * Turns a device text such as "kv146?tests=5" into a running model, and offers helpers that drive
 * or inspect one. MakeDeviceModel() parses the text, build() picks a factory by device name, and
 * that factory reads the shared options through readCommon(), then its own, and hands a byte
 * source to a PacedDevice. Two devices have no prepared stream: their bytes enter an AnswerQueue
 * while the model runs, from modem line edges for dtr2 and from push() for script. Bad texts
 * travel as SpecError up to MakeDeviceModel(), which turns them into nullptr and a message.
 */
#include "devices/device_model.h"

#include "devices/content.h"
#include "devices/device_options.h"
#include "devices/paced_device.h"
#include "devices/sim_stream.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace nuv::sim {

namespace {

// What a device falls back to when the text gives no speed, flow or pace. Initialised by position,
// so the field order matters to the brace lists in the factories; speed 0 means the device talks
// at any line speed.
struct Defaults {
    uint32_t speed;
    bool flowDtr;
    bool linePace;
};

// Reads the options shared by all devices; each factory calls it first and copies common.seed into
// its content parameters where it has any. The arguments of number() are key, fallback, lowest and
// highest value.
CommonOptions readCommon(SpecOptions& options, const Defaults& defaults) {
    CommonOptions common;
    common.seed = options.number("seed", 1, 0, UINT64_MAX);
    common.linePace =
        options.word("pace", defaults.linePace ? "line" : "fast", {"line", "fast"}) == "line";
    common.speed = static_cast<uint32_t>(options.number("speed", defaults.speed, 0, 4'000'000));
    common.flowDtr =
        options.word("flow", defaults.flowDtr ? "dtr" : "none", {"dtr", "none"}) == "dtr";
    common.trailing = options.number("trailing", 0, 0, 1 << 24);
    // Asked for by presence, because stop-after=0 is a legal request of its own and must not look
    // the same as leaving the key out.
    if (options.has("stop-after")) {
        common.stopAfter = options.number("stop-after", 0, 0, UINT64_MAX);
    }
    common.hangupAfter = options.flag("hangup");
    common.pauseAfter = options.number("pause-after", 0, 0, UINT64_MAX);
    // The fallback depends on pause-after read just above: pause-after=10 alone pauses for 1000
    // ms, while without it the pause is 0 ms long.
    common.pauseMs = options.number("pause-ms", common.pauseAfter != 0 ? 1000 : 0, 0, 3'600'000);
    return common;
}

constexpr Defaults kKv318Defaults{9600, true, true};

// Shares its name with the content factory that takes Kv318BinaryParams. The argument type decides
// which one is meant, so the call at the end reaches the content factory and does not recurse.
std::unique_ptr<DeviceModel> MakeKv318Binary(SpecOptions& options) {
    CommonOptions common = readCommon(options, kKv318Defaults);
    Kv318BinaryParams params;
    params.tests = static_cast<uint32_t>(options.number("tests", 3, 0, 65535));
    // The floor of 4 keeps block - 4, the value that opens a block, from dropping below zero in
    // unsigned arithmetic. The ceiling keeps the size within 16 bits.
    params.block = static_cast<uint32_t>(options.number("block", 1024, 4, 65535));
    // Without the key word3 stays at -1, which selects block - 4. The accepted range starts at 0,
    // so a given value can't be mistaken for that marker.
    if (options.has("word3")) {
        params.word3 = static_cast<int32_t>(options.number("word3", 0, 0, 65535));
    }
    params.seed = common.seed;
    return std::make_unique<PacedDevice>("kv318-binary", common, MakeKv318Binary(params));
}

std::unique_ptr<DeviceModel> makeKv318Text(SpecOptions& options) {
    CommonOptions common = readCommon(options, kKv318Defaults);
    PrinterTextParams params;
    params.tests = static_cast<uint32_t>(options.number("tests", 3, 0, 65535));
    // The test count goes out low byte first: tests=300 is 0x012C and gives BB 00 2C 01. The limit
    // of 65535 above is what lets it fit these two bytes.
    params.header = {0xBB, 0x00, static_cast<uint8_t>(params.tests & 0xFF),
                     static_cast<uint8_t>(params.tests >> 8)};
    params.terminator = 0x19;
    params.deviceName = "KV318";
    params.seed = common.seed;
    return std::make_unique<PacedDevice>("kv318-text", common, MakePrinterText(params));
}

// What the receiver makes of the two header bytes: 16-bit arithmetic, no digit check.
int kv146HeaderValue(uint8_t tens, uint8_t units) {
    // Works on byte values, so non-digits still give a number: "1A" is 1 * 10 + 17 = 27, "_0" is
    // 47 * 10 + 0 = 470, and a space followed by "5" is -16 * 10 + 5 = -155.
    return static_cast<int16_t>((tens - 0x30) * 10 + (units - 0x30));
}

// The header and the number of tests sent are tied together by default but can be set apart:
// digits= fixes the two header bytes, and tests= may then ask for a different count, to imitate a
// device whose header disagrees with its data.
std::unique_ptr<DeviceModel> makeKv146(SpecOptions& options) {
    CommonOptions common = readCommon(options, {4800, true, true});
    PrinterTextParams params;
    std::optional<std::string> digits = options.text("digits");
    // The size is checked before the two bytes are indexed below. SpecError carries the reason in
    // English and in Polish, and MakeDeviceModel() chooses between them.
    if (digits && digits->size() != 2) {
        throw SpecError("digits=" + *digits + " must be exactly two bytes",
                        "digits=" + *digits + " musi mieć dokładnie dwa bajty");
    }
    uint32_t fallback = 3;
    uint64_t most = 99;
    if (digits) {
        // The casts to uint8_t keep bytes from 0x80 up positive where char is signed.
        int value = kv146HeaderValue(static_cast<uint8_t>((*digits)[0]),
                                     static_cast<uint8_t>((*digits)[1]));
        // Bytes other than digits may announce more than 99 tests (the receiver
        // computes without a check); the device can send as many.
        fallback = value >= 0 ? static_cast<uint32_t>(value) : 3;
        // Raises the limit only when the header announces more than 99: digits=_0 allows up to 470
        // tests, digits=12 still allows 99. A negative header value leaves a default of 3 tests.
        most = std::max<uint64_t>(most, fallback);
    }
    params.tests = static_cast<uint32_t>(options.number("tests", fallback, 0, most));
    std::string header = "KV146  ";
    if (digits) {
        header += *digits;
    } else {
        // Two digits are enough here, since without digits= the count is at most 99: tests=7 gives
        // "07". With the seven characters before them the header is nine bytes long.
        header += static_cast<char>('0' + params.tests / 10);
        header += static_cast<char>('0' + params.tests % 10);
    }
    params.header.assign(header.begin(), header.end());
    // The printer text itself holds no '-', so each dash in the stream closes one test and a
    // receiver can count tests by dashes.
    params.terminator = '-';
    params.terminatorsOnly = options.flag("dashes-only");
    params.deviceName = "KV146";
    params.seed = common.seed;
    return std::make_unique<PacedDevice>("kv146", common, MakePrinterText(params));
}

std::unique_ptr<DeviceModel> makeArdoDevice(SpecOptions& options) {
    CommonOptions common = readCommon(options, {19200, true, true});
    ArdoParams params;
    // May go past the layout length, in which case the content starts over; the limit of 2^32
    // needs the 64-bit field.
    params.bytes = options.number("bytes", kArdoLayoutBytes, 0, 1ULL << 32);
    params.seed = common.seed;
    return std::make_unique<PacedDevice>("ardo", common, MakeArdo(params));
}

std::unique_ptr<DeviceModel> makeCalibrationDevice(SpecOptions& options) {
    CommonOptions common = readCommon(options, kKv318Defaults);
    CalibrationParams params;
    params.rate = static_cast<uint32_t>(options.number("rate", 50, 1, 100000));
    // Sizes are kept in the order given, which is the order of the rotation. With no burst= the
    // list stays empty and samples leave one by one.
    for (uint64_t size : options.numbers("burst", 1, 1 << 20)) {
        params.bursts.push_back(static_cast<uint32_t>(size));
    }
    // A sample takes 6 bytes, so this limit keeps samples * 6 within 64 bits. 0, the default,
    // means endless.
    params.samples = options.number("samples", 0, 0, UINT64_MAX / 6);
    params.seed = common.seed;
    return std::make_unique<PacedDevice>("calibration", common, MakeCalibration(params));
}

// ---- dtr2: a block of bytes for each rising edge of DTR (or RTS) ----

class AnswerQueue : public ByteSource {
  public:
    // Hands over all queued bytes at once, whether or not they are due; releaseNs() holds them
    // back. False means nothing is queued now, and openEnded() tells whether more may follow.
    bool produce(std::vector<uint8_t>& out) override {
        if (queued_.empty()) {
            return false;
        }
        out.insert(out.end(), queued_.begin(), queued_.end());
        queued_.clear();
        return true;
    }
    bool openEnded() const override { return open_; }
    // Bytes of one answer leave no sooner than releaseNs; index is asked in order.
    uint64_t releaseNs(uint64_t index, uint64_t originNs) const override {
        // Drops marks until the front one covers index. With 2-byte answers due at 5 ms and 9 ms
        // the marks are (0, 5 ms) and (2, 9 ms): index 1 gives 5 ms, index 2 drops the first mark
        // and gives 9 ms. Dropped marks are gone, so asking for an earlier index afterwards would
        // yield originNs. The last mark stays and covers whatever follows it.
        while (marks_.size() > 1 && marks_[1].first <= index) {
            marks_.pop_front();
        }
        return marks_.empty() || marks_.front().first > index ? originNs : marks_.front().second;
    }

    void add(const std::vector<uint8_t>& bytes, uint64_t releaseNs) {
        if (bytes.empty()) {
            return;
        }
        // The mark must take total_ before it grows, as that is the index of this answer's first
        // byte. An empty answer has no such byte, hence the return above.
        marks_.emplace_back(total_, releaseNs);
        queued_.insert(queued_.end(), bytes.begin(), bytes.end());
        total_ += bytes.size();
    }
    void close() { open_ = false; }

  private:
    std::vector<uint8_t> queued_;
    // Mutable because releaseNs() is const yet discards marks it has passed.
    mutable std::deque<std::pair<uint64_t, uint64_t>> marks_; // first byte index, release
    // Counts bytes ever added, not those waiting: produce() clears queued_ but leaves this alone,
    // so marks keep matching stream positions.
    uint64_t total_ = 0;
    bool open_ = true;
};

class Dtr2Device : public PacedDevice {
  public:
    Dtr2Device(const CommonOptions& common, bool useRts, uint32_t block,
               std::vector<uint8_t> pattern, uint64_t delayNs)
        : PacedDevice("dtr2", common, std::make_unique<AnswerQueue>()), useRts_(useRts),
          block_(block), pattern_(std::move(pattern)), delayNs_(delayNs) {}

  protected:
    // Acts on the change from low to high of the watched line; a line that stays high, falls, or
    // belongs to the other signal queues nothing.
    void onModemLines(const ModemLines& before, const ModemLines& after, uint64_t nowNs) override {
        bool was = useRts_ ? before.rts : before.dtr;
        bool is = useRts_ ? after.rts : after.dtr;
        if (was || !is) {
            return;
        }
        std::vector<uint8_t> answer;
        for (uint32_t i = 0; i < block_; ++i) {
            // A pattern starts afresh in each answer: 1,2,3 with a block of 5 gives 1 2 3 1 2. The
            // counter runs on across answers instead, so blocks of 2 give 00 01, then 02 03, and
            // it wraps to 00 after FF.
            answer.push_back(pattern_.empty() ? static_cast<uint8_t>(counter_++)
                                              : pattern_[i % pattern_.size()]);
        }
        // The cast holds because the constructor gave PacedDevice an AnswerQueue; replacing that
        // source means changing this line too. A block of 0 bytes reaches add() as an empty answer
        // and is ignored.
        static_cast<AnswerQueue&>(source()).add(answer, nowNs + delayNs_);
    }

  private:
    bool useRts_;
    uint32_t block_;
    std::vector<uint8_t> pattern_;
    uint64_t delayNs_;
    uint64_t counter_ = 0;
};

std::unique_ptr<DeviceModel> makeDtr2(SpecOptions& options) {
    CommonOptions common = readCommon(options, {9600, false, true});
    bool useRts = options.word("line", "dtr", {"dtr", "rts"}) == "rts";
    std::vector<uint8_t> pattern;
    for (uint64_t byte : options.numbers("bytes", 0, 255)) {
        pattern.push_back(static_cast<uint8_t>(byte));
    }
    // The block defaults to the pattern's length, so bytes=1,2,3 alone sends exactly those three;
    // block= then cuts or repeats them.
    uint64_t fallbackBlock = pattern.empty() ? 2 : pattern.size();
    auto block = static_cast<uint32_t>(options.number("block", fallbackBlock, 0, 4096));
    // Milliseconds to nanoseconds in 64 bits: the longest delay, 60000 ms, is 60,000,000,000 ns
    // and would not fit in 32.
    uint64_t delayNs = options.number("delay-ms", 2, 0, 60'000) * 1'000'000;
    return std::make_unique<Dtr2Device>(common, useRts, block, std::move(pattern), delayNs);
}

} // namespace

// ---- script: what a test pushes, at once ----

class ScriptDevice : public PacedDevice {
  public:
    explicit ScriptDevice(const CommonOptions& common)
        : PacedDevice("script", common, std::make_unique<AnswerQueue>()) {}

    // A push brings no time of its own, so its bytes are stamped with the model's latest known
    // time and count as due at once. They must be in the queue before refill() runs.
    void push(std::span<const uint8_t> bytes) {
        queue().add(std::vector<uint8_t>(bytes.begin(), bytes.end()), lastNowNs());
        refill();
    }
    // Closing the queue first makes openEnded() false, so the source no longer promises further
    // bytes when refill() looks at it. Bytes pushed earlier still go out before the hang-up.
    void hangUp() {
        queue().close();
        hangUpAfterQueued();
        refill();
    }

  private:
    AnswerQueue& queue() { return static_cast<AnswerQueue&>(source()); }
};

namespace {

std::unique_ptr<DeviceModel> makeScript(SpecOptions& options) {
    // Speed 0, no DTR needed and no line pacing: a test gets its bytes without first matching any
    // line setting.
    return std::make_unique<ScriptDevice>(readCommon(options, {0, false, false}));
}

// Matches the device name exactly, including case. A new device needs a branch here, its name in
// the list below and an entry in DeviceModelHelp().
std::unique_ptr<DeviceModel> build(SpecOptions& options) {
    const std::string& device = options.device();
    if (device == "kv318-binary") {
        return MakeKv318Binary(options);
    }
    if (device == "kv318-text") {
        return makeKv318Text(options);
    }
    if (device == "kv146") {
        return makeKv146(options);
    }
    if (device == "ardo") {
        return makeArdoDevice(options);
    }
    if (device == "calibration") {
        return makeCalibrationDevice(options);
    }
    if (device == "dtr2") {
        return makeDtr2(options);
    }
    if (device == "script") {
        return makeScript(options);
    }
    const std::string known = " (kv318-binary, kv318-text, kv146, ardo, calibration, dtr2, script)";
    throw SpecError("unknown device '" + device + "'" + known,
                    "nieznane urządzenie '" + device + "'" + known);
}

} // namespace

// On success error is emptied; on a SpecError the result is nullptr and error holds the reason in
// the chosen language. Other exceptions pass through to the caller.
std::unique_ptr<DeviceModel> MakeDeviceModel(std::string_view spec, std::string& error,
                                             SpecLanguage language) {
    try {
        SpecOptions options = SpecOptions::parse(spec);
        std::unique_ptr<DeviceModel> model = build(options);
        // Has to follow build(): which keys count as used is known only after the factory has read
        // its options. A leftover key, such as a misspelt one, refuses the text even though a
        // model was already built, and that model is destroyed on the way out.
        options.rejectUnused();
        error.clear();
        return model;
    } catch (const SpecError& e) {
        error = language == SpecLanguage::Polish ? e.polish() : std::string(e.what());
        return nullptr;
    }
}

// Gives nullptr for any other kind of model, and for a null one. PushBytes() and HangUp() use the
// pointer without a check, so test the result first.
ScriptDevice* AsScript(DeviceModel* model) {
    return dynamic_cast<ScriptDevice*>(model);
}

void PushBytes(ScriptDevice* device, std::span<const uint8_t> bytes) {
    device->push(bytes);
}

void HangUp(ScriptDevice* device) {
    device->hangUp();
}

// 0 has two meanings here: the device accepts any speed, or the model is not a PacedDevice.
uint32_t DeviceSpeed(const DeviceModel& model) {
    const auto* paced = dynamic_cast<const PacedDevice*>(&model);
    return paced == nullptr ? 0 : paced->speed();
}

// Runs a model on a clock of its own from time 0 and collects up to maxBytes of what it sends. The
// result is shorter when the device has nothing more scheduled; a bad spec throws
// std::invalid_argument with the English reason.
std::vector<uint8_t> StreamOf(std::string_view spec, size_t maxBytes) {
    std::string error;
    std::unique_ptr<DeviceModel> model = MakeDeviceModel(spec, error);
    if (!model) {
        throw std::invalid_argument(error);
    }
    uint32_t speed = DeviceSpeed(*model);
    // Sets the line up as the device wants it, 8N1 at its own speed, since a mismatch would
    // silence it. The 2 is in half stop bits, so one stop bit.
    model->setLine({speed == 0 ? 9600 : speed, 8, 'n', 2}, 0);
    // Raising DTR lets devices with flow=dtr talk. The lines don't change again, so dtr2 gets no
    // further edge to answer.
    model->setModemLines({true, true}, 0);
    // A second of the device's time at a go keeps an endless stream's steps small.
    std::vector<uint8_t> stream;
    while (stream.size() < maxBytes) {
        // Jumping to the next scheduled byte skips silences such as pause-ms without stepping
        // through them. Nothing scheduled ends the loop, as no input or line change will come to
        // wake the device.
        std::optional<uint64_t> at = model->nextByteAt();
        if (!at) {
            break;
        }
        model->advance(*at + 1'000'000, stream);
    }
    // One step can bring more than was still needed, so the surplus is cut here.
    if (stream.size() > maxBytes) {
        stream.resize(maxBytes);
    }
    return stream;
}

std::string DeviceModelHelp() {
    // The defaults and ranges in this text are typed by hand and repeat those passed to number(),
    // word() and Defaults above; a change there has to be made here as well.
    return R"(Devices (DEVICE?key=value&key=value...; values may use %XX for any byte):

  kv318-binary   header AA 00, N (16-bit LE), then N blocks of S bytes of curve data;
                 the first word of each block is S-4
                   tests=N      number of tests, 0..65535 (default 3)
                   block=S      block size in bytes, 4..65535 (default 1024)
                   word3=W      the third word of the stream (first word of the first
                                block) instead of S-4, e.g. 0xFFFC or 0xFFFE
  kv318-text     header BB 00, N, then N tests of printer text (CR LF lines, ESC pairs,
                 code page 437 frames, 0x91, 0x00, 0x01, 0x08, lone LF and CR), each
                 closed by one 0x19
                   tests=N      0..65535 (default 3)
  kv146          nine header bytes: "KV146  " and the two ASCII digits of N, then N tests
                 of printer text, each closed by one "-" (no other dash is sent)
                   tests=N      0..99, or up to the header's value for digits= (default 3,
                                or the header's value for digits=, e.g. _0 gives 470)
                   digits=XY    the two header bytes as given, e.g. 1A or %205
                   dashes-only=1  the tests hold nothing but their closing dashes
  ardo           the 409600-byte layout: VOL 0..32767, CO2 32768..65535,
                 O2 65536..98303, zeros to 131071, EKG 131072..409599; signed 16-bit LE
                 samples; the device then stays silent (it has no end of its own)
                   bytes=K      send K bytes (default 409600; past it the layout repeats)
  calibration    endless 6-byte samples: three signed 16-bit LE channel values
                   rate=R       samples a second (default 50)
                   burst=A,B,.. send in bursts of these byte sizes, in rotation
                   samples=K    stop after K samples
  dtr2           answers each rising edge of DTR with a block of bytes, after a delay;
                 nothing while the line stays high
                   line=dtr|rts the line it watches (default dtr)
                   block=N      bytes a block, 0..4096 (default 2, or the count of bytes=)
                   bytes=A,B,.. the block's content, repeated to fill it (default: a
                                running counter)
                   delay-ms=M   delay before the answer (default 2)
  script         in-process only: sends what a test pushes, at once; the test can make
                 it hang up

Options of every device:
  seed=K         the content's seed (default 1); the same seed gives the same bytes
  pace=line|fast line: one byte every 10/baud s (default; script: fast);
                 fast: as fast as the reader takes (pauses and rates still hold)
  speed=B        the speed the device talks at (kv318-*, calibration, dtr2: 9600,
                 kv146: 4800, ardo: 19200); at any other speed or a format other than
                 8N1 the device sends nothing and says why; speed=0: at any speed
                 and format (the default of script)
  flow=dtr|none  dtr: send only while DTR is raised (default for kv318-*, kv146, ardo,
                 calibration); none: regardless of DTR (default for dtr2, script)
  trailing=K     K more bytes ('A'..'Z' repeated) after the end of the transmission
  stop-after=K   send only the first K bytes, then hang up
  pause-after=K  fall silent after K bytes (inside a header too: a slow line) ...
  pause-ms=M     ... for M ms (default 1000)
  hangup=1       hang up after the stream
)";
}

} // namespace nuv::sim
