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

enum class Rule : uint8_t { Keep, Space, Tab, LetterE, CrLfPair, EscPair };

constexpr std::array<Rule, 256> makeRules() {
    std::array<Rule, 256> rules{};
    for (int b = 0; b < 0x20; ++b)
        rules[b] = Rule::Space; // control bytes, TAB, FF, lone LF included
    for (uint8_t b : {0xB4, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xD9, 0xDA})
        rules[b] = Rule::Space; // box drawing: T-pieces, corners, cross, horizontal line
    rules[0xB3] = Rule::Tab;    // box drawing: vertical line
    rules[0x91] = Rule::LetterE;
    rules[kCr] = Rule::CrLfPair;
    rules[kEsc] = Rule::EscPair;
    return rules;
}

constexpr std::array<Rule, 256> kRules = makeRules();

} // namespace

void ConvertTextBytes(uint8_t* buffer, uint32_t end, void (*step)()) {
    for (uint32_t i = kTextStartOffset; i < end; ++i) {
        uint8_t& b = buffer[i];
        bool hasNext = i + 1 < end;
        switch (kRules[b]) {
        case Rule::Keep:
            break;
        case Rule::Space:
            b = kSpace;
            break;
        case Rule::Tab:
            b = kTab;
            break;
        case Rule::LetterE:
            b = 'e';
            break;
        case Rule::CrLfPair:
            if (hasNext && buffer[i + 1] == kLf)
                ++i; // both kept; the LF is stepped over
            else
                b = kSpace;
            break;
        case Rule::EscPair:
            b = kSpace;
            if (hasNext) {
                ++i;
                buffer[i] = kSpace;
            }
            break;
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
