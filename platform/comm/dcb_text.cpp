/*
 * Turns line settings text into a DCB, checks DCBs, and writes their settings back as text.
 * BuildCommDCB drops an optional port name, splits the rest at commas and hands each field to its
 * own parser, working on a copy of the caller's DCB. ValidateDcb then judges the combined values,
 * since a field can be good alone and still clash with another. The parsers share no state and
 * report failure only by false; ValidateDcb also gives a reason in the message language.
 */
#include "platform/comm/dcb_text.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <strings.h>
#include <vector>

#include "platform/text/system_reason.h"

namespace nuv::comm {
namespace {

void skipBlanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
}

std::string_view trimmed(std::string_view s) {
    skipBlanks(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Keeps empty fields and returns at least one, even for empty text, so a caller may read fields[0]
// unchecked. "9600,,8" gives "9600", "" and "8", and the parity parser then refuses the empty one.
std::vector<std::string_view> splitFields(std::string_view s) {
    std::vector<std::string_view> fields;
    for (;;) {
        size_t comma = s.find(',');
        fields.push_back(trimmed(s.substr(0, comma)));
        if (comma == std::string_view::npos)
            return fields;
        s.remove_prefix(comma + 1);
    }
}

bool parseBaud(std::string_view field, uint32_t& baud) {
    // Seven digits are enough for kHighestBaudRate and keep the sum below at 9999999 or less, so
    // it cannot overflow 32 bits. Leading zeros count towards the seven.
    if (field.empty() || field.size() > 7)
        return false;
    uint32_t value = 0;
    for (char c : field) {
        // The cast matters: isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > kHighestBaudRate)
        return false;
    baud = value;
    return true;
}

bool parseParity(std::string_view field, uint8_t& parity) {
    if (field.size() != 1)
        return false;
    switch (std::tolower(static_cast<unsigned char>(field[0]))) {
    case 'n':
        parity = NOPARITY;
        return true;
    case 'o':
        parity = ODDPARITY;
        return true;
    case 'e':
        parity = EVENPARITY;
        return true;
    case 'm':
        parity = MARKPARITY;
        return true;
    case 's':
        parity = SPACEPARITY;
        return true;
    default:
        return false;
    }
}

bool parseByteSize(std::string_view field, uint8_t& bits) {
    if (field.size() != 1 || field[0] < '5' || field[0] > '8')
        return false;
    bits = static_cast<uint8_t>(field[0] - '0');
    return true;
}

bool parseStopBits(std::string_view field, uint8_t& stop) {
    if (field == "1")
        stop = ONESTOPBIT;
    else if (field == "1.5")
        stop = ONE5STOPBITS;
    else if (field == "2")
        stop = TWOSTOPBITS;
    else
        return false;
    return true;
}

// "COMn" with an optional ':' before the settings.
void skipPortName(std::string_view& s) {
    if (s.size() >= 4 && strncasecmp(s.data(), "COM", 3) == 0 &&
        std::isdigit(static_cast<unsigned char>(s[3]))) {
        // Takes exactly one digit, and the port number is dropped without touching the DCB's Id.
        // "COM2:9600" leaves "9600", but "COM12:9600" leaves "2:9600", which parseBaud refuses at
        // the colon.
        s.remove_prefix(4);
        skipBlanks(s);
        if (!s.empty() && s.front() == ':')
            s.remove_prefix(1);
    }
}

} // namespace

int16_t ValidateDcb(const DCB& dcb, std::string& reason) {
    if (dcb.BaudRate == 0 || dcb.BaudRate > kHighestBaudRate) {
        reason = InMessageLanguage("the speed ", "prędkość ") + std::to_string(dcb.BaudRate) +
                 InMessageLanguage(" bit/s is out of range", " bit/s jest poza zakresem");
        return IE_BAUDRATE;
    }
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) {
        reason = std::to_string(dcb.ByteSize) +
                 InMessageLanguage(" data bits: only 5 to 8 exist",
                                   " bitów danych: możliwe jest tylko od 5 do 8");
        return IE_BYTESIZE;
    }
    // Both values are unsigned and numbered from 0, so an upper bound is the whole check.
    if (dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS) {
        reason = InMessageLanguage("unknown parity or stop bits value",
                                   "nieznana wartość parzystości lub bitów stopu");
        return IE_DEFAULT;
    }
    // A UART makes 1.5 stop bits only with 5 data bits, and 2 only with 6 to 8.
    if ((dcb.StopBits == ONE5STOPBITS) != (dcb.ByteSize == 5) && dcb.StopBits != ONESTOPBIT) {
        // Only two mismatches get here: 1.5 stop bits without 5 data bits, as in 8 with 1.5, and 2
        // stop bits with 5 data bits. One stop bit passes with every size.
        reason = dcb.StopBits == ONE5STOPBITS
                     ? InMessageLanguage("1.5 stop bits need 5 data bits",
                                         "1,5 bitu stopu wymaga 5 bitów danych")
                     : InMessageLanguage("2 stop bits need 6 to 8 data bits",
                                         "2 bity stopu wymagają od 6 do 8 bitów danych");
        return IE_BYTESIZE;
    }
    return 0;
}

std::string DescribeLine(const DCB& dcb) {
    static constexpr char kParity[] = "noems";
    static constexpr const char* kStop[] = {"1", "1.5", "2"};
    char text[64];
    // The tables are indexed by the DCB's values, so the range checks keep an unvalidated DCB from
    // reading past them; it shows "?" instead.
    std::snprintf(text, sizeof text, "%u,%c,%u,%s", static_cast<unsigned>(dcb.BaudRate),
                  dcb.Parity <= SPACEPARITY ? kParity[dcb.Parity] : '?',
                  static_cast<unsigned>(dcb.ByteSize),
                  dcb.StopBits <= TWOSTOPBITS ? kStop[dcb.StopBits] : "?");
    return text;
}

} // namespace nuv::comm

namespace nuv {

// Speed first, then parity, data bits and stop bits; fields left off at the
// end keep what the DCB has. The DCB changes only when the whole text is good.
int16_t BuildCommDCB(const char* definition, DCB* dcb) {
    if (definition == nullptr || dcb == nullptr)
        return -1;
    std::string_view s(definition);
    comm::skipBlanks(s);
    comm::skipPortName(s);
    std::vector<std::string_view> fields = comm::splitFields(s);
    DCB out = *dcb;
    // The size tests run before each index, and parsing stops at the first bad field. By then out
    // may be partly changed, but *dcb is not.
    bool good = fields.size() <= 4 && comm::parseBaud(fields[0], out.BaudRate) &&
                (fields.size() < 2 || comm::parseParity(fields[1], out.Parity)) &&
                (fields.size() < 3 || comm::parseByteSize(fields[2], out.ByteSize)) &&
                (fields.size() < 4 || comm::parseStopBits(fields[3], out.StopBits));
    if (!good)
        return -1;
    std::string reason;
    // Catches clashes with kept settings: "9600,n,8" on a DCB holding 1.5 stop bits parses well
    // but is refused here.
    if (comm::ValidateDcb(out, reason) != 0)
        return -1;
    *dcb = out;
    return 0;
}

} // namespace nuv
