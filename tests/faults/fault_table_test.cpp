// The fault table: what kv318com receive and kv318dos leave on the disk, print
// and answer when the data directory is missing, full or read-only, when a run is
// killed, when two runs race into one directory, and when a stream is too long.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "devices/sim_stream.h"
#include "tests/desktop/kv318_process.h"

namespace {

using nuv::desktoptest::LinePty;
using nuv::desktoptest::Lines;
using nuv::desktoptest::Process;
using nuv::desktoptest::ReceiveEnvironment;
using nuv::desktoptest::RunOptions;
using nuv::desktoptest::Scratch;
using nuv::testing::WriteFileBytes;
using nuv::testsupport::EntryNames;
using nuv::testsupport::ReadFile;

constexpr size_t kBufferSize = 409600;

std::string streamOf(const std::string& spec) {
    std::vector<uint8_t> bytes = nuv::sim::streamOf(spec);
    return std::string(bytes.begin(), bytes.end());
}

std::string fileText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A tmpfs mounted for one test (a small or read-only disk), unmounted after it.
class Mount {
  public:
    Mount(const std::string& path, const std::string& options, bool readOnly = false)
        : path_(path) {
        mkdir(path_.c_str(), 0755);
        mounted_ =
            mount("tmpfs", path_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~Mount() {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool mounted_ = false;
};

// One kv318com receive run fed by the test over a pty.
struct Kv318comRun {
    int exitCode = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

std::vector<std::string> withEntry(std::vector<std::string> env, const std::string& entry) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (entry.size() > name.size())
        env.push_back(entry);
    return env;
}

// Receives stream (all of it at once) with --save; dataDir "" leaves
// NUV_DATA_DIR unset, so the default ~/nuv below HOME=root counts.
Kv318comRun receiveKv318(const Scratch& scratch, const std::string& dataDir,
                         const std::string& stream, bool expectReception = true) {
    LinePty line;
    std::vector<std::string> env = ReceiveEnvironment(scratch, line.slavePath());
    env = withEntry(env, "NUV_DATA_DIR=" + dataDir);
    env = withEntry(env, "HOME=" + scratch.root());
    Process program(RunOptions{"kv318com", {"receive", "kv318", "--save"}, env, -1});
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

std::vector<std::string> savedLines(const std::vector<std::string>& out) {
    std::vector<std::string> saved;
    for (const std::string& line : out) {
        if (line.rfind("saved: ", 0) == 0)
            saved.push_back(line.substr(7));
    }
    return saved;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string saveFailure(const std::string& dosName, const std::string& hostPath,
                        const std::string& reason) {
    return "error: B\xC5\x82\xC4\x85"
           "d podczas zapisu bada\xC5\x84 do pliku " +
           dosName + " ...\n" + hostPath + ": " + reason;
}

// ---- kv318com: data directories that take no file --------------------------------

TEST(FaultTable, Kv318comRefusesADataDirectoryItCannotWriteBeforeReceiving) {
    Scratch scratch;
    const std::string plain = scratch.root() + "/plain-file";
    WriteFileBytes(plain, "x");
    Mount readOnly(scratch.root() + "/read-only", "size=64k", true);
    struct Case {
        std::string dir;
        std::string reason;
    };
    std::vector<Case> cases = {
        {scratch.root() + "/missing", "No such file or directory"},
        {plain, "Not a directory"},
    };
    if (readOnly.mounted())
        cases.push_back({readOnly.path(), "Read-only file system"});
    for (const Case& c : cases) {
        Kv318comRun run = receiveKv318(scratch, c.dir, "", false);
        EXPECT_EQ(run.exitCode, 1) << c.dir;
        EXPECT_EQ(run.err,
                  (std::vector<std::string>{"error: Brak dost\xC4\x99pu do katalogu danych "
                                            "NUV_DATA_DIR=" +
                                            c.dir + ": " + c.reason}));
        EXPECT_TRUE(run.out.empty()) << "no port opened, nothing received: " << run.out.size();
    }
    EXPECT_EQ(fileText(plain), "x");
    EXPECT_TRUE(EntryNames(readOnly.path()).empty());
}

TEST(FaultTable, Kv318comMakesItsDefaultDataDirectory) {
    Scratch scratch;
    const std::string stream = streamOf("kv318-binary?tests=2&block=100");
    Kv318comRun run = receiveKv318(scratch, "", stream);
    EXPECT_EQ(run.exitCode, 0) << ::testing::PrintToString(run.err);
    const std::string dir = scratch.root() + "/nuv";
    EXPECT_EQ(savedLines(run.out),
              (std::vector<std::string>{dir + "/MINI000W.LOG", dir + "/MINI000W.BIN"}));
    EXPECT_EQ(fileText(dir + "/MINI000W.LOG"), stream);
    EXPECT_EQ(fileText(dir + "/MINI000W.BIN"), stream);
}

TEST(FaultTable, Kv318comOnAFullDiskSavesNothingHalfAndSaysWhy) {
    Scratch scratch;
    Mount small(scratch.root() + "/small", "size=16k");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string stream = streamOf("kv318-binary?tests=10&block=4000");
    Kv318comRun run = receiveKv318(scratch, small.path(), stream);
    EXPECT_EQ(run.exitCode, 1);
    const std::string log = small.path() + "/MINI000W.LOG";
    const std::string bin = small.path() + "/MINI000W.BIN";
    EXPECT_EQ(run.err,
              Lines(saveFailure("C:\\NUV\\MINI000W.LOG", log, "No space left on device") + "\n" +
                    saveFailure("C:\\NUV\\MINI000W.BIN", bin, "No space left on device")));
    EXPECT_TRUE(contains(run.out, "End!")) << "the reception itself was complete";
    EXPECT_TRUE(savedLines(run.out).empty()) << "nothing announced that is not on the disk";
    EXPECT_TRUE(EntryNames(small.path()).empty()) << "no partial file, no temporary";
}

// ---- kv318com: a stream longer than the buffer -------------------------------------

TEST(FaultTable, Kv318comSaysAStreamLongerThanTheBufferWasCut) {
    Scratch scratch;
    // 500 tests of 1000 bytes: 409 fit whole. A little more than the buffer is
    // sent; the rest stays with the analyser.
    const std::string stream =
        streamOf("kv318-binary?tests=500&block=1000").substr(0, kBufferSize + 500);
    Kv318comRun run = receiveKv318(scratch, scratch.dataDir(), stream);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(contains(run.out, "End!")) << "the status stays End!";
    EXPECT_EQ(run.err,
              (std::vector<std::string>{"warning: the buffer (409600 B) filled up with 91 "
                                        "tests still to come; the rest was not received"}));
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.LOG"), stream.substr(0, kBufferSize));
    EXPECT_EQ(fileText(scratch.dataDir() + "/MINI000W.BIN"), stream.substr(0, kBufferSize));
}

} // namespace
