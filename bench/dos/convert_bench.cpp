// kv318dos PLIK against tr applying the program's single-byte table to the same
// log, the two run one after the other in every round, on the data directory's
// file system and on tmpfs: the throughput ratio per round (wall time), the CPU
// ratio, their median and range, and the peak memory of both. Both outputs are
// compared byte for byte with a model of the conversion made here: an escape
// and the byte after it become two spaces, every other byte goes through the
// table. tr knows no pairs, so in its output exactly the bytes after the
// escapes are left out of the comparison.
//
//   dos_convert_bench [--mib N] [--rounds N] [--program PATH]
//
// Build it in a Release tree: a sanitizer build measures the sanitizers.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratios.h"

extern char** environ;

namespace {

constexpr double kGoal = 0.8; // kv318dos's throughput at least this share of tr's
constexpr uint8_t kEscape = 0x1B;

// The program's table: control bytes and the single frame lines of code page
// 437 become spaces, the vertical bar a tab, 0x91 the letter e.
constexpr uint8_t kToSpace[] = {0x00, 0x01, 0x02, 0x08, 0x18, 0x19, 0xB4, 0xBF,
                                0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xD9, 0xDA};
constexpr uint8_t kVerticalBar = 0xB3;
constexpr uint8_t kLetterE = 0x91;

// The same as tr sets, one for one: 16 bytes to spaces, the bar to a tab, 0x91
// to e, and the escape (whose partner tr cannot know) to a space.
const char kTrFrom[] =
    "\\000\\001\\002\\010\\030\\031\\264\\277\\300\\301\\302\\303\\304\\305\\331\\332"
    "\\263\\221\\033";
const char kTrTo[] = "                \\te ";

std::array<uint8_t, 256> modelTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    for (uint8_t byte : kToSpace)
        table[byte] = ' ';
    table[kVerticalBar] = '\t';
    table[kLetterE] = 'e';
    table[kEscape] = ' ';
    return table;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

struct Measured {
    double seconds = 0;
    double cpuSeconds = 0;
    long maxRssKib = 0;
    int exitCode = -1;
};

// One examination as the analyser prints it: frames, an escape pair, the end byte.
std::string Examination() {
    std::string exam;
    exam += "\xda" + std::string(60, '\xc4') + "\xbf\r\n";
    exam += "\xb3 Badanie nr 0012        FVC  4.51 l   FEV1 3.92 l  \x91  \xb3\r\n";
    exam += "\xc3" + std::string(60, '\xc4') + "\xb4\r\n";
    exam += "\x1b\x45Wynik\x1b\x46  norma  \xb3  82 %  \xb3  \x01\x02\x08\x18 \r\n";
    exam += "\x1b\x1b\xb3 an escape as the partner of an escape \x1b\xb3\r\n";
    exam += "\xc0" + std::string(60, '\xc4') + "\xd9\r\n\x0c\x19";
    return exam;
}

void WriteLog(const std::string& path, size_t bytes) {
    std::string exam = Examination();
    std::string block;
    while (block.size() < (1u << 20))
        block += exam;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t written = 0; written < bytes;) {
        size_t n = std::min(block.size(), bytes - written);
        // Never end on an escape: the converter would report a cut pair.
        if (written + n == bytes && n > 0 && block[n - 1] == '\x1b')
            --n;
        if (n == 0)
            break;
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

// What the comparison found in one output.
struct Comparison {
    bool sameSize = false;
    uint64_t differing = 0;
    uint64_t leftOut = 0; // bytes after escapes, not compared
};

// Reads the log and the output side by side and compares the output with the
// model. tr: the bytes after escapes are left out.
Comparison compareWithModel(const std::string& logPath, const std::string& outPath, bool isTr) {
    static const std::array<uint8_t, 256> table = modelTable();
    std::ifstream log(logPath, std::ios::binary);
    std::ifstream out(outPath, std::ios::binary);
    Comparison c;
    std::vector<char> a(1 << 20), b(1 << 20);
    bool partnerNext = false; // the next log byte is an escape's partner
    for (;;) {
        log.read(a.data(), static_cast<std::streamsize>(a.size()));
        out.read(b.data(), static_cast<std::streamsize>(b.size()));
        std::streamsize n = log.gcount();
        if (n != out.gcount())
            return c; // different sizes
        if (n == 0)
            break;
        for (std::streamsize i = 0; i < n; ++i) {
            uint8_t in = static_cast<uint8_t>(a[static_cast<size_t>(i)]);
            uint8_t got = static_cast<uint8_t>(b[static_cast<size_t>(i)]);
            bool partner = partnerNext;
            partnerNext = !partner && in == kEscape;
            if (partner && isTr) {
                ++c.leftOut;
                continue;
            }
            uint8_t expected = partner ? ' ' : table[in];
            c.differing += got != expected ? 1 : 0;
        }
    }
    c.sameSize = true;
    return c;
}

// The peak memory comes from GNU time: a child of this process would count
// this process's own pages, which it shares until it starts the program.
Measured Run(const std::vector<std::string>& args, const std::string& input,
             const std::string& output, const std::vector<std::string>& extraEnv) {
    const std::string figuresFile = output + ".time";
    std::vector<std::string> argText = {"/usr/bin/time", "-f", "%M", "-o", figuresFile};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e)
        envText.push_back(*e);
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Measured m;
    pid_t pid = -1;
    auto start = std::chrono::steady_clock::now();
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return m;
    int status = 0;
    rusage usage{}; // GNU time's, which holds the tool's: it has waited for it
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    std::ifstream figures(figuresFile);
    figures >> m.maxRssKib;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    unlink(figuresFile.c_str());
    return m;
}

struct Place {
    std::string label;
    std::string parent; // the benchmark's directory is made in here
};

std::string dataDirectory() {
    if (const char* dir = getenv("NUV_DATA_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    const char* home = getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/nuv";
}

// On the data directory's file system: in the directory itself, or beside it
// while it does not exist yet.
Place dataDirectoryPlace() {
    std::string dir = dataDirectory();
    std::error_code ignored;
    std::string parent = std::filesystem::is_directory(dir, ignored)
                             ? dir
                             : std::filesystem::path(dir).parent_path().string();
    return {"the data directory's file system (" + parent + ")", parent};
}

std::string Describe(const Measured& m) {
    char text[128];
    std::snprintf(text, sizeof text, "wall %.3f s, CPU %.3f s, max RSS %ld KiB", m.seconds,
                  m.cpuSeconds, m.maxRssKib);
    return text;
}

bool Intact(const char* who, const Comparison& c) {
    if (c.sameSize && c.differing == 0)
        return true;
    std::printf("  %s: %s\n", who,
                c.sameSize ? (std::to_string(c.differing) + " bytes differ from the model").c_str()
                           : "the output's size differs from the log's");
    return false;
}

// Both tools over the same log in one place; prints the figures, answers whether all is well.
bool RunIn(const Place& place, const std::string& program, size_t mib, int rounds) {
    std::string pattern = place.parent + "/.nuv-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::printf("%s: cannot make a directory there\n", place.label.c_str());
        return false;
    }
    const std::string dir = pattern;
    const std::string env = "NUV_DATA_DIR=" + dir;
    const std::string log = dir + "/BIG.LOG";
    const std::string text = dir + "/BIG.TXT";
    WriteLog(log, mib << 20);
    WriteLog(dir + "/SMALL.LOG", std::max<size_t>(1, mib / 10) << 20);

    std::vector<double> throughput, cpu;
    Measured tr, dos;
    bool intact = true;
    for (int round = 0; round < rounds; ++round) {
        unlink(text.c_str());
        // Who goes first alternates: neither side always meets a cold cache.
        for (int side = 0; side < 2; ++side) {
            if ((round + side) % 2 == 0)
                tr = Run({"tr", kTrFrom, kTrTo}, log, dir + "/tr.out", {});
            else
                dos = Run({program, "BIG"}, "", "/dev/null", {env});
        }
        throughput.push_back(tr.seconds / std::max(dos.seconds, 1e-6));
        cpu.push_back(dos.cpuSeconds / std::max(tr.cpuSeconds, 1e-3));
        if (round == 0) {
            intact = Intact("kv318dos", compareWithModel(log, text, false)) && intact;
            Comparison t = compareWithModel(log, dir + "/tr.out", true);
            intact = Intact("tr", t) && intact;
            std::printf("%s, %zu MiB log; outputs compared with the model (tr: %llu bytes after "
                        "escapes left out)\n",
                        place.label.c_str(), mib, static_cast<unsigned long long>(t.leftOut));
        }
        intact = intact && tr.exitCode == 0 && dos.exitCode == 0;
    }
    unlink(text.c_str());
    Measured small = Run({program, "SMALL"}, "", "/dev/null", {env});
    std::printf("  tr, last round:       %s\n", Describe(tr).c_str());
    std::printf("  kv318dos, last round: %s (%zu MiB log: max RSS %ld KiB)\n",
                Describe(dos).c_str(), std::max<size_t>(1, mib / 10), small.maxRssKib);
    nuv::bench::reportFigure("  CPU kv318dos/tr", cpu, "x");
    bool met = nuv::bench::reportRatio("  throughput kv318dos/tr", throughput,
                                       nuv::bench::Goal::AtLeast, kGoal);
    if (!intact)
        std::printf("  FAILED: an output is not what the conversion gives, or a tool failed\n");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return met && intact;
}

} // namespace

int main(int argc, char** argv) {
    size_t mib = 100;
    int rounds = 5;
    std::string program = std::string(NUV_BIN_DIR) + "/kv318dos";
    // A count from 1 on; false for anything else.
    auto countOf = [](const char* text, long most, long& count) {
        char* end = nullptr;
        count = std::strtol(text, &end, 10);
        return end != text && *end == '\0' && count >= 1 && count <= most;
    };
    for (int i = 1; i < argc; i += 2) {
        long count = 0;
        bool counted = i + 1 < argc && countOf(argv[i + 1], 100000, count);
        if (std::strcmp(argv[i], "--mib") == 0 && counted) {
            mib = static_cast<size_t>(count);
        } else if ((std::strcmp(argv[i], "--rounds") == 0 || std::strcmp(argv[i], "--runs") == 0) &&
                   counted) {
            rounds = static_cast<int>(count);
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[i + 1];
        } else {
            bool known =
                std::strcmp(argv[i], "--mib") == 0 || std::strcmp(argv[i], "--rounds") == 0 ||
                std::strcmp(argv[i], "--runs") == 0 || std::strcmp(argv[i], "--program") == 0;
            std::fprintf(stderr,
                         "dos_convert_bench: %s %s\nusage: dos_convert_bench [--mib N] "
                         "[--rounds N] [--program PATH]\n",
                         !known         ? "unknown argument"
                         : i + 1 < argc ? "bad count for"
                                        : "nothing after",
                         argv[i]);
            return 2;
        }
    }
    std::printf("%s PLIK against tr, %d rounds (bench built as %s)\n", program.c_str(), rounds,
                NUV_BUILD_TYPE);
    bool ok = true;
    for (const Place& place : {dataDirectoryPlace(), Place{"tmpfs (/dev/shm)", "/dev/shm"}})
        ok = RunIn(place, program, mib, rounds) && ok;
    return ok ? 0 : 1;
}
