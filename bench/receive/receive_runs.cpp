/*
 * Each run empties the directories it uses and flushes the pty, forks the child, then drives a
 * Feeder from a poll loop in the parent until the child's output shows the end. The two loops end
 * differently: the program's when its stdout pipe closes, cat's when its file has reached the
 * stream's length. Only then does finish() reap the child and take its CPU and memory, and only
 * after that are the files read back and compared, so the checking is never part of the measured
 * CPU. Both runs share the one pty master and the data directory, so they must not overlap.
 */
#include "bench/receive/receive_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace nuv::bench {
namespace {

constexpr int64_t kBatchNs = 2000000; // the line's bytes arrive in 2 ms batches
constexpr int kNoProgressMs = 10000;

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Without raw mode the line discipline would act on the binary stream: translate CR, treat some
// bytes as signals or editing keys, and hold data back until a newline.
void makeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void emptyDirectory(const std::string& dir) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// Writes the stream into the pty master: all of it as fast as the pty takes it,
// or at line rate (bytesPerSecond > 0), the bytes due by now in one write every 2 ms.
class Feeder {
  public:
    // The stream is kept by reference, so it must outlive the Feeder. Nothing is due until start()
    // sets the time origin.
    Feeder(int master, const Bytes& stream, double bytesPerSecond)
        : master_(master), stream_(stream), bytesPerSecond_(bytesPerSecond) {}

    void start() { startNs_ = nowNs(); }
    bool started() const { return startNs_ != 0; }
    bool done() const { return written_ == stream_.size(); }

    // How long poll may sleep before the next batch is due (-1: no batch to wait for).
    int msUntilDue() const {
        if (!started() || done() || bytesPerSecond_ <= 0)
            return -1;
        // The end of the batch now running, rounded up to whole milliseconds so that poll does not
        // wake just before it. At 3.4 ms elapsed, one batch is complete, the next ends at 4 ms,
        // and the 0.6 ms left become 1.
        int64_t next = (elapsedNs() / kBatchNs + 1) * kBatchNs;
        return static_cast<int>((next - elapsedNs() + 999999) / 1000000);
    }
    bool wantsWritable() const { return started() && !done() && dueBytes() > written_; }

    void write() {
        size_t due = dueBytes();
        if (due <= written_)
            return;
        // The master is non-blocking, so a write may take only part or fail with a full queue.
        // written_ moves on by what was really taken, and the rest is offered again on a later
        // pass.
        ssize_t n = ::write(master_, stream_.data() + written_, due - written_);
        if (n > 0)
            written_ += static_cast<size_t>(n);
    }

  private:
    int64_t elapsedNs() const { return nowNs() - startNs_; }
    size_t dueBytes() const {
        if (bytesPerSecond_ <= 0)
            return stream_.size();
        // Counted in whole batches from the start, not added up batch by batch, so fractions of a
        // byte are not lost. At 960 bytes/s one batch makes 1.92 bytes due, hence 1; two make
        // 3.84, hence 3 in total.
        int64_t batches = elapsedNs() / kBatchNs;
        double due = static_cast<double>(batches * kBatchNs) / 1e9 * bytesPerSecond_;
        return std::min(stream_.size(), static_cast<size_t>(due));
    }

    int master_;
    const Bytes& stream_;
    double bytesPerSecond_;
    // 0 means not started.
    int64_t startNs_ = 0;
    size_t written_ = 0;
};

// Returns the child's pid to the parent; the child itself never returns. A negative `in` leaves
// the parent's standard input in place. dup2 clears close-on-exec on the copies, so descriptors 0
// and 1 survive the exec while the O_CLOEXEC originals close. The preload is set after the fork
// and so does not reach the parent's environment.
pid_t startChild(const std::vector<std::string>& argv, int in, int out, const char* preload) {
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (in >= 0)
        dup2(in, 0);
    dup2(out, 1);
    if (preload != nullptr)
        setenv("LD_PRELOAD", preload, 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::perror(args[0]);
    _exit(127);
}

// Blocks until the child ends, so the caller must know that it is ending or has been sent a
// signal. Death by a signal becomes 128 plus its number, as in a shell.
void finish(pid_t pid, int* exitStatus, Run& run) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.maxRssKb = usage.ru_maxrss;
}

std::string lastLines(const std::string& text) {
    size_t at = text.size() > 400 ? text.size() - 400 : 0;
    return text.substr(at);
}

// The CPU ticks a process has used so far (utime + stime of /proc/PID/stat).
long ticksOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
    // counted from the last one.
    size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return -1;
    // After ") ": state, then fields 4..; utime and stime are fields 14 and 15.
    const char* p = stat.c_str() + at + 2;
    long utime = 0, stime = 0;
    for (int field = 3; field <= 15 && *p != '\0'; ++field) {
        if (field == 14)
            utime = std::strtol(p, nullptr, 10);
        if (field == 15)
            stime = std::strtol(p, nullptr, 10);
        p = std::strchr(p, ' ');
        if (p == nullptr)
            return -1;
        ++p;
    }
    return utime + stime;
}

} // namespace

