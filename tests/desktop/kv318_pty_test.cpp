// kv318com receive as a user runs it: the real program binary with its COM1 on a
// pty, played by nuvsim at the line speed the program set, or fed by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "devices/sim_stream.h"
#include "files/text_conversion.h"
#include "tests/desktop/kv318_process.h"

using namespace nuv::desktoptest;

namespace {

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The expected bytes come from the same generator and spec as the simulated device, so a test
// compares the files with what was meant to be sent.
std::string StreamOf(const std::string& spec) {
    return text(nuv::sim::StreamOf(spec));
}

// Works on its own copy, converts it in place and drops the first four bytes, which the saved text
// file does not hold. A stream shorter than four bytes makes substr throw.
std::string converted(std::string stream) {
    nuv::ConvertTextBytes(reinterpret_cast<uint8_t*>(stream.data()),
                          static_cast<uint32_t>(stream.size()), nullptr);
    return stream.substr(4);
}

// nuvsim playing a device on a pty of its own.
class Simulator {
  public:
    // nuvsim prints the path of its pty slave as its first line, so the constructor returns only
    // when the port can be opened or the patience is over. An empty path means that the simulator
    // did not come up. Destroying the object kills nuvsim and ends its pty, so it has to outlive
    // the program that reads from it.
    explicit Simulator(const std::string& spec) : process_({"nuvsim", {spec, "--pty"}, {}, -1}) {
        slave_ = process_.FirstLine();
    }
    const std::string& slave() const { return slave_; }
    Process& process() { return process_; }

  private:
    Process process_;
    std::string slave_;
};

// Puts "receive" before the given arguments. The output mode is left at its default, a pipe, and
// the -1 sets no file size limit.
RunOptions receive(const Scratch& scratch, const std::string& port, std::vector<std::string> args) {
    args.insert(args.begin(), "receive");
    return {"kv318com", args, ReceiveEnvironment(scratch, port), -1};
}

// Returns the paths in the order printed, which lets a test check that the log is saved before the
// converted file. "saved: " is seven characters long.
std::vector<std::string> savedLines(const std::string& out) {
    std::vector<std::string> saved;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("saved: ", 0) == 0)
            saved.push_back(line.substr(7));
    }
    return saved;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- Through nuvsim at the line speed ----------------------------------------------

TEST(Kv318Pty, TextReceptionAndSaveAreTheStreamByteForByte) {
    // Declared first and so destroyed last: the directory is still there when the program and the
    // simulator are stopped.
    Scratch scratch;
    const std::string spec = "kv318-text?tests=1&seed=11";
    Simulator simulator(spec);
    ASSERT_FALSE(simulator.slave().empty());
    Process program(receive(scratch, simulator.slave(), {"kv318", "--save"}));
    ASSERT_EQ(program.Wait(), 0) << program.err();
    const std::string stream = StreamOf(spec);
    std::vector<std::string> lines = Lines(program.out());
    // Stops the test here if the output is short, since the checks below index the first lines
    // directly.
    ASSERT_GE(lines.size(), 5u) << program.out();
    EXPECT_EQ(lines[0], "Makeing...");
    EXPECT_EQ(lines[1], "port: COM1 = " + simulator.slave() + " (pseudo-terminal, from NUV_COM1)")
        << "which port is used, before the wait for the analyser";
    EXPECT_EQ(lines[2], "Waiting...");
    EXPECT_EQ(lines[3], "Test 1 /only text, no curves/ ...");
    // The number counts down to 0; only the first progress line has a fixed place, the others are
    // searched for.
    EXPECT_TRUE(contains(lines, "Test 0 /only text, no curves/ ..."));
    EXPECT_TRUE(contains(lines, "End!"));
    EXPECT_TRUE(
        contains(lines, "Badania zostały zapisane do pliku " + scratch.dataDir() + "/MINI000W.TXT"))
        << "the status line in UTF-8, with the host path";
    EXPECT_EQ(savedLines(program.out()),
              (std::vector<std::string>{scratch.dataDir() + "/MINI000W.LOG",
                                        scratch.dataDir() + "/MINI000W.TXT"}));
    // The log holds the raw stream with its first four bytes, the TXT file the converted text
    // without them.
    EXPECT_EQ(scratch.DataFile("MINI000W.LOG"), stream);
    EXPECT_EQ(scratch.DataFile("MINI000W.TXT"), converted(stream));
    EXPECT_TRUE(program.err().empty()) << program.err();
}

