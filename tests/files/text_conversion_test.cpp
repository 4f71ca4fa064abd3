/*
 * Checks the in-place conversion of received bytes to plain text, which begins at index 4 and
 * calls a step function at indices divisible by 100. Fixed cases pin down single bytes and pairs.
 * A slow byte-by-byte model, stepsOfTheRule, then serves as the reference for random buffers,
 * where both the bytes and the number of steps must agree.
 */
#include "files/text_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace nuv;

namespace {

// Converts bytes placed after a four-byte header; answers what follows the header.
std::vector<uint8_t> convert(std::vector<uint8_t> text, uint8_t afterEnd = 0x0A) {
    // Two of these bytes lie below 0x20 and would turn into spaces if the conversion started too
    // early.
    std::vector<uint8_t> buffer = {0xBB, 0x00, 0x03, 0x00};
    buffer.insert(buffer.end(), text.begin(), text.end());
    buffer.push_back(afterEnd); // a byte past the data, as an earlier transmission leaves
    // The end passed in leaves out the extra byte. That byte is LF by default, so a conversion
    // that looked past the end would take a final CR for half of a CR LF pair and keep it.
    ConvertTextBytes(buffer.data(), static_cast<uint32_t>(buffer.size() - 1), nullptr);
    EXPECT_EQ(buffer.back(), afterEnd) << "the byte after the data is never touched";
    EXPECT_EQ((std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4)),
              (std::vector<uint8_t>{0xBB, 0x00, 0x03, 0x00}))
        << "the header stays";
    return std::vector<uint8_t>(buffer.begin() + 4, buffer.end() - 1);
}

} // namespace

