/*
 * Checks the simulated serial devices: the bytes they send, when they send them, and how they
 * react to line settings and modem lines. MakeDeviceModel builds a model from a text such as
 * "kv146?tests=2", a device name with options. A test then sets the line and raises DTR or RTS,
 * asks nextByteAt() when the next byte is due, and collects bytes with advance(), which appends to
 * the caller's buffer. Times are in microseconds and are passed in by the test, so nothing waits
 * for a real clock. Where timing does not matter, StreamOf() gives the whole stream at once.
 */
#include "devices/content.h"
#include "devices/device_model.h"
#include "devices/sim_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace nuv::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// For specs that have to be accepted: a refusal is recorded as a failure together with its reason.
// Specs meant to fail go to MakeDeviceModel directly.
std::unique_ptr<DeviceModel> make(std::string_view spec) {
    std::string error;
    std::unique_ptr<DeviceModel> model = MakeDeviceModel(spec, error);
    EXPECT_NE(model, nullptr) << spec << ": " << error;
    return model;
}

// Low byte first: AA 00 reads as 0x00AA. at() throws when the stream is too short, so a missing
// byte fails the test instead of reading past the end.
uint16_t wordAt(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// The same 16 bits taken as signed, so the bytes FC FF give -4.
int16_t sampleAt(const Bytes& bytes, size_t offset) {
    return static_cast<int16_t>(wordAt(bytes, offset));
}

size_t countOf(const Bytes& bytes, uint8_t value) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), value));
}

// A model set up the way it talks: 8N1 at its speed, DTR and RTS raised at time 0.
std::unique_ptr<DeviceModel> talking(std::string_view spec, uint32_t baud = 9600) {
    std::unique_ptr<DeviceModel> model = make(spec);
    // The last field counts half stop bits: 2 stands for one stop bit, and the refusal test below
    // passes 4 to get 8N2.
    model->setLine({baud, 8, 'n', 2}, 0);
    model->setModemLines({true, true}, 0);
    return model;
}

// Everything the model sends in [from, to], as arrivals at each nextByteAt().
std::vector<Bytes> arrivals(DeviceModel& model, uint64_t to) {
    std::vector<Bytes> chunks;
    // Ends when the model has nothing more to send or its next byte is due after to. It relies on
    // advance() taking what is due, so that nextByteAt() moves on; bytes that fall due together
    // land in one chunk.
    while (auto at = model.nextByteAt()) {
        if (*at > to) {
            break;
        }
        Bytes chunk;
        model.advance(*at, chunk);
        chunks.push_back(chunk);
    }
    return chunks;
}

// The stream is a word 0x00AA, the number of tests, then one block per test. A block starts with a
// word that holds its size less 4, so 300 gives 296, and the blocks begin at offsets 4, 304, 604
// and 904.
TEST(Kv318Binary, HeaderBlocksAndBlockSizeWord) {
    Bytes stream = StreamOf("kv318-binary?tests=4&block=300");
    ASSERT_EQ(stream.size(), 4u + 4 * 300);
    EXPECT_EQ(wordAt(stream, 0), 0x00AA);
    EXPECT_EQ(wordAt(stream, 2), 4);
    for (size_t block = 0; block < 4; ++block) {
        EXPECT_EQ(wordAt(stream, 4 + block * 300), 296) << block;
    }
    // Curve data, not padding: many distinct sample values, both signs.
    std::vector<int16_t> curve;
    // The values looked at start 10 bytes into the first block; the bound keeps the last one, at
    // offset 298, inside that block.
    for (size_t offset = 10; offset + 2 <= 300; offset += 2) {
        curve.push_back(sampleAt(stream, 4 + offset));
    }
    EXPECT_GT(*std::max_element(curve.begin(), curve.end()), 1000);
    EXPECT_LT(*std::min_element(curve.begin(), curve.end()), -1000);

    // word3 replaces the size word of the first block only: the second block, at 4 + 100 = 104,
    // still says 96, and the length of the stream does not change.
    Bytes bad = StreamOf("kv318-binary?tests=2&block=100&word3=0xFFFC");
    ASSERT_EQ(bad.size(), 4u + 2 * 100);
    EXPECT_EQ(wordAt(bad, 4), 0xFFFC);
    EXPECT_EQ(wordAt(bad, 104), 96);
    EXPECT_EQ(StreamOf("kv318-binary?tests=0").size(), 4u);
}

