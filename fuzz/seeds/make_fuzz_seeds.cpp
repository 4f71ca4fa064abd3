// Writes the fuzzers' seed corpora: what the simulated devices send, in the
// input layout of each fuzzer, and a few command lines, settings files and
// journals of the kind the programs meet.
//
//   make_fuzz_seeds DIR   (DIR/<fuzzer>/<seed>, made anew)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/sim_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The streams stay short: libFuzzer's inputs grow from them.
constexpr size_t kLongest = 3500;

// main sets this before the first call of seed, which joins every corpus path onto it.
std::filesystem::path top;

// One file per seed, in a directory made on demand. A name used twice for the same fuzzer
// overwrites the first file, and a failed write ends the program with status 1.
void seed(const std::string& fuzzer, const std::string& name, const Bytes& bytes) {
    std::filesystem::path dir = top / fuzzer;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

Bytes streamOf(const char* spec) {
    Bytes stream = nuv::sim::StreamOf(spec, kLongest);
    // The limit is also passed to the model, but the cut here is what guarantees it: a stream of
    // 3600 bytes would lose its last 100.
    if (stream.size() > kLongest)
        stream.resize(kLongest);
    return stream;
}

// Goes by the string's length, so NUL bytes inside it are kept.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The left operand is taken by value and extended, so the shared streams in main stay unchanged
// when they are joined to a prefix.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The receivers' fuzzers: a control length byte, the control bytes (chunk
// sizes and yield answers), then the stream.
Bytes receiverInput(uint8_t first, const Bytes& stream) {
    // Chunk sizes and yield answers draw on these bytes in turn. As a chunk size 0 makes one empty
    // read; as an answer, an odd byte says that a message waits.
    Bytes control = {31, 7, 0, 17};
    // The same formula as in startFeed, so both agree where the stream begins: 3 gives four
    // control bytes, 0 gives only the 31. With four bytes to take from, first % 64 must not exceed
    // 3.
    return Bytes{first} + Bytes(control.begin(), control.begin() + (first % 64 + 1)) + stream;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    top = argv[1];
    std::error_code ignored;
    // Deletes everything under DIR, so it must be a directory kept for the seeds alone.
    std::filesystem::remove_all(top, ignored);

    // Must yield at least 9 bytes: seeds below skip its first 4 or drop its last 9.
    const Bytes kv318Text = streamOf("kv318-text?tests=3&seed=1");
    const Bytes kv318Binary = streamOf("kv318-binary?tests=3&block=64");
    const Bytes kv146 = streamOf("kv146?tests=3&seed=2");
    const Bytes ardo = streamOf("ardo?bytes=3000&seed=3");
    const Bytes calibration = streamOf("calibration?samples=60");

    seed("fuzz_kv318", "text", receiverInput(3, kv318Text));
    seed("fuzz_kv318", "binary", receiverInput(3, kv318Binary));
    // With 31 as the only control byte, each chunk is up to 31 bytes and no read is quiet by
    // chance.
    seed("fuzz_kv318", "binary-whole-reads", receiverInput(0, kv318Binary));
    seed("fuzz_kv146", "text", receiverInput(3, kv146));
    seed("fuzz_ardo", "stream", receiverInput(3, ardo));
    seed("fuzz_calibration", "decimal", receiverInput(3, calibration));
    // 0xC3 % 64 is 3, so the control bytes are those of the decimal seed, while bit 0x80 selects
    // hex, 0x40 the "; " separator and the low four bits record number 3.
    seed("fuzz_calibration", "hex", receiverInput(0xC3, calibration));
    // The first byte sets the end of the conversion: with 255 bytes of text or more, 255 % (size +
    // 1) is 255 and the rest must stay untouched.
    seed("fuzz_conversion", "kv318-text", Bytes{0xFF} + kv318Text);
    // Flags 0, then 12, the length of the name that follows; a wrong length would shift bytes
    // between name and content.
    seed("fuzz_log_loading", "ardo-log", Bytes{0, 12} + text("ARDO000W.LOG") + ardo);
    // Flag 2 makes the fuzzer grow the file past the transfer buffer, so this load must be
    // refused.
    seed("fuzz_log_loading", "too-large", Bytes{2, 12} + text("MINI000W.LOG") + kv318Text);

    // kv318dos keeps the examinations after the header and the count.
    const Bytes examinations(kv318Text.begin() + 4, kv318Text.end());
    seed("fuzz_log_to_text", "examinations", Bytes{0} + examinations);
    seed("fuzz_log_to_text", "examinations-x20", Bytes{19} + examinations);
    seed("fuzz_dos_receive", "stream", Bytes{63} + kv318Text);
    seed("fuzz_dos_receive", "short-reads", Bytes{7} + kv318Text);
    // The key at the question, the port (1: COM1), the stream.
    seed("fuzz_dos_header", "text", Bytes{'t', 1} + kv318Text);
    seed("fuzz_dos_header", "cut-short",
         Bytes{'T', 0} + Bytes(kv318Text.begin(), kv318Text.end() - 9));
    seed("fuzz_dos_header", "binary", Bytes{'t', 2} + kv318Binary);
    seed("fuzz_dos_header", "no", Bytes{'n', 3} + kv318Text);
    seed("fuzz_dos_header", "buffer-full", Bytes{'t', 0x81} + kv318Text);
    // The program's path, the arguments, an empty word, the environment.
    seed("fuzz_dos_command_line", "com3",
         text(std::string("C:\\NUV\\KV318DOS.EXE\0/3\0X\0\0windir=C:\\WINDOWS", 43)));
    // The explicit length carries the text past its NUL, where a plain literal would stop: 10 + 1
    // + 2 = 13. It must be recounted when the text changes.
    seed("fuzz_dos_command_line", "usage", text(std::string("A:PROG.exe\0/H", 13)));
    seed("fuzz_dos_command_line", "log",
         text(std::string("kv318dos\0MINI000D.LOG\0\0PATH=/bin", 32)));
    seed("fuzz_dos_command_line", "none", text("kv318dos"));
    seed("fuzz_dos_command_line", "help", text(std::string("kv318dos\0--HELP", 15)));

    // The newline ends the header line; the raw stream follows it directly.
    seed("fuzz_journal", "kv318",
         text("NUVJ1 kind=kv318 port=COM1 start=1798900000\n") + kv318Text);
    seed("fuzz_journal", "ardo", text("NUVJ1 kind=ardo port=COM2 start=1798900000\n") + ardo);
    seed("fuzz_journal", "kv318dos",
         text("NUVJ1 kind=kv318dos port=COM2 start=0\n") + examinations);

    const std::string ini = "[Communication]\r\nCOM=1\r\nBaudRate=9600\r\n\r\n[Ports]\r\n"
                            "COM1=/dev/ttyUSB0\r\nCOM2=sim:kv318-text\r\n\r\n[Editor]\r\n"
                            "Command=notepad %s\r\n\r\n[DTR2]\r\nBlockStart=5\r\nBlockLength=2\r\n";
    // The count includes the closing NUL: 5 + 1 + 4 + 1 + 10 + 1 = 22. Without it the last word
    // would run into the settings text.
    seed("fuzz_settings", "ports",
         Bytes{254} + text(std::string("Ports\0COM3\0/dev/ttyS0\0", 22)) + text(ini));
    seed("fuzz_settings", "new-section",
         Bytes{40} + text(std::string("Chart\0Step\0 16 \0", 16)) + text(ini));

    seed("fuzz_receive_arguments", "kv318-save", text(std::string("kv318\0--save", 12)));
    // The literal is split after \0 because a digit right behind it would be read as part of the
    // octal escape, losing the 0 of "0.5".
    seed("fuzz_receive_arguments", "ardo-idle",
         text(std::string("ardo\0--idle-stop\0"
                          "0.5\0--save",
                          27)));
    seed("fuzz_receive_arguments", "kv146-idle", text(std::string("KV146\0--idle-stop=2", 19)));
    seed("fuzz_receive_arguments", "help", text("--help"));
    return 0;
}
