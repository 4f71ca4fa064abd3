// "Save data" after a full KV318 text transmission, in this process, against the
// limit: this process writing the same bytes into the same directory with one
// write(), flushed as the save flushes. The two run one after the other in every
// round; the ratio of the CPU time (and of the wall time) per round, its median
// and range.
//
//   bench_save_text [rounds, default 30]
//
// The save: SaveTextFile with a fresh copy of the 409600 received bytes in the
// transfer buffer (the conversion works in place), status line and progress
// window included; it writes a temporary, flushes it, links it under the next
// free name and flushes the directory. The limit takes the same steps to the
// disk with nothing else: a temporary created exclusively, one write of the
// bytes the save writes, fdatasync, link under the final name, unlink of the
// temporary, close, fsync of the directory. Both files are compared byte for
// byte with those bytes and removed after each round. The whole `kv318com
// receive kv318 --save` against `cat > file` is bench_receive_pty's "KV318
// text, saved" case.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/startup.h"
#include "bench/ratios.h"
#include "devices/sim_stream.h"
#include "files/output_files.h"
#include "platform/headless/headless.h"
#include "platform/ui/ui.h"
#include "records/records.h"
#include "resources/controls.h"

namespace {

constexpr double kGoal = 3.0;

struct Times {
    double cpu = 0;
    double wall = 0;
};

double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class Stopwatch {
  public:
    Stopwatch()
        : cpu_(clockSeconds(CLOCK_PROCESS_CPUTIME_ID)), wall_(clockSeconds(CLOCK_MONOTONIC)) {}
    Times elapsed() const {
        return {clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_,
                clockSeconds(CLOCK_MONOTONIC) - wall_};
    }

  private:
    double cpu_;
    double wall_;
};

// 409600 bytes of what the analyser sends for a long text transmission.
std::vector<uint8_t> fullTextBuffer() {
    std::vector<uint8_t> stream = nuv::sim::StreamOf("kv318-text?pace=fast&seed=5&tests=600");
    if (stream.size() < nuv::kTransferBufferSize) {
        std::fprintf(stderr, "the simulated stream is only %zu bytes\n", stream.size());
        std::exit(1);
    }
    stream.resize(nuv::kTransferBufferSize);
    return stream;
}

// What the text file holds, made here from the received bytes and not by the
// program's conversion: from byte 4 on, one byte for one, frames and control
// bytes become spaces (the vertical line a TAB), 0x91 an e, CR LF stays, ESC
// blanks itself and the byte after it; a final CR or ESC has no partner.
std::vector<uint8_t> textFileOf(const std::vector<uint8_t>& received) {
    std::vector<uint8_t> out;
    constexpr size_t kTextStart = 4; // the KV318 header is left out
    for (size_t i = kTextStart; i < received.size(); ++i) {
        uint8_t b = received[i];
        bool hasNext = i + 1 < received.size();
        if (b == 0x0D && hasNext && received[i + 1] == 0x0A) {
            out.insert(out.end(), {0x0D, 0x0A});
            ++i;
        } else if (b == 0x1B && hasNext) {
            out.insert(out.end(), {' ', ' '});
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

bool holds(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}) == bytes;
}

Times save(const std::string& dataDir, const std::vector<uint8_t>& received,
           const std::vector<uint8_t>& expected) {
    const std::string written = dataDir + "/MINI000W.TXT";
    std::memcpy(nuv::commLink.bufferAddress, received.data(), received.size());
    nuv::commLink.receivedCount = static_cast<uint32_t>(received.size());
    Stopwatch watch;
    int16_t saved = nuv::SaveTextFile();
    Times t = watch.elapsed();
    if (saved != 1 || !holds(written, expected)) {
        std::fprintf(stderr, "SaveTextFile did not write %s as expected\n", written.c_str());
        std::exit(1);
    }
    unlink(written.c_str());
    nuv::TakeWrittenFiles([](const char*) {});
    return t;
}

// The least a save does that survives a power loss and never replaces a file:
// the bytes in one write into a new temporary, flushed, linked under the final
// name (which fails rather than replace), the temporary's name removed, and
// the directory flushed so that the new name is kept too.
Times writeLimit(const std::string& dataDir, const std::vector<uint8_t>& expected) {
    const std::string temporary = dataDir + "/.limit.tmp";
    const std::string written = dataDir + "/limit.txt";
    Stopwatch watch;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = fd >= 0 &&
              write(fd, expected.data(), expected.size()) == static_cast<ssize_t>(expected.size());
    ok = fd >= 0 && fdatasync(fd) == 0 && ok;
    ok = ok && link(temporary.c_str(), written.c_str()) == 0;
    ok = unlink(temporary.c_str()) == 0 && ok;
    ok = fd >= 0 && close(fd) == 0 && ok;
    int dir = open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && fsync(dir) == 0 && ok;
    if (dir >= 0)
        close(dir);
    Times t = watch.elapsed();
    if (!ok || !holds(written, expected)) {
        std::fprintf(stderr, "the limit's write of %s failed\n", written.c_str());
        std::exit(1);
    }
    unlink(written.c_str());
    return t;
}

bool countOf(const char* text, int& count) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 100000)
        return false;
    count = static_cast<int>(n);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 30;
    if (argc > 2 || (argc == 2 && !countOf(argv[1], rounds))) {
        std::fprintf(stderr, "usage: bench_save_text [rounds, a count from 1 on, default 30]\n");
        return 2;
    }
    char root[] = "/tmp/nuv-bench-save-XXXXXX";
    if (mkdtemp(root) == nullptr)
        return 1;
    const std::string dataDir = std::string(root) + "/nuv";
    mkdir(dataDir.c_str(), 0755);
    setenv("NUV_DATA_DIR", dataDir.c_str(), 1);
    setenv("NUV_INI", (std::string(root) + "/KV318COM.INI").c_str(), 1);
    setenv("NUV_STATE_DIR", (std::string(root) + "/state").c_str(), 1);

