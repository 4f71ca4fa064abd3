// kv318dos against the simulated KV318: in-process (the device sees the line
// settings and DTR and sends only at 9600 8N1 while DTR is raised) and played
// by nuvsim on a pty at the line's own pace.
#include <gtest/gtest.h>

#include <string>

#include "dos/transmission.h"
#include "platform/comm/comm.h"
#include "platform/comm/sim_port.h"
#include "platform/events/reactor.h"
#include "tests/dos/dos_process.h"

namespace nuv::dostest {
namespace {

using namespace nuv::dos;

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

// The line as kv318dos sets it, each setting in turn set wrongly: the same reads
// get the header only from a line at 9600 bit/s, 8N1, DTR raised; otherwise the
// device stays silent and says why.
TEST_F(DosNuvsimTest, InProcessDeviceSendsOnlyToACorrectlySetLine) {
    const std::string device = "kv318-text?tests=5&pace=fast";
    Transmit("sim:" + device);
    ExpectLogAndText(DeviceStream(device, scratch), 5);

    struct Case {
        uint16_t divisor;
        uint8_t lineControl;
        bool raiseDtr;
        std::string refusal; // "" for a correct line
    };
    const Case cases[] = {
        {kDivisor9600, kLine8N1, true, ""},
        {kDivisor9600 * 2, kLine8N1, true,
         "device talks at 9600 bit/s, the port was set to 4800 bit/s"},
        {kDivisor9600, 0x1A /* 7 data bits, even parity */, true,
         "device talks 8N1, the port was set to 7E1"},
        {kDivisor9600, kLine8N1, false, "DTR is low: the device sends only while DTR is raised"},
    };
    testing::ScopedEnv port("NUV_COM2", ("sim:" + device).c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        CommResetForTests();
        std::string reason;
        ASSERT_TRUE(InitPort(1, c.divisor, c.lineControl, reason)) << reason;
        int16_t id = 0;
        while (id < 16 && CommSimDevice(id) == nullptr)
            ++id;
        ASSERT_LT(id, 16) << "the port is the simulated device";
        if (c.raiseDtr)
            EscapeCommFunction(id, SETDTR);
        uint8_t header[2] = {};
        // The device sends at once when it sends at all (pace=fast): its bytes are
        // there for the first read after the reactor has turned once.
        events::RunOnce(0);
        int16_t got = ReadComm(id, header, 2);
        EXPECT_EQ(CommSimDevice(id)->refusal(), c.refusal);
        if (c.refusal.empty()) {
            ASSERT_EQ(got, 2);
            EXPECT_EQ(header[0], 0xBB);
            EXPECT_EQ(header[1], 0x00);
        } else {
            EXPECT_EQ(got, 0) << "nothing for a wrongly set line";
        }
        CloseComm(id);
    }
    CommResetForTests();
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
