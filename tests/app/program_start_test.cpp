// How kv318com starts: `kv318com receive` runs without the window toolkit;
// without arguments it becomes the window program kv318com-window beside it, which says
// in one line that there is no display; without that program, kv318com says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_environment.h"
#include "tests/support/temp_dir.h"

// POSIX leaves it to the program to declare environ, an array of "NAME=value" strings that ends
// with a null pointer.
extern char** environ;

namespace {

// status is the exit code, or 128 plus the signal number when a signal ended the program: signal
// 11 gives 139.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads from the current offset to the end and closes fd, so the caller rewinds first and must not
// use the descriptor again.
std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The test's environment without a display, with `extra` added.
std::vector<std::string> environmentWithoutDisplay(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // rfind(prefix, 0) == 0 tests the start alone, and the = keeps a longer name such as
        // DISPLAY_X from matching. QT_QPA_PLATFORM goes too, as it could choose a Qt platform that
        // needs no display.
        bool display = entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                       entry.rfind("QT_QPA_PLATFORM=", 0) == 0;
        if (!display)
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into words, which must outlive the result and stay unchanged; execve needs the
// closing null.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (std::string& word : words)
        result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

// Runs the program to its end; stdout and stderr are read after it (they stay small).
Finished run(const std::string& program, std::vector<std::string> args,
             std::vector<std::string> extraEnvironment = {}) {
    // mkstemp writes the chosen name over the X's, hence writable arrays; unlink needs the names
    // again.
    char outName[] = "/tmp/nuv-start-out-XXXXXX";
    char errName[] = "/tmp/nuv-start-err-XXXXXX";
    int out = mkstemp(outName);
    int err = mkstemp(errName);
    args.insert(args.begin(), "kv318com");
    std::vector<std::string> env = environmentWithoutDisplay(extraEnvironment);
    // Built before fork, so the child has nothing left to allocate between fork and execve.
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached when execve fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process.
        _exit(127);
    }
    Finished result;
    int status = 0;
    if (!nuv::testsupport::WaitForExit(pid, status, std::chrono::seconds(60)))
        ADD_FAILURE() << program << " did not end within 60 s";
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child wrote through the same open file description, which left the shared offset behind
    // its output.
    lseek(out, 0, SEEK_SET);
    lseek(err, 0, SEEK_SET);
    result.out = readAll(out);
    result.err = readAll(err);
    unlink(outName);
    unlink(errName);
    return result;
}

int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

const std::string kProgram = std::string(NUV_BIN_DIR) + "/kv318com";

} // namespace

TEST(ProgramStart, ReceiveLoadsNoWindowToolkit) {
    // The dynamic loader lists the libraries the program would load, and stops.
    Finished listing = run(kProgram, {"receive", "ardo"}, {"LD_TRACE_LOADED_OBJECTS=1"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // Finding libc proves that there is a listing; in an empty one the absence of libQt would mean
    // nothing.
    EXPECT_NE(listing.out.find("libc.so"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("libQt"), std::string::npos) << listing.out;
}

TEST(ProgramStart, WithoutItsWindowProgramSaysSoInOneLine) {
    nuv::testing::TempDir dir("start");
    std::string alone = dir / "kv318com";
    {
        // The inner scope closes the copy before it runs: buffered bytes reach the file, and Linux
        // refuses to execute a file still open for writing.
        std::ifstream from(kProgram, std::ios::binary);
        std::ofstream to(alone, std::ios::binary);
        to << from.rdbuf();
    }
    ASSERT_EQ(chmod(alone.c_str(), 0755), 0);
    Finished result = run(alone, {});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(dir / "kv318com-window"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
}

#if NUV_DESKTOP_WINDOW
TEST(ProgramStart, WithoutArgumentsBecomesTheWindowProgramThatFindsNoDisplay) {
    Finished result = run(kProgram, {});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_EQ(result.err.rfind("kv318com: no display", 0), 0u) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
}
#endif