TEST(Kv318Text, EachTestClosedByOneEventCharacter) {
    for (uint32_t tests : {0u, 1u, 3u, 25u}) {
        SCOPED_TRACE(tests);
        Bytes stream = StreamOf("kv318-text?tests=" + std::to_string(tests));
        ASSERT_GE(stream.size(), 4u);
        EXPECT_EQ(wordAt(stream, 0), 0x00BB);
        EXPECT_EQ(wordAt(stream, 2), tests);
        // The four header bytes have to be left out of the count: for 25 tests the count word
        // itself holds the byte 0x19.
        EXPECT_EQ(countOf(Bytes(stream.begin() + 4, stream.end()), 0x19), tests);
        // With no tests the last byte belongs to the count word, so there is no closing character
        // to look for.
        if (tests > 0) {
            EXPECT_EQ(stream.back(), 0x19);
        }
    }
    // Stopping after 4 bytes leaves just the header, which is enough to check the largest 16-bit
    // count.
    Bytes big = StreamOf("kv318-text?tests=65535&stop-after=4");
    EXPECT_EQ(big, (Bytes{0xBB, 0x00, 0xFF, 0xFF}));
}

TEST(Kv318Text, HoldsWhatPrinterTextHolds) {
    Bytes stream = StreamOf("kv318-text?tests=6");
    for (uint8_t byte : {0xB3, 0xB4, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xD9, 0xDA, 0x91,
                         0x00, 0x01, 0x08, 0x1B}) {
        EXPECT_GT(countOf(stream, byte), 0u) << std::hex << int(byte);
    }
    size_t crlf = 0, loneLf = 0, loneCr = 0;
    // Starting at 4 skips the header and keeps stream[i - 1] in range. A CR LF pair counts once,
    // at its CR. For example CR LF LF CR gives one pair, one lone LF and, as nothing follows the
    // last byte, one lone CR.
    for (size_t i = 4; i < stream.size(); ++i) {
        bool cr = stream[i] == '\r', lf = stream[i] == '\n';
        bool nextLf = i + 1 < stream.size() && stream[i + 1] == '\n';
        crlf += cr && nextLf;
        loneCr += cr && !nextLf;
        loneLf += lf && stream[i - 1] != '\r';
    }
    EXPECT_GT(crlf, 50u);
    EXPECT_GT(loneCr, 0u);
    EXPECT_GT(loneLf, 0u);
}

// Seven printable bytes come first, then two characters for the number of tests, then text with
// one dash per test. digits= puts any two bytes in the header: "1A" goes with 27 dashes, which is
// 1 * 10 + ('A' - '0') = 10 + 17, while a blank and a 5, written %205, go with 3, as many as
// without options.
TEST(Kv146, HeaderDigitsAndDashes) {
    struct Case {
        std::string spec;
        std::string header;
        size_t dashes;
    };
    for (const Case& c : std::vector<Case>{{"kv146?tests=12", "12", 12},
                                           {"kv146?tests=0", "00", 0},
                                           {"kv146", "03", 3},
                                           {"kv146?digits=1A", "1A", 27},
                                           {"kv146?digits=%205", " 5", 3},
                                           {"kv146?dashes-only=1&tests=10", "10", 10}}) {
        SCOPED_TRACE(c.spec);
        Bytes stream = StreamOf(c.spec);
        ASSERT_GE(stream.size(), 9u);
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_TRUE(stream[i] >= 0x20 && stream[i] < 0x7F) << i;
        }
        EXPECT_EQ(std::string(stream.begin() + 7, stream.begin() + 9), c.header);
        Bytes text(stream.begin() + 9, stream.end());
        EXPECT_EQ(countOf(text, '-'), c.dashes);
        // back() may not be called on an empty vector, and with no tests nothing follows the
        // header.
        if (c.dashes > 0) {
            EXPECT_EQ(text.back(), '-');
        }
    }
    // 7 + 2 header bytes and 10 dashes make 19: dashes-only leaves out the text between them.
    EXPECT_EQ(StreamOf("kv146?dashes-only=1&tests=10").size(), 19u);
    EXPECT_EQ(StreamOf("kv146?tests=0").size(), 9u);
}

