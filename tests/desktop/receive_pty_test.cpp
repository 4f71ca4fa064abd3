// `kv318com receive kv146|ardo` run as a user runs it: the built program with
// its port on a pty that nuvsim plays at the device's line speed, or on a sim:
// port, in a temporary data directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "files/text_conversion.h"
#include "tools/nuvsim/sim_stream.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using nuv::testing::readFile;

constexpr int kExitComplete = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBreak = 3;

// "Cały bufor: %010lu B    Żądano: %05i B     Odebrano: %05i B" as the program prints it.
std::string statisticsLine(const std::string& count) {
    return "Ca\xC5\x82y bufor: " + count + " B    \xC5\xBB\xC4\x85" +
           "dano: 00001 B     Odebrano: 00001 B";
}
const char kStatisticsStart[] = "Ca\xC5\x82y bufor: ";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

// A child process with its standard output and error on pipes.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    void signal(int number) { kill(pid_, number); }

    // Reads the output until it holds text (true) or the time is out (false).
    bool waitForOutput(const std::string& text, int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.find(text) == std::string::npos) {
            if (!readSome(deadline))
                return false;
        }
        return true;
    }

    // Reads everything until the child closes its output, then its exit status;
    // -1 when it does not end in time (it is killed).
    int finish(int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (readSome(deadline)) {
        }
        bool closed = !outOpen_ && !errOpen_; // the child is ending
        if (!closed)
            kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        if (!closed)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string out;
    std::string err;

  private:
    // One read from whichever pipe has something; false once both are closed or at the deadline.
    bool readSome(Clock::time_point deadline) {
        pollfd fds[2] = {{outOpen_ ? out_ : -1, POLLIN, 0}, {errOpen_ ? err_ : -1, POLLIN, 0}};
        if (!outOpen_ && !errOpen_)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[65536];
        if (fds[0].revents != 0) {
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n > 0)
                out.append(chunk, static_cast<size_t>(n));
            else
                outOpen_ = false;
        }
        if (fds[1].revents != 0) {
            ssize_t n = read(err_, chunk, sizeof chunk);
            if (n > 0)
                err.append(chunk, static_cast<size_t>(n));
            else
                errOpen_ = false;
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool outOpen_ = true;
    bool errOpen_ = true;
    bool reaped_ = false;
};

std::string binPath(const char* program) {
    return std::string(NUV_BIN_DIR) + "/" + program;
}

class ReceiveCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char root[] = "/tmp/nuv-receive-XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        root_ = root;
        dataDir_ = root_ + "/nuv";
        ASSERT_EQ(mkdir(dataDir_.c_str(), 0755), 0);
    }
    void TearDown() override { nuv::testing::removeTree(root_); }

    // The test's environment without the program's variables, plus its own.
    std::vector<std::string> environment(const std::string& port) const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "NUV_", 4) != 0)
                env.emplace_back(*e);
        }
        env.push_back("NUV_DATA_DIR=" + dataDir_);
        env.push_back("NUV_INI=" + root_ + "/KV318COM.INI");
        env.push_back("NUV_COM1=" + port);
        for (int n = 2; n <= 9; ++n)
            env.push_back("NUV_COM" + std::to_string(n) + "=sim:no-such-device");
        return env;
    }

    Child kv318com(const std::string& port, const std::vector<std::string>& words) const {
        std::vector<std::string> argv = {binPath("kv318com"), "receive"};
        argv.insert(argv.end(), words.begin(), words.end());
        return Child(argv, environment(port));
    }

    std::vector<uint8_t> dataFile(const std::string& name) const {
        return readFile(dataDir_ + "/" + name);
    }
    std::string savedLine(const std::string& name) const {
        return "saved: " + dataDir_ + "/" + name;
    }

    std::string root_;
    std::string dataDir_;
};

// nuvsim playing a device on a pty at the line speed the program sets there.
class PtyDevice {
  public:
    explicit PtyDevice(const std::string& spec)
        : child_({binPath("nuvsim"), spec, "--pty"}, {environ, environ + countEnviron()}) {
        if (child_.waitForOutput("\n", 10000))
            slave_ = child_.out.substr(0, child_.out.find('\n'));
    }
    ~PtyDevice() { child_.signal(SIGTERM); }
    const std::string& slave() const { return slave_; }

  private:
    static size_t countEnviron() {
        size_t n = 0;
        while (environ[n] != nullptr)
            ++n;
        return n;
    }
    Child child_;
    std::string slave_;
};

// The statistics lines of an output, in order, each a larger count than the one before.
void expectRisingStatistics(const std::vector<std::string>& lines, const std::string& last) {
    std::string previous;
    std::string shownLast;
    for (const std::string& line : lines) {
        if (line.rfind(kStatisticsStart, 0) != 0)
            continue;
        EXPECT_GT(line, previous) << "the count only grows";
        previous = line;
        shownLast = line;
    }
    EXPECT_EQ(shownLast, statisticsLine(last)) << "the last count is always shown";
}

} // namespace

