#include "files/text_conversion.h"

#include <array>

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

} // namespace

void ConvertTextBytes(uint8_t* buffer, uint32_t end, void (*step)()) {
    for (uint32_t i = kTextStartOffset; i < end; ++i) {
        uint8_t& b = buffer[i];
        bool hasNext = i + 1 < end;
        if (b == kCr && hasNext && buffer[i + 1] == kLf) {
            ++i; // CR LF: both kept; the LF is stepped over
        } else if (b == kEsc && hasNext) {
            b = kSpace; // ESC and the byte after it
            ++i;
            buffer[i] = kSpace;
        } else {
            b = kSingleByte[b];
        }
        if (step != nullptr && i % kBytesPerStep == 0)
            step();
    }
}

void ConvertText(uint8_t* buffer, uint32_t end) {
    OpenProgress(texts::kProgressConverting, end / kBytesPerStep);
    ConvertTextBytes(buffer, end, [] { StepProgress(); });
    CloseProgress();
}

} // namespace nuv