TEST(Ardo, LayoutWithLivelyChannelsAndSilentGap) {
    Bytes stream = StreamOf("ardo?pace=fast");
    ASSERT_EQ(stream.size(), 409600u);
    struct Channel {
        const char* name;
        size_t start, end;
    };
    // The ranges are byte offsets. They leave out 98304 to 131072, the gap that has to be all
    // zeros.
    for (const Channel& c : {Channel{"VOL", 0, 32768}, Channel{"CO2", 32768, 65536},
                             Channel{"O2", 65536, 98304}, Channel{"EKG", 131072, 409600}}) {
        SCOPED_TRACE(c.name);
        // Both start at the opposite end of the range, so the first sample sets them both.
        int16_t low = 32767, high = -32768;
        for (size_t offset = c.start; offset < c.end; offset += 2) {
            low = std::min(low, sampleAt(stream, offset));
            high = std::max(high, sampleAt(stream, offset));
        }
        EXPECT_GT(high - low, 300);
    }
    EXPECT_TRUE(std::all_of(stream.begin() + 98304, stream.begin() + 131072,
                            [](uint8_t b) { return b == 0; }));
    // About 70 beats a minute: R peaks over 557 s of EKG at 250 samples a second.
    size_t peaks = 0;
    bool above = false;
    for (size_t offset = 131072; offset < 409600; offset += 2) {
        bool now = sampleAt(stream, offset) > 800;
        // Counts rises above 800, not samples above it, so a peak several samples wide counts
        // once: 100, 900, 950, 200, 900 gives two. The limits of 560 and 740 over 557 s allow
        // about 60 to 80 beats a minute.
        peaks += now && !above;
        above = now;
    }
    EXPECT_GT(peaks, 560u);
    EXPECT_LT(peaks, 740u);
    size_t negative = 0;
    for (size_t offset = 131072; offset < 409600; offset += 2) {
        negative += sampleAt(stream, offset) < 0;
    }
    EXPECT_GT(negative, 1000u); // Q and S dip below the baseline
    // O2 mirrors CO2: O2 is low whenever CO2 is high.
    double co2Sum = 0, o2Sum = 0, product = 0;
    for (size_t i = 0; i < 16384; ++i) {
        co2Sum += sampleAt(stream, 32768 + 2 * i);
        o2Sum += sampleAt(stream, 65536 + 2 * i);
        product += double(sampleAt(stream, 32768 + 2 * i)) * sampleAt(stream, 65536 + 2 * i);
    }
    // This is the covariance, the mean of the products less the product of the means, and it is
    // negative when one channel rises as the other falls. With CO2 at 0, 400 and O2 at 400, 0 it
    // would be 0 - 200 * 200 = -40000.
    EXPECT_LT(product / 16384 - (co2Sum / 16384) * (o2Sum / 16384), -10000.0);
    EXPECT_EQ(StreamOf("ardo?bytes=1000&pace=fast").size(), 1000u);
}

