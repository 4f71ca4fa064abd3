// What the fault table's cells share: kv318com receive and kv318dos run as a
// user runs them, on ptys, against tmpfs mounts, killed and restarted.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/sim_stream.h"
#include "tests/desktop/kv318_process.h"
#include "tests/dos/dos_process.h"
#include "tests/support/child_environment.h"
#include "tests/support/program_directories.h"
#include "tests/support/sync_gate.h"
#include "tests/support/tmpfs_mount.h"

namespace nuv::faulttest {

using nuv::desktoptest::LinePty;
using nuv::desktoptest::Lines;
using nuv::desktoptest::Process;
using nuv::desktoptest::ReceiveEnvironment;
using nuv::desktoptest::RunOptions;
using nuv::desktoptest::Scratch;
using nuv::testing::WriteFileBytes;
using nuv::testsupport::EntryNames;
using nuv::testsupport::ReadFile;

inline constexpr size_t kBufferSize = 409600;

inline std::string streamOf(const std::string& spec) {
    std::vector<uint8_t> bytes = nuv::sim::StreamOf(spec);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string fileText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

using nuv::testsupport::Mount;

// One kv318com receive run fed by the test over a pty.
struct Kv318comRun {
    int exitCode = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

inline std::vector<std::string> withEntry(std::vector<std::string> env, const std::string& entry) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (entry.size() > name.size())
        env.push_back(entry);
    return env;
}

// Receives stream (all of it at once) with kv318com receive TYPE --save; dataDir ""
// leaves NUV_DATA_DIR unset, so the default ~/nuv below HOME=root counts.
inline Kv318comRun receiveStream(const Scratch& scratch, const std::string& type,
                                 const std::string& dataDir, const std::string& stream,
                                 bool expectReception = true,
                                 const std::vector<std::string>& extraEntries = {}) {
    LinePty line;
    std::vector<std::string> env = ReceiveEnvironment(scratch, line.slavePath());
    env = withEntry(env, "NUV_DATA_DIR=" + dataDir);
    env = withEntry(env, "HOME=" + scratch.root());
    for (const std::string& entry : extraEntries)
        env = withEntry(env, entry);
    Process program(RunOptions{"kv318com", {"receive", type, "--save"}, env, -1});
    Kv318comRun run;
    if (expectReception) {
        EXPECT_TRUE(program.WaitForOutput("Waiting...\n")) << program.out() << program.err();
        EXPECT_TRUE(line.Send(stream));
    }
    run.exitCode = program.Wait();
    run.out = Lines(program.out());
    run.err = Lines(program.err());
    return run;
}

Kv318comRun receiveKv318(const Scratch& scratch, const std::string& dataDir,
                         const std::string& stream, bool expectReception = true,
                         const std::string& extraEntry = "") {
    std::vector<std::string> extra;
    if (!extraEntry.empty())
        extra.push_back(extraEntry);
    return receiveStream(scratch, "kv318", dataDir, stream, expectReception, extra);
}

inline std::vector<std::string> savedLines(const std::vector<std::string>& out) {
    std::vector<std::string> saved;
    for (const std::string& line : out) {
        if (line.rfind("saved: ", 0) == 0)
            saved.push_back(line.substr(7));
    }
    return saved;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline std::string saveFailure(const std::string& shownName, const std::string& hostPath,
                               const std::string& reason) {
    return "error: B\xC5\x82\xC4\x85"
           "d podczas zapisu bada\xC5\x84 do pliku " +
           shownName + " ...\n" + hostPath + ": " + reason;
}

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kPatience{20000};

// The journals in a state directory, by name.
inline std::vector<std::string> journals(const std::string& stateDir) {
    std::vector<std::string> found;
    for (const std::string& name : EntryNames(stateDir)) {
        if (name.rfind("journal-", 0) == 0)
            found.push_back(stateDir + "/" + name);
    }
    return found;
}

// The bytes a journal holds after its header line.
inline std::string journalBytes(const std::string& path) {
    std::string file = fileText(path);
    size_t end = file.find('\n');
    return end == std::string::npos ? std::string() : file.substr(end + 1);
}

// Waits until the state directory's one journal holds bytes (the writer flushes
// within a second of a byte; the deadline allows for a loaded machine).
inline bool waitForJournal(const std::string& stateDir, const std::string& bytes) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        std::vector<std::string> found = journals(stateDir);
        if (found.size() == 1 && journalBytes(found[0]) == bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

RunOptions kv318com(const Scratch& scratch, const std::string& port,
                    const std::vector<std::string>& args) {
    std::vector<std::string> env = ReceiveEnvironment(scratch, port);
    env.push_back("NUV_STATE_DIR=" + scratch.root() + "/state");
    std::vector<std::string> full = {"receive"};
    full.insert(full.end(), args.begin(), args.end());
    return RunOptions{"kv318com", full, env, -1};
}

namespace dos = nuv::dostest;

inline std::string dosStream(const std::vector<std::string>& examinations) {
    std::string stream = std::string("\xbb\x00", 2);
    stream += static_cast<char>(examinations.size());
    stream += '\0';
    for (const std::string& e : examinations)
        stream += e;
    return stream;
}

inline std::string dosExamination(const std::string& text) {
    return text + "\r\n\x19";
}

// The DOS conversion of plain text: the closing 0x19 becomes a space.
inline std::string dosConverted(std::string log) {
    std::replace(log.begin(), log.end(), '\x19', ' ');
    return log;
}

struct DosRun {
    std::unique_ptr<dos::LinePty> port;
    std::unique_ptr<dos::DosProcess> process;
};

// kv318dos answering "t" on a pipe, its COM2 on a fresh pty.
inline DosRun startDos(const std::string& dataDir, const std::string& stateDir,
                       const std::vector<std::string>& extraEnv = {}) {
    DosRun run;
    run.port = std::make_unique<dos::LinePty>();
    dos::ProcessOptions options{{},
                                {"NUV_DATA_DIR=" + dataDir, "HOME=" + dataDir,
                                 "NUV_STATE_DIR=" + stateDir, "NUV_COM2=" + run.port->slavePath()},
                                "",
                                false,
                                -1,
                                ""};
    options.env.insert(options.env.end(), extraEnv.begin(), extraEnv.end());
    run.process = std::make_unique<dos::DosProcess>(options);
    run.process->SendInput("t");
    return run;
}

// The one file of a recovered folder (with a failure when there are more or none).
inline std::string onlyKeptFile(const std::string& dataDir) {
    std::vector<std::string> kept = nuv::testsupport::KeptNames(dataDir);
    EXPECT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
    return kept.size() == 1 ? dataDir + "/recovered/" + kept[0] : "";
}

// The line that begins with prefix, or "".
inline std::string lineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0)
            return line;
    }
    return "";
}

} // namespace nuv::faulttest
