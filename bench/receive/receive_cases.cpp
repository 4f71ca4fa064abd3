#include "bench/receive/receive_cases.h"

#include <algorithm>

namespace nuv::bench {
namespace {

constexpr size_t kTextStart = 4; // the text file leaves out the KV318 header

// ---- What the files hold: a model of the program's files, made from the stream ----

Bytes asSent(const Bytes& stream) {
    return stream;
}

// The KV146 header's nine bytes are not kept.
Bytes afterKv146Header(const Bytes& stream) {
    return Bytes(stream.begin() + std::min<long>(9, std::ssize(stream)), stream.end());
}

// The printer text cleaned, one byte for one, from byte 4 on: frames and control
// bytes become spaces (the vertical line a TAB), 0x91 an e, CR LF stays, ESC
// blanks itself and the byte after it; a final CR or ESC has no partner.
Bytes textFile(const Bytes& stream) {
    Bytes out;
    for (size_t i = kTextStart; i < stream.size(); ++i) {
        uint8_t b = stream[i];
        bool hasNext = i + 1 < stream.size();
        if (b == 0x0D && hasNext && stream[i + 1] == 0x0A) {
            out.push_back(0x0D);
            out.push_back(0x0A);
            ++i;
        } else if (b == 0x1B && hasNext) {
            out.push_back(' ');
            out.push_back(' ');
            ++i;
        } else if (b == 0xB3) {
            out.push_back('\t');
        } else if (b == 0x91) {
            out.push_back('e');
        } else if (b < 0x20 || b == 0xB4 || b == 0xBF || (b >= 0xC0 && b <= 0xC5) || b == 0xD9 ||
                   b == 0xDA) {
            out.push_back(' ');
        } else {
            out.push_back(b);
        }
    }
    return out;
}

} // namespace

std::vector<Case> FastCases() {
    const std::string text = "kv318-text?pace=fast&tests=";
    const std::string binary = "kv318-binary?pace=fast&block=1024&tests=";
    // Header bytes "_0" announce 470 tests (no digit check): a stream of the buffer's size.
    const std::string kv146 = "kv146?pace=fast&digits=_0&tests=";
    const std::string ardo = "ardo?pace=fast&bytes=";
    std::vector<FileCheck> log = {{"MINI000W.LOG", asSent}};
    return {
        {"KV318 binary",
         "kv318-binary?pace=fast&block=4&tests=1",
         binary + "99",
         binary + "399",
         {"kv318"},
         log},
        {"KV318 text", text + "1", text + "120", text + "480", {"kv318"}, log},
        {"KV318 text, saved",
         text + "1",
         text + "120",
         text + "480",
         {"kv318", "--save"},
         {{"MINI000W.LOG", asSent}, {"MINI000W.TXT", textFile}}},
        {"KV146",
         "kv146?pace=fast&tests=1",
         "kv146?pace=fast&digits=%3B7&tests=117", // ";7" announces 117
         kv146 + "470",
         {"kv146"},
         {{"MINI000W.LOG", afterKv146Header}}},
        // An Ardo reception ends when the buffer is full, or when the line has been
        // silent for --idle-stop: that wait is no CPU.
        {"Ardo, saved",
         ardo + "16",
         ardo + "102400",
         ardo + "409600",
         {"ardo", "--save", "--idle-stop", "0.3"},
         {{"ARDO000W.LOG", asSent}}},
    };
}

Case LineRateCase(double seconds, double bytesPerSecond) {
    // 4 header bytes and blocks of 1024 that take SECONDS at line rate.
    long tests = static_cast<long>((seconds * bytesPerSecond - 4) / 1024);
    std::string stream =
        "kv318-binary?pace=fast&block=1024&tests=" + std::to_string(std::max(1L, tests));
    return {"KV318 binary at line rate", stream, stream, stream, {"kv318"},
            {{"MINI000W.LOG", asSent}}};
}

} // namespace nuv::bench