TEST(Ardo, StaysOpenAfterTheStreamAndPausesWhereTold) {
    auto model = talking("ardo?bytes=300&pause-after=100&pause-ms=500", 19200);
    Bytes got;
    // At 19200 baud a byte of 10 bits takes 520.8 µs. Rounded up to 521, the time is enough for
    // 100 bytes; the pause then holds back the 101st.
    model->advance(100 * 521, got);
    EXPECT_EQ(got.size(), 100u);
    ASSERT_TRUE(model->nextByteAt());
    // Here the byte time is rounded down to 520, which gives a lower bound: the next byte may not
    // come before 52000 + 500000 µs.
    EXPECT_GE(*model->nextByteAt(), 100u * 520 + 500'000);
    model->advance(2'000'000, got);
    EXPECT_EQ(got.size(), 300u);
    // finished() says that the stream is over, hungUp() that the line is gone; this device ends
    // its stream and keeps the line.
    EXPECT_TRUE(model->finished());
    EXPECT_FALSE(model->hungUp());
    EXPECT_FALSE(model->nextByteAt());
}

// A sample is three channels of two bytes, so channel 2 of sample 1 lies at 1 * 6 + 2 * 2 = 10.
// The limit of 100 between neighbours would also catch bytes slipping out of step, as high and low
// bytes would then trade places.
TEST(Calibration, SixByteSamplesDriftingSlowly) {
    Bytes stream = StreamOf("calibration?samples=4000");
    ASSERT_EQ(stream.size(), 6u * 4000);
    bool negative = false;
    for (size_t s = 1; s < 4000; ++s) {
        for (size_t channel = 0; channel < 3; ++channel) {
            int now = sampleAt(stream, s * 6 + channel * 2);
            int before = sampleAt(stream, (s - 1) * 6 + channel * 2);
            EXPECT_LT(std::abs(now - before), 100) << s << " " << channel;
            negative = negative || now < 0;
        }
    }
    EXPECT_TRUE(negative);
    EXPECT_EQ(StreamOf("calibration", 6000).size(), 6000u); // endless: cut where asked
}

TEST(Calibration, SteadyRateAndBursts) {
    auto steady = talking("calibration?rate=50");
    Bytes second;
    steady->advance(1'000'000, second);
    // 50 samples of 6 bytes make 300 bytes a second, give or take one sample. The line could carry
    // 960, so it is the rate that sets the pace here.
    EXPECT_NEAR(static_cast<double>(second.size()), 300.0, 6.0);
    EXPECT_FALSE(steady->finished());

    auto bursts = talking("calibration?burst=1,5,13,600&pace=fast");
    std::vector<size_t> sizes;
    // With pace=fast a burst arrives as one chunk, so the chunk sizes are the burst sizes, and the
    // list starts again after its last entry.
    for (const Bytes& chunk : arrivals(*bursts, 10'000'000)) {
        sizes.push_back(chunk.size());
    }
    // Has to be an ASSERT, since the copy below would otherwise run past the end of a shorter
    // list.
    ASSERT_GE(sizes.size(), 8u);
    EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + 8),
              (std::vector<size_t>{1, 5, 13, 600, 1, 5, 13, 600}));
}

TEST(Pacing, NineThousandSixHundredBitsASecond) {
    auto model = talking("kv318-text");
    ASSERT_TRUE(model->nextByteAt());
    // A start bit, 8 data bits and a stop bit make 10 bits, and 10 / 9600 s is 1041.7 µs. A byte
    // counts as arrived only when its last bit is over, so one microsecond earlier there is still
    // nothing.
    EXPECT_NEAR(static_cast<double>(*model->nextByteAt()), 1041.7, 1.0);
    Bytes got;
    model->advance(*model->nextByteAt() - 1, got);
    EXPECT_TRUE(got.empty());
    model->advance(*model->nextByteAt(), got);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_NEAR(static_cast<double>(*model->nextByteAt()), 2083.3, 1.0);
    model->advance(1'000'000, got);
    // got still holds the first byte, so this is the count for the whole first second: 9600 / 10 =
    // 960.
    EXPECT_NEAR(static_cast<double>(got.size()), 960.0, 1.0);
}