TEST(Kv318Pty, BinaryReceptionEndsAtItsLastByteAndLeavesTheRestOnTheLine) {
    Scratch scratch;
    const std::string spec = "kv318-binary?tests=2&block=100";
    // Only the simulator gets the trailing bytes. The expected stream is made from the spec
    // without them, so one byte read too many shows up in both files.
    Simulator simulator(spec + "&trailing=30");
    Process program(receive(scratch, simulator.slave(), {"kv318", "--save"}));
    ASSERT_EQ(program.Wait(), 0) << program.err();
    const std::string stream = StreamOf(spec);
    // Two tests of 100 bytes and four bytes before them make 204; this catches a change in the
    // generator before the files are compared.
    ASSERT_EQ(stream.size(), 204u);
    std::vector<std::string> lines = Lines(program.out());
    EXPECT_TRUE(contains(lines, "Test 2 /binatry transmision/ ..."));
    EXPECT_TRUE(contains(lines, "End!"));
    EXPECT_EQ(scratch.DataFiles(), (std::vector<std::string>{"MINI000W.BIN", "MINI000W.LOG"}));
    EXPECT_EQ(scratch.DataFile("MINI000W.LOG"), stream) << "not one trailing byte";
    EXPECT_EQ(scratch.DataFile("MINI000W.BIN"), stream);
    EXPECT_EQ(savedLines(program.out()),
              (std::vector<std::string>{scratch.dataDir() + "/MINI000W.LOG",
                                        scratch.dataDir() + "/MINI000W.BIN"}));
}

// The simulator sends nothing at a wrong speed, so a reception that completes
// proves the row's speed; a device at another speed proves the refusal works.
// The KV146 receiver takes its header with one nine-byte read: the device sends
// as fast as the program reads, since a paced simulator kept off the CPU halfway
// through the header leaves a quiet line there that a real device never does.
TEST(Kv318Pty, EachRowOpensItsPortAtTheDevicesSpeed) {
    struct Row {
        const char* type;
        const char* spec;
        std::vector<std::string> extra;
        int exitCode;
        const char* shown;
    };
    // The first three rows send at the speed the program should choose. The Ardo row ends through
    // its idle stop and still exits with 0, whereas the last row, a KV318 device held at 4800,
    // receives nothing, so the same option ends it as a break with code 3.
    const Row rows[] = {
        {"kv318", "kv318-binary?tests=1&block=60", {}, 0, "End!"},
        {"kv146", "kv146?tests=1&dashes-only=1&pace=fast", {}, 0, "End!"},
        {"ardo",
         "ardo?bytes=120",
         {"--idle-stop", "1"},
         0, // the normal end of an Ardo reception
         "Cały bufor: 0000000120 B    Żądano: 00001 B     Odebrano: 00001 B"},
        {"kv318",
         "kv318-binary?tests=1&block=60&speed=4800",
         {"--idle-stop", "1"},
         3,
         "User break!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.spec);
        Scratch scratch;
        Simulator simulator(row.spec);
        std::vector<std::string> args = {row.type};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        Process program(receive(scratch, simulator.slave(), args));
        // The idle stop of one second ends the rows whose device would otherwise keep the program
        // waiting; the others end by themselves.
        EXPECT_EQ(program.Wait(), row.exitCode) << program.out() << program.err();
        EXPECT_TRUE(contains(Lines(program.out()), row.shown)) << program.out();
        if (std::string(row.spec).find("speed=") != std::string::npos) {
            // The simulator has to be ended and waited for first, so that all of its error output
            // has been read before the reason is looked for.
            simulator.process().Signal(SIGTERM);
            simulator.process().Wait();
            EXPECT_NE(simulator.process().err().find("not sending"), std::string::npos)
                << simulator.process().err();
            // With nothing received there is nothing to log either.
            EXPECT_TRUE(scratch.DataFiles().empty());
        }
    }
}

// ---- Lines the test drives itself ---------------------------------------------------

TEST(Kv318Pty, SilentLineUsesNoCpuAndSigintIsBreak) {
    Scratch scratch;
    LinePty line;
    Process program(receive(scratch, line.slavePath(), {"kv318"}));
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
    // The CPU time of start-up must not count, so the measurement begins only when the process
    // sleeps on the silent line.
    ASSERT_TRUE(nuv::testsupport::WaitUntilAsleep(program.pid(), kPatience)) << "start-up ends";
    double before = program.CpuMs();
    auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double cpu = program.CpuMs() - before;
    double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore)
            .count();
    // The limit follows the measured time, not the nominal two seconds, because a loaded machine
    // may sleep longer. For 2000 ms it allows 20 ms of CPU, which a loop that polls without
    // sleeping would soon pass.
    EXPECT_LT(cpu, wall * 0.01) << cpu << " ms of CPU in " << wall << " ms";
    program.Signal(SIGINT);
    EXPECT_EQ(program.Wait(), 3);
    // The break is the last line: with no byte received, no "kept:" line follows it, unlike in the
    // next test.
    EXPECT_EQ(Lines(program.out()).back(), "User break!");
    EXPECT_TRUE(savedLines(program.out()).empty());
    EXPECT_TRUE(scratch.DataFiles().empty());
}