// Order decides the pair cases. In CR CR LF the first CR has no LF after it and becomes a space,
// while the second keeps its partner. In ESC CR LF the ESC takes the CR with it, so the LF is left
// alone and becomes a space too.
TEST(TextConversion, Table) {
    struct Case {
        const char* what;
        std::vector<uint8_t> in, out;
    } cases[] = {
        {"frame bar to TAB", {0x41, 0xB3, 0x42, 0x0D, 0x0A}, {0x41, 0x09, 0x42, 0x0D, 0x0A}},
        {"ESC pair", {0x1B, 0x45, 0x78}, {0x20, 0x20, 0x78}},
        {"ESC swallows CR", {0x1B, 0x0D, 0x0A}, {0x20, 0x20, 0x20}},
        {"test end", {0x19}, {0x20}},
        {"lone LF", {0x41, 0x0A, 0x42}, {0x41, 0x20, 0x42}},
        {"lone CR", {0x41, 0x0D, 0x42}, {0x41, 0x20, 0x42}},
        {"CR CR LF", {0x0D, 0x0D, 0x0A}, {0x20, 0x0D, 0x0A}},
        {"box pieces",
         {0xB4, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xD9, 0xDA},
         std::vector<uint8_t>(10, 0x20)},
        {"0x91 is e", {0x91}, {0x65}},
        {"controls", {0x00, 0x01, 0x08, 0x09, 0x0C, 0x1F}, std::vector<uint8_t>(6, 0x20)},
        {"others stay", {0x20, 0x7E, 0x80, 0xB2, 0xB5, 0xFF}, {0x20, 0x7E, 0x80, 0xB2, 0xB5, 0xFF}},
        {"final CR has no partner", {0x41, 0x0D}, {0x41, 0x20}},
        {"final ESC is one space", {0x41, 0x1B}, {0x41, 0x20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.in), c.out) << c.what;
}

// The frame bar 0xB3 becomes TAB, and TAB is itself a control byte that becomes a space.
// Converting the same data twice therefore loses the columns.
TEST(TextConversion, SecondPassTurnsTabsIntoSpaces) {
    std::vector<uint8_t> once = convert({0x41, 0xB3, 0x42, 0x0D, 0x0A});
    EXPECT_EQ(convert(once), (std::vector<uint8_t>{0x41, 0x20, 0x42, 0x0D, 0x0A}));
}

TEST(TextConversion, ShortBuffersAreLeftAlone) {
    // These bytes would all change if they were converted. Ends below 4 matter as well, since an
    // unsigned end - 4 would wrap round to a huge length.
    uint8_t buffer[4] = {0x1B, 0x0D, 0xB3, 0x19};
    for (uint32_t end = 0; end <= 4; ++end) {
        ConvertTextBytes(buffer, end, nullptr);
        EXPECT_EQ(buffer[0], 0x1B);
        EXPECT_EQ(buffer[3], 0x19);
    }
}

TEST(TextConversion, StepsAtEveryHundredthIndex) {
    // Static, so that the lambda can count without a capture. It is set to 0 separately because a
    // static keeps its value if the test is repeated in one process.
    static int steps;
    steps = 0;
    std::vector<uint8_t> buffer(250, 'a');
    ConvertTextBytes(buffer.data(), 250, [] { ++steps; });
    EXPECT_EQ(steps, 2) << "indices 100 and 200";
}

// The rule byte by byte, as the table says it: the conversion that works in
// stretches must give the same bytes and as many steps.
namespace {

// Converts the buffer in place and returns the indices at which a step is due.
std::vector<uint32_t> stepsOfTheRule(std::vector<uint8_t>& buffer) {
    std::vector<uint32_t> at;
    uint32_t end = static_cast<uint32_t>(buffer.size());
    for (uint32_t i = 4; i < end; ++i) {
        uint8_t& b = buffer[i];
        if (b == 0x0D && i + 1 < end && buffer[i + 1] == 0x0A) {
            // Skips the LF of a kept pair, which would otherwise count as a control byte and
            // become a space.
            ++i;
        } else if (b == 0x1B && i + 1 < end) {
            b = 0x20;
            buffer[++i] = 0x20;
        } else if (b < 0x20 || b == 0xB4 || b == 0xBF || (b >= 0xC0 && b <= 0xC5) || b == 0xD9 ||
                   b == 0xDA) {
            b = 0x20;
        } else if (b == 0xB3) {
            b = 0x09;
        } else if (b == 0x91) {
            b = 'e';
        }
        // After a pair, i stands on its second byte, so a first byte at index 100 gives no step
        // while a second byte there does.
        if (i % 100 == 0)
            at.push_back(i);
    }
    return at;
}

size_t stepsSeen = 0;

} // namespace

TEST(TextConversion, StretchesGiveTheBytesAndStepsOfTheRule) {
    // The fixed seed gives the same buffers in every run, so a failing round can be repeated.
    std::mt19937 random(17);
    // Pairs that start on, end on and cross the step indices, and every byte value.
    const uint8_t common[] = {0x0D, 0x0A, 0x1B, 'a', 0xB3, 0x91, 0xC4, 0x19, 0x7F, 0x80};
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 4, the header alone, to 703. About a third of the bytes are fully random;
        // the others come from common, whose length must match the % 10 below.
        std::vector<uint8_t> in(4 + random() % 700);
        for (uint8_t& b : in)
            b = random() % 3 == 0 ? static_cast<uint8_t>(random()) : common[random() % 10];
        std::vector<uint8_t> expected = in;
        std::vector<uint32_t> expectedSteps = stepsOfTheRule(expected);
        std::vector<uint8_t> got = in;
        stepsSeen = 0;
        ConvertTextBytes(got.data(), static_cast<uint32_t>(got.size()), [] { ++stepsSeen; });
        ASSERT_EQ(got, expected) << "round " << round;
        ASSERT_EQ(stepsSeen, expectedSteps.size()) << "round " << round;
    }
}

// ESC at 99 ends its pair on 100, so 100 and 200 both count. ESC at 100 ends on 101 and leaves
// only 200. ESC at 101 comes after the step at 100, so there are two again.
TEST(TextConversion, APairThatStartsOnAStepIndexStepsOverIt) {
    static int steps;
    struct Case {
        uint32_t pairAt;
        int steps;
    } cases[] = {{99, 2}, {100, 1}, {101, 2}};
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(250, 'a');
        buffer[c.pairAt] = 0x1B;
        steps = 0;
        ConvertTextBytes(buffer.data(), 250, [] { ++steps; });
        EXPECT_EQ(steps, c.steps) << "ESC at " << c.pairAt;
    }
}