ProgramRun RunKv318com(const Bench& b, const Case& c, const Bytes& stream, double bytesPerSecond,
                       const char* preload, int silentMs) {
    emptyDirectory(b.dataDir);
    emptyDirectory(b.stateDir);
    tcflush(b.master, TCIOFLUSH);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        std::exit(1);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::vector<std::string> argv = {b.program, "receive"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int64_t start = nowNs();
    pid_t pid = startChild(argv, -1, out[1], preload);
    // The parent's copy of the write end has to go, or read() would never return 0 and the loop
    // below would not end.
    close(out[1]);

    ProgramRun result;
    Feeder feeder(b.master, stream, bytesPerSecond);
    std::string output;
    char chunk[1 << 14];
    for (bool open = true; open;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {b.master, POLLOUT, 0}};
        int wait = feeder.wantsWritable() ? kNoProgressMs : feeder.msUntilDue();
        // The master is polled only while bytes are due. It is writable most of the time, and
        // would otherwise wake poll at once, over and over, between batches.
        int ready = poll(fds, feeder.wantsWritable() ? 2 : 1, wait < 0 ? kNoProgressMs : wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && wait < 0) {
            std::fprintf(stderr, "%s: kv318com made no progress for 10 s\n", c.label);
            kill(pid, SIGKILL);
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = read(out[0], chunk, sizeof chunk);
            if (n > 0)
                output.append(chunk, static_cast<size_t>(n));
            else if (n == 0)
                open = false;
            // The whole output so far is searched, since the line may arrive split over two reads.
            if (!feeder.started() && output.find("Waiting...\n") != std::string::npos) {
                if (silentMs > 0) {
                    long before = ticksOf(pid);
                    poll(nullptr, 0, silentMs);
                    result.silentTicks = ticksOf(pid) - before;
                }
                // Started after the silence, so that at line rate the silent time does not make a
                // burst of bytes due at once.
                feeder.start();
            }
        }
        if (feeder.wantsWritable())
            feeder.write();
    }
    close(out[0]);
    int exitStatus = -1;
    finish(pid, &exitStatus, result.run);
    result.run.wallSeconds = static_cast<double>(nowNs() - start) / 1e9;
    std::string wrong;
    for (const FileCheck& f : c.files) {
        if (readFile(b.dataDir + "/" + f.name) != f.content(stream))
            wrong += std::string(" ") + f.name;
    }
    // An exit status of 0 is not enough: a program that ended early could leave part of the stream
    // unfed.
    result.run.intact = exitStatus == 0 && feeder.done() && wrong.empty();
    if (!result.run.intact)
        std::fprintf(stderr,
                     "%s: kv318com exit %d, %s fed, files not as expected:%s; output ends:\n%s\n",
                     c.label, exitStatus, feeder.done() ? "all" : "not all", wrong.c_str(),
                     lastLines(output).c_str());
    return result;
}

Run RunCat(const Bench& b, const Case& c, const Bytes& stream, double bytesPerSecond) {
    emptyDirectory(b.dataDir);
    tcflush(b.master, TCIOFLUSH);
    const std::string file = b.dataDir + "/cat.out";
    int in = open(b.slave.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        std::exit(1);
    makeRaw(in); // cat does not set the line up itself
    int64_t start = nowNs();
    pid_t pid = startChild({"cat"}, in, out, nullptr);
    // Leaves cat as the holder of the slave, as the program is in its own run.
    close(in);
    close(out);

    Feeder feeder(b.master, stream, bytesPerSecond);
    feeder.start();
    int64_t lastProgress = nowNs();
    off_t lastSize = 0;
    for (;;) {
        pollfd fds[1] = {{b.master, POLLOUT, 0}};
        bool writing = feeder.wantsWritable();
        // As in RunKv318com, -1 means that no batch is awaited; with no descriptor to watch, poll
        // serves as a plain sleep.
        int wait = writing ? kNoProgressMs : feeder.msUntilDue();
        // Once everything is written, the file is looked at every 2 ms.
        poll(fds, writing ? 1 : 0, feeder.done() ? 2 : (wait < 0 ? kNoProgressMs : wait));
        if (feeder.wantsWritable())
            feeder.write();
        struct stat st {};
        stat(file.c_str(), &st);
        if (st.st_size != lastSize) {
            lastSize = st.st_size;
            lastProgress = nowNs();
        }
        // cat sees no end of input while the master stays open, so the file's size has to tell
        // when it has everything.
        if (feeder.done() && static_cast<size_t>(st.st_size) >= stream.size())
            break;
        // Progress is growth of the file, not bytes accepted by the pty, so a cat that stops
        // reading or writing is noticed as well.
        if (nowNs() - lastProgress > static_cast<int64_t>(kNoProgressMs) * 1000000) {
            std::fprintf(stderr, "%s: cat made no progress for 10 s\n", c.label);
            break;
        }
    }
    // cat is ended by this signal, so its exit status says nothing about success; the file's
    // content alone decides `intact`.
    kill(pid, SIGTERM);
    Run run;
    int exitStatus = -1;
    finish(pid, &exitStatus, run);
    run.wallSeconds = static_cast<double>(nowNs() - start) / 1e9;
    run.intact = readFile(file) == stream;
    if (!run.intact)
        std::fprintf(stderr, "%s: cat's file differs from the stream\n", c.label);
    return run;
}

// One space between words and none at the ends; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

// The first three fields, the 1, 5 and 15 minute averages, kept as text because they are only
// printed.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace nuv::bench