TEST(Kv318Pty, IdleStopBreaksAStreamThatStoppedEarly) {
    // Both lengths stay below the six bytes at which a header is taken, so the program can't know
    // the kind of stream yet when the line goes quiet.
    for (size_t length : {1u, 5u}) {
        SCOPED_TRACE(length);
        Scratch scratch;
        LinePty line;
        Process program(receive(scratch, line.slavePath(), {"kv318", "--idle-stop", "0.5"}));
        ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
        // Taken before the bytes are sent, so the measured time can only be longer than the quiet
        // on the line. A slow machine therefore can't make the lower bound of 500 ms fail.
        auto sentAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(line.Send(StreamOf("kv318-text?tests=2").substr(0, length)));
        EXPECT_EQ(program.Wait(), 3);
        EXPECT_GE(std::chrono::steady_clock::now() - sentAt, std::chrono::milliseconds(500));
        std::vector<std::string> lines = Lines(program.out());
        // The five lines are the start, the port, the wait, the break and the kept file; the port
        // line is left to the first test.
        ASSERT_EQ(lines.size(), 5u) << program.out();
        EXPECT_EQ(lines[0], "Makeing...");
        EXPECT_EQ(lines[2], "Waiting...");
        // Not saved and let go: kept whole, apart from the numbered files.
        std::string kept = KeptFileOf(lines[4], scratch.dataDir());
        EXPECT_EQ(ReadFileBytes(kept), StreamOf("kv318-text?tests=2").substr(0, length));
        EXPECT_TRUE(scratch.DataFiles().empty());
        EXPECT_EQ(lines[3], "User break!") << "a KV318 stream cut short stays a break";
    }
}

TEST(Kv318Pty, ByteAfterTheEndIsLeftOnTheLine) {
    // One stream whose end follows from its length and one whose end is found in its text, because
    // the two kinds are recognised differently.
    for (const char* spec : {"kv318-binary?tests=2&block=100", "kv318-text?tests=1&seed=4"}) {
        SCOPED_TRACE(spec);
        Scratch scratch;
        LinePty line;
        Process program(receive(scratch, line.slavePath(), {"kv318"}));
        ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
        const std::string stream = StreamOf(spec);
        // The extra byte goes out in the same send as the stream, so it may already be waiting
        // when the program reads the last byte that belongs to it.
        ASSERT_TRUE(line.Send(stream + "Z"));
        ASSERT_EQ(program.Wait(), 0) << program.err();
        EXPECT_EQ(scratch.DataFile("MINI000W.LOG"), stream);
        // The driver may have read it ahead into its queue, which closed with the
        // port; it must be in no file.
        std::string unread = line.UnreadBytes();
        // Both results are right, but no third one: more than "Z" would mean that bytes of the
        // stream itself were left unread.
        EXPECT_TRUE(unread == "Z" || unread.empty()) << unread;
        EXPECT_EQ(scratch.DataFiles(), (std::vector<std::string>{"MINI000W.LOG"}));
    }
}

TEST(Kv318Pty, UnrecognisedStreamIsWrongFormatWithItsLog) {
    Scratch scratch;
    LinePty line;
    Process program(receive(scratch, line.slavePath(), {"kv318", "--save"}));
    ASSERT_TRUE(program.WaitForOutput("Waiting...\n")) << program.err();
    // The length is given because the bytes contain zeros: built from the pointer alone, the
    // string would end after three bytes.
    const std::string stream("\xAA\x01\x03\x00\x10\x00\x41\x42", 8);
    ASSERT_TRUE(line.Send(stream));
    EXPECT_EQ(program.Wait(), 1);
    EXPECT_TRUE(contains(Lines(program.out()), "Wrong format of transmision!")) << program.out();
    EXPECT_EQ(savedLines(program.out()),
              (std::vector<std::string>{scratch.dataDir() + "/MINI000W.LOG"}))
        << "Save data does nothing for an unknown kind";
    std::string log = scratch.DataFile("MINI000W.LOG");
    // The header is taken at six bytes, and how many of the last two were read by then depends on
    // timing. The log may therefore hold 6, 7 or 8 bytes, but must be a beginning of the stream.
    EXPECT_GE(log.size(), 6u);
    EXPECT_EQ(log, stream.substr(0, log.size()));
}

