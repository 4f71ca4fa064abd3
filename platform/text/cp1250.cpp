/*
 * Converts text between code page 1250, UTF-8 and UTF-16 through one table for the upper 128
 * bytes, bytes below 0x80 standing for themselves. Going to Unicode indexes the table; going back
 * searches it. The UTF-8 readers share one decoder that turns malformed input into 0xFFFD and
 * moves on. Host names that the code page cannot hold travel as marked UTF-8 runs, written by
 * HostNameForText and unpacked by Cp1250ToUtf8.
 */
#include "platform/text/cp1250.h"

#include <vector>

namespace nuv {
namespace {

// Code points of the bytes 0x80..0xFF.
constexpr char16_t kHighHalf[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Decodes one UTF-8 sequence at text[i]; advances i. Invalid bytes give 0xFFFD.
char32_t nextCodePoint(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i++);
    if (lead < 0x80)
        return lead;
    // A lead of 0x80..0xBF is a continuation byte with no sequence before it, hence -1. Otherwise
    // the count also gives the mask below: 0x1F, 0x0F or 0x07 for one, two or three more bytes.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed, so the next call starts on it and a
        // good character after a cut one survives. The lead is already passed, so callers' loops
        // always advance.
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    return cp;
}

} // namespace

// For example 0x20AC takes the last branch and becomes E2 82 AC. No four-byte form is written, so
// cp must not exceed 0xFFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char32_t Cp1250ToCodePoint(uint8_t byte) {
    return byte < 0x80 ? byte : kHighHalf[byte - 0x80];
}

std::string Cp1250ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool utf8Run = false;
    for (char c : text) {
        // The markers themselves are dropped from the output; bytes between them are copied
        // unconverted, as they are UTF-8 already.
        if (c == kUtf8RunStart || c == kUtf8RunEnd)
            utf8Run = c == kUtf8RunStart;
        else if (utf8Run)
            out += c;
        else
            AppendUtf8(out, Cp1250ToCodePoint(static_cast<uint8_t>(c)));
    }
    return out;
}

std::string HostNameForText(std::string_view name) {
    bool ascii = true;
    for (size_t i = 0; i < name.size();) {
        ascii = ascii && static_cast<uint8_t>(name[i]) < 0x80;
        if (nextCodePoint(name, i) == 0xFFFD)
            return std::string(name); // no UTF-8: code page 1250 bytes already
    }
    if (ascii)
        return std::string(name);
    // A character without a code page byte becomes '?' here, so the round trip no longer equals
    // the name and the marked run is used instead.
    std::string cp1250 = Utf8ToCp1250(name);
    if (Cp1250ToUtf8(cp1250) == name)
        return cp1250;
    return kUtf8RunStart + std::string(name) + kUtf8RunEnd;
}

std::string CutInTheMiddle(std::string_view text, size_t maxCharacters) {
    std::vector<size_t> starts; // where each character begins
    for (size_t i = 0; i < text.size();) {
        starts.push_back(i);
        nextCodePoint(text, i);
    }
    if (starts.size() <= maxCharacters)
        return std::string(text);
    if (maxCharacters == 0)
        return "";
    // Cutting 10 characters to 8 keeps 7: head 3, tail 4, the odd one going to the end. With a
    // maximum of 1 both are 0 and only the ellipsis is left; tailStart is then the text's size,
    // since starts has no entry past the last character.
    size_t kept = maxCharacters - 1; // one for the ellipsis
    size_t head = kept / 2;
    size_t tail = kept - head;
    size_t tailStart = tail == 0 ? text.size() : starts[starts.size() - tail];
    return std::string(text.substr(0, starts[head])) + "\u2026" +
           std::string(text.substr(tailStart));
}

char CodePointToCp1250(char32_t cp) {
    if (cp < 0x80)
        return static_cast<char>(cp);
    for (int b = 0; b < 128; ++b) {
        // Unused bytes hold 0xFFFD in the table; without the second test a decoding error would
        // turn into the first of them instead of '?'.
        if (kHighHalf[b] == cp && cp != 0xFFFD)
            return static_cast<char>(0x80 + b);
    }
    return '?';
}

std::string Utf8ToCp1250(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size())
        out += CodePointToCp1250(nextCodePoint(text, i));
    return out;
}

std::u16string Cp1250ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text)
        out += static_cast<char16_t>(Cp1250ToCodePoint(static_cast<uint8_t>(c)));
    return out;
}

// Every character of code page 1250 lies in the basic plane: a surrogate pair
// stands for one that it cannot hold.
std::string Utf16ToCp1250(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        // A high surrogate at the very end has no partner to skip; the table lookup turns it into
        // '?' as well.
        bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size();
        if (pair)
            ++i;
        out += pair ? '?' : CodePointToCp1250(unit);
    }
    return out;
}

} // namespace nuv
