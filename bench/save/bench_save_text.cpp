// "Save data" after a full KV318 text transmission, against cp of the same bytes,
// side by side, and the ratio.
//
//   bench_save_text [rounds, default 20]
//
// Ours: SaveTextFile in this process, each round with a fresh copy of the 409600
// received bytes in the transfer buffer (the conversion works in place), status
// line and progress window included, the file removed after each round.
// cp: the whole process `cp SOURCE TARGET` of a 409600-byte file, started and
// waited for each round, the target removed after each round. The times are wall
// clock time per round; the best and the median of the rounds are printed.
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "app/startup.h"
#include "devices/sim_stream.h"
#include "files/output_files.h"
#include "platform/headless/headless.h"
#include "platform/ui/model.h"
#include "platform/ui/ui.h"
#include "records/records.h"
#include "resources/controls.h"

extern char** environ;

namespace {

constexpr double kGoal = 3.0;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
    double best = 0;
    double median = 0;
};

Timing summary(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return {runs.front(), runs[runs.size() / 2]};
}

// 409600 bytes of what the analyser sends for a long text transmission.
std::vector<uint8_t> fullTextBuffer() {
    std::vector<uint8_t> stream = nuv::sim::streamOf("kv318-text?pace=fast&seed=5&tests=600");
    if (stream.size() < nuv::kTransferBufferSize) {
        std::fprintf(stderr, "the simulated stream is only %zu bytes\n", stream.size());
        std::exit(1);
    }
    stream.resize(nuv::kTransferBufferSize);
    return stream;
}

bool runCp(const std::string& from, const std::string& to) {
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<double> timeCp(const std::string& dir, const std::vector<uint8_t>& bytes, int rounds) {
    const std::string source = dir + "/source.bin";
    const std::string target = dir + "/target.bin";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    std::vector<double> runs;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        if (!runCp(source, target)) {
            std::fprintf(stderr, "cp failed\n");
            std::exit(1);
        }
        runs.push_back(secondsSince(start));
        unlink(target.c_str());
    }
    unlink(source.c_str());
    return runs;
}

std::vector<double> timeSave(const std::string& dataDir, const std::vector<uint8_t>& bytes,
                             int rounds) {
    const std::string written = dataDir + "/MINI000W.TXT";
    std::vector<double> runs;
    for (int round = 0; round < rounds; ++round) {
        std::memcpy(nuv::commLink.bufferAddress, bytes.data(), bytes.size());
        nuv::commLink.receivedCount = static_cast<uint32_t>(bytes.size());
        auto start = Clock::now();
        int16_t saved = nuv::SaveTextFile();
        runs.push_back(secondsSince(start));
        struct stat st {};
        if (saved != 1 || stat(written.c_str(), &st) != 0 ||
            st.st_size != static_cast<off_t>(bytes.size() - 4)) {
            std::fprintf(stderr, "SaveTextFile did not write %s\n", written.c_str());
            std::exit(1);
        }
        unlink(written.c_str());
        nuv::TakeWrittenFiles([](const char*) {});
    }
    return runs;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1)
        rounds = 1;
    char root[] = "/tmp/nuv-bench-save-XXXXXX";
    if (mkdtemp(root) == nullptr)
        return 1;
    const std::string dataDir = std::string(root) + "/nuv";
    mkdir(dataDir.c_str(), 0755);
    setenv("NUV_DATA_DIR", dataDir.c_str(), 1);
    setenv("NUV_INI", (std::string(root) + "/KV318COM.INI").c_str(), 1);

    nuv::headless::Install();
    if (!nuv::PrepareProgram())
        return 1;
    nuv::HWND dialog = nuv::CreateDialogParam(nuv::TemplateRef(nuv::kMainDialogId),
                                              nuv::appInfo.mainWindow, nuv::MainDialogProc,
                                              reinterpret_cast<nuv::LPARAM>(nuv::appInfo.title));
    if (!dialog)
        return 1;

    const std::vector<uint8_t> bytes = fullTextBuffer();
    Timing save = summary(timeSave(dataDir, bytes, rounds));
    Timing cp = summary(timeCp(root, bytes, rounds));
    nuv::FinishProgram(true);
    rmdir(dataDir.c_str());
    rmdir(root);

    std::printf("%d rounds of %zu bytes, wall time per round (best / median)\n", rounds,
                bytes.size());
    std::printf("  SaveTextFile (in-process, conversion included): %8.3f ms / %8.3f ms\n",
                save.best * 1e3, save.median * 1e3);
    std::printf("  cp (whole process)                            : %8.3f ms / %8.3f ms\n",
                cp.best * 1e3, cp.median * 1e3);
    double ratio = save.median / cp.median;
    std::printf("  ratio (median): %.2f x cp, goal at most %.1f x: %s\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "NOT met");
    return ratio <= kGoal ? 0 : 3;
}