    nuv::headless::Install();
    if (!nuv::PrepareProgram())
        return 1;
    nuv::HWND dialog = nuv::CreateDialogParam(nuv::TemplateRef(nuv::kMainDialogId),
                                              nuv::appInfo.mainWindow, nuv::MainDialogProc,
                                              reinterpret_cast<nuv::LPARAM>(nuv::appInfo.title));
    if (!dialog)
        return 1;

    const std::vector<uint8_t> received = fullTextBuffer();
    const std::vector<uint8_t> expected = textFileOf(received);
    std::vector<double> saveCpu, limitCpu, saveWall, limitWall;
    for (int round = 0; round < rounds; ++round) {
        // Who goes first alternates: neither side always meets a cold cache.
        for (int side = 0; side < 2; ++side) {
            bool saveNow = (round + side) % 2 == 0;
            Times t = saveNow ? save(dataDir, received, expected) : writeLimit(dataDir, expected);
            (saveNow ? saveCpu : limitCpu).push_back(t.cpu);
            (saveNow ? saveWall : limitWall).push_back(t.wall);
        }
    }
    nuv::FinishProgram(true);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    std::printf("%d rounds, %zu received bytes saved as a %zu-byte text file in %s\n", rounds,
                received.size(), expected.size(), root);
    auto ms = [](std::vector<double> seconds) {
        for (double& s : seconds)
            s *= 1e3;
        return seconds;
    };
    nuv::bench::reportFigure("  SaveTextFile in-process, conversion included, CPU", ms(saveCpu),
                             "ms");
    nuv::bench::reportFigure("  one write() of the same bytes, flushed and linked (the limit), CPU",
                             ms(limitCpu), "ms");
    nuv::bench::reportFigure("  save/limit wall time", nuv::bench::ratiosOf(saveWall, limitWall),
                             "x");
    bool met = nuv::bench::reportRatio("  save/limit CPU", nuv::bench::ratiosOf(saveCpu, limitCpu),
                                       nuv::bench::Goal::AtMost, kGoal);
    return met ? 0 : 1;
}