// Each case has one thing wrong, and the refusal has to contain all the texts in says, such as
// both the speed needed and the speed found. A speed of 0 is reported as a line not set up.
TEST(Refusal, WrongSpeedFormatOrMissingDtrSendsNothing) {
    struct Case {
        std::string spec;
        LineSettings line;
        bool dtr;
        std::vector<std::string> says;
    };
    for (const Case& c :
         std::vector<Case>{{"kv318-text", {4800, 8, 'n', 2}, true, {"9600", "4800"}},
                           {"kv146", {9600, 8, 'n', 2}, true, {"4800", "9600"}},
                           {"kv318-text", {9600, 7, 'e', 2}, true, {"8N1", "7E1"}},
                           {"kv318-text", {9600, 8, 'n', 4}, true, {"8N2"}},
                           {"ardo", {19200, 8, 'n', 2}, false, {"DTR"}},
                           {"kv318-text", {0, 8, 'n', 2}, true, {"not set up"}}}) {
        SCOPED_TRACE(c.spec);
        auto model = make(c.spec);
        model->setLine(c.line, 0);
        model->setModemLines({c.dtr, true}, 0);
        for (const std::string& text : c.says) {
            EXPECT_NE(model->refusal().find(text), std::string::npos) << model->refusal();
        }
        EXPECT_FALSE(model->nextByteAt());
        Bytes got;
        model->advance(10'000'000, got);
        EXPECT_TRUE(got.empty());
    }
    // Once the program fixes the speed the device talks, from that moment.
    auto model = make("kv318-text");
    model->setModemLines({true, false}, 0);
    model->setLine({4800, 8, 'n', 2}, 0);
    // The first byte is due one byte time after this change, at 5000000 + 1041.7 µs; the five
    // seconds at the wrong speed are not made up for. RTS is low here, so DTR alone is enough.
    model->setLine({9600, 8, 'n', 2}, 5'000'000);
    EXPECT_EQ(model->refusal(), "");
    EXPECT_NEAR(static_cast<double>(*model->nextByteAt()), 5'001'041.7, 1.0);
    // flow=none talks with DTR low.
    auto free = make("kv318-text?flow=none");
    free->setLine({9600, 8, 'n', 2}, 0);
    // setModemLines() was never called for this model, so an empty refusal shows that DTR is not
    // asked for.
    EXPECT_EQ(free->refusal(), "");
    EXPECT_TRUE(free->nextByteAt());
}

TEST(Flow, DtrDroppedBetweenReadsHoldsTheStreamWithoutLoss) {
    // The console program raises DTR only while it reads: header, count, each test.
    std::string spec = "kv318-text?tests=3";
    auto model = make(spec);
    model->setLine({9600, 8, 'n', 2}, 0);
    Bytes got;
    uint64_t now = 0;
    // Each round raises DTR for 50 ms, time for at most 48 bytes, then drops it until the next
    // round. Times passed to the model only ever go forward, and the drop comes 400 µs after the
    // last read, so it does not fall exactly on a read.
    for (int read = 0; read < 40; ++read) {
        model->setModemLines({true, false}, now);
        now += 50'000;
        model->advance(now, got);
        model->setModemLines({false, false}, now + 400);
        now += 30'000;
        Bytes idle;
        model->advance(now, idle);
        // Bytes that still arrive after the drop belong to the stream; leaving them out would look
        // like a loss in the comparison at the end.
        got.insert(got.end(), idle.begin(), idle.end());
        EXPECT_FALSE(model->nextByteAt());
    }
    model->setModemLines({true, false}, now);
    // 100 s more with DTR high lets the rest come through, so the comparison covers the whole
    // stream, with nothing missing, repeated or out of order.
    model->advance(now + 100'000'000, got);
    EXPECT_EQ(got, StreamOf(spec));
}

TEST(Seeds, SameSeedSameStreamOtherSeedOtherStream) {
    for (std::string device :
         {"kv318-binary", "kv318-text", "kv146", "ardo?bytes=4000", "calibration?samples=500"}) {
        SCOPED_TRACE(device);
        // Some of the names already carry an option, so seed= has to be joined with & there and
        // with ? elsewhere.
        std::string join = device.find('?') == std::string::npos ? "?" : "&";
        EXPECT_EQ(StreamOf(device + join + "seed=7"), StreamOf(device + join + "seed=7"));
        EXPECT_NE(StreamOf(device + join + "seed=7"), StreamOf(device + join + "seed=8"));
    }
}

