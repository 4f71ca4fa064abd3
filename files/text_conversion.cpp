#include "files/text_conversion.h"

#include <array>
#include <cstring>

#include "files/output_files.h"
#include "files/progress_window.h"
#include "resources/program_texts.h"

namespace nuv {
namespace {

constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEsc = 0x1B;
constexpr uint32_t kBytesPerStep = 100;

// What each byte becomes on its own. CR and ESC start pairs and are handled
// before the table is looked at.
constexpr std::array<uint8_t, 256> makeSingleByteTable() {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<uint8_t>(b);
    for (int b = 0; b < 0x20; ++b)
        table[b] = kSpace; // control bytes, TAB, FF, lone LF and lone CR included
    for (uint8_t b : {0xB4, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xD9, 0xDA})
        table[b] = kSpace; // box drawing: T-pieces, corners, cross, horizontal line
    table[0xB3] = kTab;    // box drawing: vertical line
    table[0x91] = 'e';
    return table;
}

constexpr std::array<uint8_t, 256> kSingleByte = makeSingleByteTable();

// Whether one of the eight bytes of x is a CR or an ESC, the bytes that may
// start a pair (a byte of x equal to c leaves a zero byte in x ^ c...c, which
// the borrow of the subtraction finds).
constexpr uint64_t kEveryByte = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr bool holdsPairStart(uint64_t x) {
    uint64_t cr = x ^ (kEveryByte * kCr);
    uint64_t esc = x ^ (kEveryByte * kEsc);
    return ((((cr - kEveryByte) & ~cr) | ((esc - kEveryByte) & ~esc)) & kHighBits) != 0;
}

// Eight bytes at a time where none starts a pair: each byte on its own.
constexpr uint32_t kGroup = 8;
bool convertGroup(uint8_t* bytes) {
    uint64_t x;
    std::memcpy(&x, bytes, sizeof x);
    if (holdsPairStart(x))
        return false;
    for (uint32_t k = 0; k < kGroup; ++k)
        bytes[k] = kSingleByte[bytes[k]];
    return true;
}

} // namespace

// The bytes go in stretches that end at an index divisible by 100: a step is
// due when the handling of a byte (or of a pair) ends on that index; a pair
// that starts on it steps over it. Within a stretch no byte asks for a step,
// and eight bytes without a CR or an ESC among them go at once.
void ConvertTextBytes(uint8_t* buffer, uint32_t end, void (*step)()) {
    uint32_t i = kTextStartOffset;
    while (i < end) {
        uint32_t due = (i + kBytesPerStep - 1) / kBytesPerStep * kBytesPerStep;
        uint32_t last = due < end ? due : end - 1;
        while (i <= last) {
            if (last - i >= kGroup - 1 && convertGroup(buffer + i)) {
                i += kGroup;
                continue;
            }
            uint8_t b = buffer[i];
            if (b == kCr && i + 1 < end && buffer[i + 1] == kLf) {
                ++i; // CR LF: both kept; the LF is stepped over
            } else if (b == kEsc && i + 1 < end) {
                buffer[i] = kSpace; // ESC and the byte after it
                ++i;
                buffer[i] = kSpace;
            } else {
                buffer[i] = kSingleByte[b];
            }
            ++i;
        }
        if (step != nullptr && i - 1 == due)
            step();
    }
}

void ConvertText(uint8_t* buffer, uint32_t end) {
    OpenProgress(texts::kProgressConverting, end / kBytesPerStep);
    ConvertTextBytes(buffer, end, [] { StepProgress(); });
    CloseProgress();
}

} // namespace nuv
