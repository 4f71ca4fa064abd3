// kv318dos's conversion of a log into text, over logs of any content and of
// sizes that cross the reader's and the writer's buffers: the text holds one
// byte for every byte of the log, as a model made here says (an escape and the
// byte after it two spaces, the frame characters and a few control bytes
// spaces, the vertical bar a tab, 0x91 an e), and is published whole.
//
// Input: one byte (the log is the rest repeated 1 to 32 times), the log's bytes.
// A log whose last byte is an escape without its partner ends the run as a read
// error, as it should; such an input is given one more byte.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/log_to_text.h"

namespace {

constexpr uint8_t kEscape = 0x1B;

std::string workDir;

void removeWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
}

void prepare() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    workDir = std::string(base) + "/nuv-fuzz-dos-XXXXXX";
    if (mkdtemp(workDir.data()) == nullptr)
        std::abort();
    std::atexit(removeWorkDir);
    setenv("NUV_DATA_DIR", workDir.c_str(), 1);
    // The conversion says what it does on standard output: not here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
}

uint8_t modelByte(uint8_t b) {
    switch (b) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x08:
    case 0x18:
    case 0x19:
    case 0xB4:
    case 0xBF:
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC4:
    case 0xC5:
    case 0xD9:
    case 0xDA:
        return ' ';
    case 0xB3:
        return '\t';
    case 0x91:
        return 'e';
    default:
        return b;
    }
}

std::vector<uint8_t> modelText(const std::vector<uint8_t>& log) {
    std::vector<uint8_t> text;
    text.reserve(log.size());
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == kEscape) {
            text.insert(text.end(), {' ', ' '});
            ++i;
        } else {
            text.push_back(modelByte(log[i]));
        }
    }
    return text;
}

// Whether the log's last byte is an escape that starts a pair.
bool endsInALoneEscape(const std::vector<uint8_t>& log) {
    size_t i = 0;
    while (i < log.size())
        i += log[i] == kEscape ? 2 : 1;
    return i > log.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (prepare(), true);
    (void)ready;
    if (size < 1)
        return 0;
    std::vector<uint8_t> log;
    for (int copy = 0; copy <= data[0] % 32; ++copy)
        log.insert(log.end(), data + 1, data + size);
    if (endsInALoneEscape(log))
        log.push_back('x');
    const std::string logPath = workDir + "/fuzz.log";
    std::string textPath = workDir + "/fuzz.txt";
    {
        std::ofstream out(logPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(log.data()),
                  static_cast<std::streamsize>(log.size()));
        if (!out.good())
            std::abort();
    }
    nuv::dos::ConvertLogToText(logPath.c_str(), textPath, nullptr);
    if (textPath != workDir + "/fuzz.txt")
        std::abort(); // a name the caller gave stays
    std::ifstream in(textPath, std::ios::binary);
    std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (text != modelText(log))
        std::abort();
    std::error_code ignored;
    std::filesystem::remove(textPath, ignored);
    return 0;
}
