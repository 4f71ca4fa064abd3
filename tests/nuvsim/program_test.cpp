// The nuvsim program end to end: through a real pty, --stream-out, --help and usage errors.
#include "devices/sim_stream.h"
#include "tests/support/child_environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// NUV_BIN_DIR comes from the build, so the test starts the nuvsim of its own build tree and not
// whatever the PATH would find.
const std::string kNuvsim = std::string(NUV_BIN_DIR) + "/nuvsim";

// Both values keep their defaults when the process did not end in time: an exit code of -1 equals
// no status that a finished process can report.
struct Finished {
    int exitCode = -1;
    double cpuSeconds = 0;
};

// A running nuvsim with its stdout and stderr on pipes.
class Nuvsim {
  public:
    // The arguments are taken by value because the child passes execv() writable pointers into
    // these very strings, which must live until the exec replaces the process.
    explicit Nuvsim(std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            close(out[0]);
            close(err[0]);
            std::vector<char*> argv{const_cast<char*>(kNuvsim.c_str())};
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(kNuvsim.c_str(), argv.data());
            // Reached when execv() failed. _exit() leaves without running the test program's exit
            // handlers or flushing its copied buffers a second time; 127 differs from the 0, 1 and
            // 2 the tests expect.
            _exit(127);
        }
        // The parent gives up its copies of the write ends. While it held them the pipes would
        // stay open after nuvsim ended, and readAll() would run into its 30 s limit instead of
        // seeing the end of the output.
        close(out[1]);
        close(err[1]);
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Nuvsim() {
        // A test that stops early at an ASSERT still ends its child here. After a successful
        // wait() the pid is no longer ours and may belong to another process, so reaped_ keeps the
        // signal from being sent.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdout_);
        close(stderr_);
    }