TEST(Ending, TrailingStopAfterAndHangup) {
    Bytes base = StreamOf("kv146?tests=2");
    Bytes trailing = StreamOf("kv146?tests=2&trailing=5");
    // Trailing bytes are added behind the normal stream, which must not change because of them.
    EXPECT_EQ(Bytes(trailing.begin(), trailing.begin() + base.size()), base);
    EXPECT_EQ(std::string(trailing.begin() + base.size(), trailing.end()), "ABCDE");

    auto cut = talking("kv146?tests=2&stop-after=10", 4800);
    Bytes got;
    // A byte takes 2083.3 µs at 4800 baud, so this is time for 100 bytes; that only 10 arrive is
    // due to stop-after, which also hangs up without hangup=1.
    cut->advance(100 * 2084, got);
    EXPECT_EQ(got, Bytes(base.begin(), base.begin() + 10));
    EXPECT_TRUE(cut->hungUp());
    EXPECT_TRUE(cut->finished());

    auto hang = talking("kv146?tests=2&hangup=1", 4800);
    // The hangup belongs to the end of the stream, so the line has to be there before the first
    // byte is read.
    EXPECT_FALSE(hang->hungUp());
    // advance() appends, so the buffer has to be emptied before another model uses it.
    got.clear();
    hang->advance(100'000'000, got);
    EXPECT_EQ(got, base);
    EXPECT_TRUE(hang->hungUp());

    auto stays = talking("kv146?tests=2", 4800);
    got.clear();
    stays->advance(100'000'000, got);
    EXPECT_TRUE(stays->finished());
    EXPECT_FALSE(stays->hungUp());
}

