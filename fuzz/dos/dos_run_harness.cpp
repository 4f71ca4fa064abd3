/*
 * Runs a piece of the program that would end the process and hands its result back to the fuzzer.
 * EndProgram throws, and RunDosPiece catches that throw after pointing standard input at a pipe
 * and standard output at a file. All paths live under one temporary directory, made on the first
 * call of DosFuzzDataDir, which the other directory users call first. Standard input and output
 * stay redirected after a run, so failures are reported on standard error.
 */
#include "fuzz/dos/dos_run_harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dos/end_program.h"

namespace nuv::dos {

namespace {

struct ProgramEnded {
    int exitCode;
};

} // namespace

// In place of the library's: the fuzzer catches the end of the run.
void EndProgram(int exitCode) {
    throw ProgramEnded{exitCode};
}

} // namespace nuv::dos

namespace nuv::fuzzing {

namespace {

std::string top;
std::string dataDir;
std::string stateDir;
std::string outputPath;

void removeTop() {
    std::error_code ignored;
    std::filesystem::remove_all(top, ignored);
}

void clearDir(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
}

} // namespace

const std::string& DosFuzzDataDir() {
    // A non-empty top marks the setup as done, so later calls change neither paths nor
    // environment.
    if (!top.empty())
        return dataDir;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    top = std::string(base) + "/nuv-fuzz-dos-run-XXXXXX";
    // mkdtemp replaces the X's inside top itself, so the paths below must be built after it.
    if (mkdtemp(top.data()) == nullptr)
        std::abort();
    std::atexit(removeTop);
    dataDir = top + "/data";
    stateDir = top + "/state";
    outputPath = top + "/output";
    clearDir(dataDir);
    clearDir(stateDir);
    setenv("NUV_DATA_DIR", dataDir.c_str(), 1);
    setenv("NUV_STATE_DIR", stateDir.c_str(), 1);
    return dataDir;
}

void ClearDosFuzzDirs() {
    DosFuzzDataDir();
    clearDir(dataDir);
    clearDir(stateDir);
}

DosRunOutcome RunDosPiece(const std::string& keys, const std::function<void()>& run) {
    DosFuzzDataDir();
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    // Nobody reads the pipe yet, so keys must fit its capacity or this write blocks.
    if (!keys.empty() &&
        write(fds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::abort();
    // With no write end left open, reading past the keys gives end of file instead of waiting.
    close(fds[1]);
    if (dup2(fds[0], STDIN_FILENO) < 0)
        std::abort();
    close(fds[0]);
    std::fflush(stdout);
    // Mode "w" empties the file, so output holds this run's text alone.
    if (std::freopen(outputPath.c_str(), "w", stdout) == nullptr)
        std::abort();

    DosRunOutcome outcome;
    // If run returns normally, ended stays false and exitCode -1.
    try {
        run();
    } catch (const dos::ProgramEnded& end) {
        outcome.ended = true;
        outcome.exitCode = end.exitCode;
    }
    // Text still in stdio's buffer must reach the file before it is read back.
    std::fflush(stdout);
    std::ifstream in(outputPath, std::ios::binary);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
}

bool EndsWithClosing(const std::string& text, std::initializer_list<const char*> firsts) {
    const std::string tail = "!\n\nKoniec.\n";
    if (!text.ends_with(tail))
        return false;
    // The run ended once (the throw): the last "\n\n<first>" starts its message.
    for (const char* first : firsts) {
        if (text.rfind(std::string("\n\n") + first) != std::string::npos)
            return true;
    }
    return false;
}

void FuzzFailure(const char* what, const DosRunOutcome& run) {
    std::fprintf(stderr, "kv318dos run: %s\nended: %d, exit status %d, output:\n%s\n", what,
                 run.ended ? 1 : 0, run.exitCode, run.output.c_str());
    std::abort();
}

} // namespace nuv::fuzzing