    // The first line on stdout, within the timeout.
    std::string firstLine(int timeoutMs) {
        std::string line;
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            // Each poll lasts at most 100 ms, so the deadline is looked at again even when nothing
            // arrives.
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            // One byte at a time: whatever follows the newline stays in the pipe for a later
            // reader. At the end of the output or at the timeout the part of the line read so far
            // is returned.
            if (read(stdout_, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return line;
    }

    std::string readAll(int fd) {
        std::string text;
        EXPECT_TRUE(nuv::testsupport::ReadUntilClosed(fd, text, std::chrono::seconds(30)))
            << "nuvsim kept its output open for 30 s";
        return text;
    }

    // Waits for the exit, at most timeoutMs; -1 when it did not exit.
    Finished wait(int timeoutMs) {
        Finished result;
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // A pidfd turns readable when the child ends: the wait sleeps in poll().
        int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        for (;;) {
            int status = 0;
            rusage usage{};
            // wait4() and not waitpid(), because it also hands over the CPU time of this one
            // child. WNOHANG leaves the waiting to the poll() below.
            pid_t r = wait4(pid_, &status, WNOHANG, &usage);
            if (r == pid_) {
                if (exitFd >= 0)
                    close(exitFd);
                reaped_ = true;
                // A death by signal is reported as a shell does it, 128 plus the signal number:
                // SIGKILL, 9, gives 137. It so differs from the exit codes 0 to 2 the tests ask
                // for.
                result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                result.cpuSeconds =
                    static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                return result;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd ended{exitFd, POLLIN, 0};
            // Only a poll that ran out of time ends the loop here; a readable pidfd, or a poll
            // broken off by a signal, goes round again to wait4().
            if (left.count() <= 0 || exitFd < 0 ||
                poll(&ended, 1, static_cast<int>(left.count())) == 0)
                break;
        }
        if (exitFd >= 0)
            close(exitFd);
        return result;
    }

    int stdoutFd() const { return stdout_; }
    int stderrFd() const { return stderr_; }

  private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    bool reaped_ = false;
};

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

// The output is read to its end before the wait: a child with a full pipe would block in write()
// and not exit.
RunResult runNuvsim(std::vector<std::string> args) {
    Nuvsim process(std::move(args));
    RunResult result;
    result.out = process.readAll(process.stdoutFd());
    result.err = process.readAll(process.stderrFd());
    result.exitCode = process.wait(30000).exitCode;
    return result;
}

// Opens the line as a reader of a serial port would. O_NOCTTY keeps it from becoming the test's
// controlling terminal, and raw mode keeps the line discipline from changing bytes or holding them
// back until a newline.
int openSlave(const std::string& path, speed_t speed) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return fd;
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Reads until want bytes came, the line closed, or the timeout passed.
Bytes readSlave(int fd, size_t want, int timeoutMs, bool* closed = nullptr) {
    Bytes got;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < want && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        uint8_t buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // A read takes whatever is there, so the result can be longer than want. Surplus bytes
            // thus show up in the comparison with the expected stream.
            got.insert(got.end(), buffer, buffer + n);
        } else if (n == 0 || errno == EIO) {
            // A pty whose other side is closed reports EIO on Linux rather than an end of file;
            // both count as a hang-up. Other errors, such as EAGAIN, lead to another try.
            if (closed != nullptr) {
                *closed = true;
            }
            break;
        }
    }
    return got;
}

// Calls within one process share one file name, so they must follow each other; the file is
// removed before the next call.
Bytes streamOutOf(const std::string& spec) {
    // A name of this run's own: /tmp is shared with other users and other runs.
    std::string path = testing::TempDir() + "nuvsim_stream_" + std::to_string(getpid()) + ".bin";
    RunResult run = runNuvsim({spec, "--stream-out", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::ifstream file(path, std::ios::binary);
    Bytes stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    unlink(path.c_str());
    return stream;
}

TEST(NuvsimPty, PlaysTheStreamAtTheSpeedTheReaderSet) {
    struct Case {
        std::string spec;
        speed_t code;
        double baud;
    };
    // Each case has the speed twice: termios takes the B constant, while the time calculation
    // needs the plain number.
    for (const Case& c : {Case{"kv146?tests=1&speed=9600", B9600, 9600},
                          Case{"kv318-binary?tests=3&block=2000&speed=115200", B115200, 115200}}) {
        SCOPED_TRACE(c.spec);
        Bytes expected = streamOutOf(c.spec);
        ASSERT_EQ(expected, nuv::sim::StreamOf(c.spec));
        Nuvsim process({c.spec, "--pty", "--linger-ms", "20000"});
        std::string slave = process.firstLine(10000);
        ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
        auto start = Clock::now();
        int fd = openSlave(slave, c.code);
        ASSERT_GE(fd, 0);
        Bytes got = readSlave(fd, expected.size(), 60000);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(got, expected);
        // A byte takes ten bits on the line with its start and stop bit. 960 bytes at 9600 baud
        // last 1 s, so they must take more than 0.9 s; a faster arrival means the speed was not
        // kept.
        EXPECT_GT(seconds, 0.9 * static_cast<double>(expected.size()) * 10 / c.baud);
        EXPECT_TRUE(readSlave(fd, 1, 300).empty()); // nothing after the stream
        close(fd);
        Finished end = process.wait(10000);
        EXPECT_EQ(end.exitCode, 0);
        EXPECT_LT(end.cpuSeconds, 0.5 * seconds + 0.5); // waits on timers, never spins
    }
}

TEST(NuvsimPty, WaitsForTheRightSpeedAndHangsUpWhenTold) {
    std::string spec = "kv146?tests=0&hangup=1";
    Nuvsim process({spec, "--pty"});
    std::string slave = process.firstLine(10000);
    int fd = openSlave(slave, B2400); // kv146 talks at 4800
    ASSERT_GE(fd, 0);
    // With the reader at 2400 nothing may come. The speed is then changed on the same open
    // descriptor, so nuvsim has to notice the change without a new open.
    EXPECT_TRUE(readSlave(fd, 1, 400).empty());
    termios t{};
    tcgetattr(fd, &t);
    cfsetspeed(&t, B4800);
    tcsetattr(fd, TCSANOW, &t);
    bool closed = false;
    // The 100 bytes asked for must exceed the stream's length: the read then goes on past the last
    // byte and meets the hang-up that sets closed.
    Bytes got = readSlave(fd, 100, 20000, &closed);
    EXPECT_EQ(got, nuv::sim::StreamOf(spec));
    EXPECT_TRUE(closed); // the far end vanished after its stream
    Finished end = process.wait(10000);
    EXPECT_EQ(end.exitCode, 0);
    close(fd);
    std::string err = process.readAll(process.stderrFd());
    EXPECT_NE(err.find("4800"), std::string::npos) << err;
}

TEST(NuvsimProgram, PlaysOnASerialDeviceAtTheDevicesSpeed) {
    // A pty slave stands in for the serial device; the test reads its master.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    std::string spec = "kv318-text?tests=1&speed=57600";
    Nuvsim process({spec, "--port", slave});
    // The test itself sets no speed on this pty, so the B57600 found below comes from nuvsim. On
    // Linux the master's termios are those of its slave, which is why they can be asked for here.
    Bytes got = readSlave(master, nuv::sim::StreamOf(spec).size(), 30000);
    EXPECT_EQ(got, nuv::sim::StreamOf(spec));
    EXPECT_EQ(process.wait(10000).exitCode, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B57600);
    close(master);
}

TEST(NuvsimProgram, HelpAndUsageErrors) {
    RunResult help = runNuvsim({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"--pty", "--port", "--stream-out", "--linger-ms", "kv318-binary",
                             "kv318-text", "kv146", "ardo", "calibration", "dtr2", "seed="}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    // The first element names its type, from which the braced lists after it get theirs. In turn:
    // no arguments, no output chosen, two outputs, an unknown option, an unknown device, a value
    // that is no number, and an option without its value.
    for (std::vector<std::string> args : {std::vector<std::string>{},
                                          {"kv146"},
                                          {"kv146", "--pty", "--stream-out", "x"},
                                          {"kv146", "--bogus"},
                                          {"nothing", "--pty"},
                                          {"kv146?tests=x", "--stream-out", "x"},
                                          {"kv146", "--stream-out"}}) {
        RunResult run = runNuvsim(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
    }
    // A well-formed command line whose port cannot be opened gives 1, apart from the 2 of a usage
    // error.
    RunResult missing = runNuvsim({"kv146", "--port", "/nonexistent/tty"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("/nonexistent/tty"), std::string::npos) << missing.err;
}

} // namespace