// The device stays silent until its line goes from low to high, then sends one block. Each round
// therefore has to drop DTR again before the next one can get an answer.
TEST(Dtr2, AnswersEachRaisedLineOnce) {
    auto model = make("dtr2?bytes=0x12,0x34");
    model->setLine({9600, 8, 'n', 2}, 0);
    EXPECT_FALSE(model->nextByteAt());
    uint64_t now = 1'000'000;
    for (int block = 0; block < 3; ++block) {
        model->setModemLines({true, false}, now);
        ASSERT_TRUE(model->nextByteAt());
        EXPECT_GE(*model->nextByteAt(), now + 2000); // after the device's short delay
        Bytes got;
        model->advance(now + 100'000, got);
        EXPECT_EQ(got, (Bytes{0x12, 0x34}));
        EXPECT_FALSE(model->nextByteAt());                 // nothing while the line stays high
        model->setModemLines({true, true}, now + 150'000); // RTS is not its line
        EXPECT_FALSE(model->nextByteAt());
        model->setModemLines({false, false}, now + 200'000);
        now += 300'000;
    }
    // Three calls of setModemLines() in each of three rounds make 9 entries; setLine() adds none.
    EXPECT_EQ(model->modemHistory().size(), 9u);

    auto rts = make("dtr2?line=rts&block=3");
    rts->setLine({9600, 8, 'n', 2}, 0);
    // DTR is raised once and then stays up, so the answers below can come only from the edges of
    // RTS.
    rts->setModemLines({true, false}, 0);
    EXPECT_FALSE(rts->nextByteAt());
    Bytes got;
    for (uint64_t edge : {1'000'000, 2'000'000}) {
        rts->setModemLines({true, true}, edge);
        rts->advance(edge + 100'000, got);
        rts->setModemLines({true, false}, edge + 200'000);
    }
    // The counter runs on from block to block: the first edge brings 0, 1, 2 and the second 3, 4,
    // 5. With bytes= the list is repeated instead until the block is full.
    EXPECT_EQ(got, (Bytes{0, 1, 2, 3, 4, 5})); // a running counter
    EXPECT_EQ(StreamOf("dtr2?bytes=7,8,9&block=5"), (Bytes{7, 8, 9, 7, 8}));
}

TEST(Script, SendsWhatIsPushedAndHangsUp) {
    auto model = make("script");
    // script and model are two views of one device: bytes pushed through the first come out of
    // advance() on the second. For another kind of device AsScript() gives null, as the last line
    // checks.
    ScriptDevice* script = AsScript(model.get());
    ASSERT_NE(script, nullptr);
    model->setLine({1200, 7, 'e', 2}, 0); // any line will do unless speed= is given
    Bytes got;
    model->advance(1000, got);
    EXPECT_FALSE(model->nextByteAt());
    Bytes pushed{1, 2, 3};
    PushBytes(script, pushed);
    ASSERT_TRUE(model->nextByteAt());
    // Pushed bytes are due at once, not after a byte time: the clock stands at 1000, and advancing
    // to 1000 again delivers them.
    EXPECT_LE(*model->nextByteAt(), 1000u);
    HangUp(script);
    EXPECT_FALSE(model->hungUp()); // not before the bytes pushed are read
    model->advance(1000, got);
    EXPECT_EQ(got, pushed);
    EXPECT_TRUE(model->hungUp());
    EXPECT_EQ(AsScript(make("kv146").get()), nullptr);
}

// The reasons are compared word for word, so a change of wording, of a range or of the list of
// devices has to be made here too. In lists such as burst= and bytes= the reason names the single
// bad entry, not the whole list.
TEST(Specs, BadSpecsAreRefusedWithAReasonInEitherLanguage) {
    // nuvsim and the command line read the English reason, the window the Polish one.
    const std::string known = " (kv318-binary, kv318-text, kv146, ardo, calibration, dtr2, script)";
    struct Case {
        const char* spec;
        std::string english;
        std::string polish;
    };
    const Case cases[] = {
        {"", "no device named", "nie podano urządzenia"},
        {"printer", "unknown device 'printer'" + known, "nieznane urządzenie 'printer'" + known},
        {"kv146?tests=100", "tests=100 is out of range 0..99",
         "tests=100 jest poza zakresem 0..99"},
        {"kv318-text?colour=red", "unknown option 'colour' for kv318-text",
         "nieznana opcja 'colour' urządzenia kv318-text"},
        {"kv146?digits=123", "digits=123 must be exactly two bytes",
         "digits=123 musi mieć dokładnie dwa bajty"},
        {"ardo?pace=slow", "pace=slow is not one of line, fast",
         "pace=slow nie jest żadną z wartości line, fast"},
        {"kv146?tests", "option 'tests' is not key=value",
         "opcja 'tests' nie ma postaci klucz=wartość"},
        {"kv146?tests=1&tests=2", "option tests given twice", "opcja tests podana dwa razy"},
        {"kv318-text?tests=12x", "tests: '12x' is not a number", "tests: '12x' nie jest liczbą"},
        {"calibration?burst=1,x", "burst: 'x' is not a number", "burst: 'x' nie jest liczbą"},
        {"dtr2?bytes=1,300", "bytes: 300 is out of range 0..255",
         "bytes: 300 jest poza zakresem 0..255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // Each language gets its own empty string, so neither text can come from the other call.
        // Without a third argument the reason is in English.
        std::string english;
        std::string polish;
        EXPECT_EQ(MakeDeviceModel(c.spec, english), nullptr);
        EXPECT_EQ(MakeDeviceModel(c.spec, polish, SpecLanguage::Polish), nullptr);
        EXPECT_EQ(english, c.english);
        EXPECT_EQ(polish, c.polish);
    }
    // For these two only the kind of reason is fixed, so their limits can change without touching
    // the test.
    for (const char* spec : {"kv318-binary?block=2", "calibration?rate=0"}) {
        std::string english;
        std::string polish;
        EXPECT_EQ(MakeDeviceModel(spec, english), nullptr) << spec;
        EXPECT_EQ(MakeDeviceModel(spec, polish, SpecLanguage::Polish), nullptr) << spec;
        EXPECT_NE(english.find(" is out of range "), std::string::npos) << english;
        EXPECT_NE(polish.find(" jest poza zakresem "), std::string::npos) << polish;
    }
    // StreamOf() has no parameter for a reason and throws on a bad spec, where MakeDeviceModel()
    // returns null.
    EXPECT_THROW(StreamOf("printer"), std::invalid_argument);
    std::string help = DeviceModelHelp();
    // A new device or option does not fail this check by itself; its word has to be added to the
    // list.
    for (const char* word : {"kv318-binary", "kv318-text", "kv146", "ardo", "calibration", "dtr2",
                             "script", "stop-after=", "trailing=", "burst=", "pause-ms=", "word3=",
                             "digits=", "dashes-only=", "line=", "flow=", "pace="}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

} // namespace
} // namespace nuv::sim