TEST(Kv318Pty, NoPortIsConnectErrorWithTheDriversReason) {
    Scratch scratch;
    Process program(receive(scratch, scratch.root() + "/no-such-tty", {"kv318"}));
    EXPECT_EQ(program.Wait(), 1);
    // The comparison is exact: neither a port line nor "Waiting..." may appear when the port can't
    // be opened.
    EXPECT_EQ(Lines(program.out()), (std::vector<std::string>{"Makeing...", "Connect error!"}));
    EXPECT_EQ(
        Lines(program.err()),
        (std::vector<std::string>{"error: COM1 (" + scratch.root() +
                                  "/no-such-tty): does not exist (is the adapter plugged in?); " +
                                  MissingDeviceAdviceHere("COM1")}))
        << "the port's name and path once, what to do about it";
    EXPECT_TRUE(scratch.DataFiles().empty());
}

TEST(Kv318Pty, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"kv999"},
        {"kv318", "--idle-stop"},
        {"kv318", "--idle-stop", "0"},
        {"kv318", "--idle-stop", "-1"},
        {"kv318", "--idle-stop", "soon"},
        {"kv318", "--save", "extra"},
        {"kv318", "--verbose"},
    };
    for (const std::vector<std::string>& args : cases) {
        Scratch scratch;
        std::vector<std::string> full = {"receive"};
        full.insert(full.end(), args.begin(), args.end());
        // COM1 is on /dev/null, but these runs should end before any port matters. The empty
        // standard output shows it, as a reception prints "Makeing..." first.
        Process program({"kv318com", full, ReceiveEnvironment(scratch, "/dev/null"), -1});
        EXPECT_EQ(program.Wait(), 2) << full.size();
        // Finding the text at position 0 means that the message begins with the command's name;
        // the usage text must start on a line of its own after it.
        EXPECT_EQ(program.err().rfind("kv318com receive: ", 0), 0u) << program.err();
        EXPECT_NE(program.err().find("\nusage: kv318com receive "), std::string::npos);
        EXPECT_TRUE(program.out().empty());
    }
}

// ---- Data directories that take no file -------------------------------------------

// Receives a whole binary stream at once (fed by the test, not paced) with
// --save; both saves go to the data directory as the environment names it.
int receiveAndSave(Scratch& scratch, const std::string& dataDir, const std::string& stream,
                   std::string& out, std::string& err, long fileSizeLimit = -1) {
    LinePty line;
    RunOptions options = receive(scratch, line.slavePath(), {"kv318", "--save"});
    // Only the data directory is replaced. Settings and ports stay those of the scratch directory,
    // so the caller can name a directory that takes no files.
    for (std::string& entry : options.env) {
        if (entry.rfind("NUV_DATA_DIR=", 0) == 0)
            entry = "NUV_DATA_DIR=" + dataDir;
    }
    options.fileSizeLimit = fileSizeLimit;
    Process program(options);
    // On this early return out and err keep what the caller passed in. -1 also stands for a
    // timeout or a signal, so it never means a normal exit.
    if (!program.WaitForOutput("Waiting...\n") || !line.Send(stream))
        return -1;
    int code = program.Wait();
    out = program.out();
    err = program.err();
    return code;
}

TEST(Kv318Pty, ExistingTextFilesInEitherCaseAreKept) {
    Scratch scratch;
    const std::string dir = scratch.dataDir();
    // Each file contains its own name, so the checks at the end notice if one was overwritten. The
    // second is in lower case because the search for a free number has to see it despite the
    // case-sensitive file system.
    for (const char* name : {"MINI000W.TXT", "mini001w.txt"}) {
        FILE* file = fopen((dir + "/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(name, file);
        fclose(file);
    }
    const std::string stream = StreamOf("kv318-text?tests=1&seed=2");
    std::string out;
    std::string err;
    EXPECT_EQ(receiveAndSave(scratch, dir, stream, out, err), 0) << err;
    // Numbers 000 and 001 are taken for text files, so the text becomes 002. The log is numbered
    // by itself and still gets 000.
    EXPECT_EQ(savedLines(out),
              (std::vector<std::string>{dir + "/MINI000W.LOG", dir + "/MINI002W.TXT"}));
    EXPECT_EQ(scratch.DataFile("MINI002W.TXT"), converted(stream));
    EXPECT_EQ(scratch.DataFile("MINI000W.TXT"), "MINI000W.TXT");
    EXPECT_EQ(scratch.DataFile("mini001w.txt"), "mini001w.txt");
}

} // namespace
