// kv318dos against the simulated KV318: in-process (the device sees the line
// settings and DTR and sends only at 9600 8N1 while DTR is raised) and played
// by nuvsim on a pty at the line's own pace.
#include <gtest/gtest.h>

#include <string>

#include "tests/dos/dos_process.h"

namespace nuv::dostest {
namespace {

const std::string kDone = "\n\nTransmisja przebiegla bezblednie.!\n\nKoniec.\n";

// The exact stream of the device, from nuvsim itself.
std::string DeviceStream(const std::string& device, const DataDir& dir) {
    std::string file = dir / "stream.bin";
    std::string ignored;
    ProcessOptions options{{device, "--stream-out", file}, {}, "", false, -1, NuvsimPath()};
    EXPECT_EQ(RunToEnd(options, ignored), 0);
    return ReadFileBytes(file);
}

class DosNuvsimTest : public ::testing::Test {
  protected:
    // Runs a transmission through COM2 standing for port, confirmed with t.
    void Transmit(const std::string& port) {
        ProcessOptions options{
            {}, {"NUV_DATA_DIR=" + data.path(), "HOME=" + data.path(), "NUV_COM2=" + port},
            "", false,
            -1, ""};
        DosProcess process(options);
        process.SendInput("t");
        exitCode = process.Wait();
        output = process.output();
    }
    void ExpectLogAndText(const std::string& stream, size_t tests) {
        EXPECT_EQ(exitCode, 0);
        EXPECT_NE(output.find("Odczytywane badania: " + std::string(tests, '*') +
                              "\nZapis odczytanych badan do pliku C:\\NUV\\mini000d.log ..."),
                  std::string::npos)
            << output;
        ASSERT_GE(output.size(), kDone.size());
        EXPECT_EQ(output.substr(output.size() - kDone.size()), kDone);
        ASSERT_GE(stream.size(), 4u);
        EXPECT_TRUE(ReadFileBytes(data / "mini000d.log") == stream.substr(4));
        EXPECT_EQ(ReadFileBytes(data / "mini000d.txt").size(), stream.size() - 4);
    }

    DataDir data;
    DataDir scratch;
    int exitCode = -1;
    std::string output;
};

TEST_F(DosNuvsimTest, InProcessDeviceSendsOnlyToACorrectlySetLine) {
    const std::string device = "kv318-text?tests=5&pace=fast";
    Transmit("sim:" + device);
    ExpectLogAndText(DeviceStream(device, scratch), 5);
}

TEST_F(DosNuvsimTest, NuvsimOnAPtyAtLinePace) {
    const std::string device = "kv318-text?tests=2";
    ProcessOptions simOptions{{device, "--pty"}, {}, "", false, -1, NuvsimPath()};
    DosProcess nuvsim(simOptions);
    ASSERT_TRUE(nuvsim.WaitForOutput("\n")) << nuvsim.output();
    std::string pty = nuvsim.output().substr(0, nuvsim.output().find('\n'));
    Transmit(pty);
    ExpectLogAndText(DeviceStream(device, scratch), 2);
    EXPECT_EQ(nuvsim.Wait(), 0);
}

} // namespace
} // namespace nuv::dostest
