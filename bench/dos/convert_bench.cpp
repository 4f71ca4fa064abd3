// kv318dos PLIK against tr applying the same single-byte table to the same
// log, side by side: throughput ratio and peak memory of both.
//
//   dos_convert_bench [--mib N] [--runs N] [--program PATH]
//
// Build it in a Release tree: a sanitizer build measures the sanitizers.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Measured {
    double seconds = 0;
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
    exam += "\xc0" + std::string(60, '\xc4') + "\xd9\r\n\x0c\x19";
    return exam;
}

void WriteLog(const std::string& path, size_t bytes) {
    std::string exam = Examination();
    std::string block;
    while (block.size() < (1u << 20)) {
        block += exam;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t written = 0; written < bytes;) {
        size_t n = std::min(block.size(), bytes - written);
        // Never end on an escape: the converter would report a cut pair.
        if (written + n == bytes && n > 0 && block[n - 1] == '\x1b') {
            --n;
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        written += n;
        if (n == 0) {
            break;
        }
    }
}

void WarmCache(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
}

// The peak memory comes from GNU time: a child of this process would count
// this process's own pages, which it shares until it starts the program.
Measured Run(const std::vector<std::string>& args, const std::string& input,
             const std::string& output, const std::vector<std::string>& extraEnv) {
    const std::string rssFile = output + ".rss";
    std::vector<std::string> argText = {"/usr/bin/time", "-f", "%M", "-o", rssFile};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        envText.push_back(*e);
    }
    envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    Measured m;
    auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return m;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::ifstream rss(rssFile);
    rss >> m.maxRssKib;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

// The program's table as tr sets: control bytes and single frame lines to
// spaces, the vertical bar to a tab, 0x91 to e, the escape to a space.
const char kTrFrom[] =
    "\\000\\001\\002\\010\\030\\031\\264\\277\\300\\301\\302\\303\\304\\305\\331\\332"
    "\\263\\221\\033";
const char kTrTo[] = "                \\t e ";

Measured Best(const std::vector<Measured>& runs) {
    Measured best = runs.front();
    for (const Measured& m : runs) {
        if (m.seconds < best.seconds) {
            best.seconds = m.seconds;
        }
        best.maxRssKib = std::max(best.maxRssKib, m.maxRssKib);
        if (m.exitCode != 0) {
            best.exitCode = m.exitCode;
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    size_t mib = 100;
    int runs = 3;
    std::string program = std::string(NUV_BIN_DIR) + "/kv318dos";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) {
            mib = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--program") == 0) {
            program = argv[i + 1];
        }
    }
    std::string dirPattern = (std::filesystem::temp_directory_path() / "nuv-bench-XXXXXX").string();
    if (mkdtemp(dirPattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = dirPattern;
    const std::string env = "NUV_DATA_DIR=" + dir;
    std::printf("%s PLIK against tr, %zu MiB log, best of %d (bench built as %s)\n",
                program.c_str(), mib, runs, NUV_BUILD_TYPE);

    WriteLog(dir + "/BIG.LOG", mib << 20);
    WriteLog(dir + "/SMALL.LOG", std::max<size_t>(1, mib / 10) << 20);
    WarmCache(dir + "/BIG.LOG");

    std::vector<Measured> trRuns;
    std::vector<Measured> dosRuns;
    for (int r = 0; r < runs; ++r) {
        trRuns.push_back(Run({"tr", kTrFrom, kTrTo}, dir + "/BIG.LOG", dir + "/tr.out", {}));
        dosRuns.push_back(Run({program, "BIG"}, "", "/dev/null", {env}));
    }
    Measured small = Run({program, "SMALL"}, "", "/dev/null", {env});
    Measured tr = Best(trRuns);
    Measured dos = Best(dosRuns);

    auto size = std::filesystem::file_size(dir + "/BIG.TXT");
    double megabytes = static_cast<double>(mib << 20) / 1e6;
    std::printf("tr        %7.3f s  %8.1f MB/s  max RSS %6ld KiB\n", tr.seconds,
                megabytes / tr.seconds, tr.maxRssKib);
    std::printf("kv318dos  %7.3f s  %8.1f MB/s  max RSS %6ld KiB (%zu MiB log: %ld KiB)\n",
                dos.seconds, megabytes / dos.seconds, dos.maxRssKib, std::max<size_t>(1, mib / 10),
                small.maxRssKib);
    double ratio = tr.seconds / dos.seconds;
    std::printf("throughput ratio kv318dos / tr = %.2f (at least 0.80 wanted)\n", ratio);

    bool ok = tr.exitCode == 0 && dos.exitCode == 0 && size == (mib << 20) && ratio >= 0.8;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!ok) {
        std::printf("FAILED%s\n", size == (mib << 20) ? "" : ": text size differs from the log");
    }
    return ok ? 0 : 1;
}