TEST_F(ReceiveCommand, Kv146ThroughAPtyAtItsLineSpeedEndsAtItsLastDashAndSaves) {
    const std::string spec = "kv146?tests=1&trailing=20";
    PtyDevice device(spec);
    ASSERT_FALSE(device.slave().empty());
    Child run = kv318com(device.slave(), {"kv146", "--save"});
    ASSERT_EQ(run.finish(20000), kExitComplete) << run.err;

    const std::vector<uint8_t> stream = nuv::sim::streamOf(spec);
    std::vector<uint8_t> text(stream.begin() + 9, stream.end() - 20); // up to the one dash
    ASSERT_EQ(text.back(), '-');
    EXPECT_EQ(dataFile("MINI000W.LOG"), text);
    nuv::ConvertTextBytes(text.data(), static_cast<uint32_t>(text.size()), nullptr);
    EXPECT_EQ(dataFile("MINI000W.TXT"), std::vector<uint8_t>(text.begin() + 4, text.end()));
    const std::vector<std::string> expected = {
        "Makeing...",
        "Waiting...",
        "Test 1 /only text, no curves/ ...",
        "Test 0 /only text, no curves/ ...",
        "Zapis odczytanych bada\xC5\x84 do pliku C:\\NUV\\MINI000W.LOG ...",
        "Badania zosta\xC5\x82y zapisane do pliku C:\\NUV\\MINI000W.LOG",
        "End!",
        "Przetwarzanie odczytanych bada\xC5\x84 ...",
        "Zapis odczytanych bada\xC5\x84 do pliku C:\\NUV\\MINI000W.TXT ...",
        "Badania zosta\xC5\x82y zapisane do pliku C:\\NUV\\MINI000W.TXT",
        savedLine("MINI000W.LOG"),
        savedLine("MINI000W.TXT"),
    };
    EXPECT_EQ(linesOf(run.out), expected);
    EXPECT_EQ(run.err, "");
}

TEST_F(ReceiveCommand, ArdoThroughAPtyAtItsLineSpeedEndsByIdleStopAndSavesTheStream) {
    const std::string spec = "ardo?bytes=600";
    PtyDevice device(spec);
    ASSERT_FALSE(device.slave().empty());
    Child run = kv318com(device.slave(), {"ardo", "--idle-stop", "1", "--save"});
    ASSERT_EQ(run.finish(20000), kExitBreak) << run.err;

    EXPECT_EQ(dataFile("ARDO000W.LOG"), nuv::sim::streamOf(spec));
    std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], "Makeing...");
    EXPECT_EQ(lines[1], "Waiting...");
    expectRisingStatistics(lines, "0000000600");
    const std::vector<std::string> end(lines.end() - 5, lines.end());
    EXPECT_EQ(end, (std::vector<std::string>{
                       statisticsLine("0000000600"),
                       "User break!",
                       "Zapis odczytanych bada\xC5\x84 do pliku C:\\NUV\\ARDO000W.LOG ...",
                       "Badania zosta\xC5\x82y zapisane do pliku C:\\NUV\\ARDO000W.LOG",
                       savedLine("ARDO000W.LOG"),
                   }));
}

TEST_F(ReceiveCommand, ArdoFullBufferIsCompleteWithItsLastCountShown) {
    const std::string spec = "ardo?pace=fast&bytes=409700";
    Child run = kv318com("sim:" + spec, {"ardo", "--save"});
    ASSERT_EQ(run.finish(20000), kExitComplete) << run.err;
    const std::vector<uint8_t> stream = nuv::sim::streamOf(spec);
    EXPECT_EQ(dataFile("ARDO000W.LOG"),
              std::vector<uint8_t>(stream.begin(), stream.begin() + 409600));
    std::vector<std::string> lines = linesOf(run.out);
    expectRisingStatistics(lines, "0000409600");
    EXPECT_LT(lines.size(), 10000u) << "the count is printed once a frame, not for every byte";
    auto end = std::find(lines.begin(), lines.end(), "End!");
    ASSERT_NE(end, lines.end());
    EXPECT_EQ(*(end - 1), statisticsLine("0000409600"));
    EXPECT_EQ(lines.back(), savedLine("ARDO000W.LOG"));
}

TEST_F(ReceiveCommand, BreakByIdleStopOrSignalEndsWithStatusThree) {
    {
        SCOPED_TRACE("a KV146 count that never reaches zero, --idle-stop");
        Child run = kv318com("sim:kv146?pace=fast&digits=%205", {"kv146", "--idle-stop", "0.5"});
        ASSERT_EQ(run.finish(20000), kExitBreak) << run.err;
        std::vector<std::string> lines = linesOf(run.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Test 65378 /only text, no curves/ ...");
        EXPECT_EQ(lines.back(), "User break!") << "without --save nothing is saved";
    }
    {
        SCOPED_TRACE("a paused Ardo stream, SIGTERM");
        Child run = kv318com("sim:ardo?pace=fast&pause-after=100&pause-ms=60000", {"ardo"});
        ASSERT_TRUE(run.waitForOutput(statisticsLine("0000000100") + "\n", 10000)) << run.out;
        run.signal(SIGTERM);
        ASSERT_EQ(run.finish(10000), kExitBreak) << run.err;
        EXPECT_EQ(linesOf(run.out).back(), "User break!");
    }
}

TEST_F(ReceiveCommand, NoPortAndBadWordsFail) {
    {
        Child run = kv318com("sim:no-such-device", {"ardo"});
        EXPECT_EQ(run.finish(10000), kExitFailed);
        EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    }
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"kv147"}, {"ardo", "--idle-stop"}, {"kv146", "--idle-stop", "0"}, {"ardo", "-x"}}) {
        Child run = kv318com("sim:ardo?pace=fast", words);
        EXPECT_EQ(run.finish(10000), kExitUsage) << words[0];
        EXPECT_NE(run.err.find("usage: kv318com receive"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
}
