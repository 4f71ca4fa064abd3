// Line settings as text and as DCB, and what the names COM1..COM9 stand for.
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/comm/port_names.h"
#include "tests/comm/comm_test_support.h"
#include "tests/support/temp_dir.h"

namespace nuv::commtest {
namespace {

// Checks how a settings text turns into DCB fields, which DCBs an open port refuses, and how a
// name such as COM2 is resolved to a device and described to the user. The text cases run from a
// table, every row against the same starting DCB. The name tests build their world in a scratch
// directory: on POSIX it stands in for /dev and /sys, so the ports found are those the test has
// made. A name is looked up in NUV_COMn first, then in the [Ports] section of the settings file,
// then among the ports present, or on Windows as the system's own COMn. A failed OpenComm leaves
// its reason under the port's name, so the tests call CommLastOpenError after it.
struct Definition {
    const char* text;
    // What BuildCommDCB returns: 0 when the text was applied, -1 when it was refused.
    int16_t result;
    // From here on, the DCB expected after the call. Refused rows repeat the starting values, so a
    // parser that stored 9600 before stumbling over the stop bits of "COM1:9600,n,8,1.5" would be
    // caught.
    uint32_t baud;
    uint8_t parity;
    uint8_t byteSize;
    uint8_t stopBits;
};

// Refused texts leave the DCB as it was: 1200,o,7,2 from the starting DCB below.
constexpr Definition kDefinitions[] = {
    {"COM2:9600,n,8,1", 0, 9600, NOPARITY, 8, ONESTOPBIT},
    {"COM1:301,n,8,1", 0, 301, NOPARITY, 8, ONESTOPBIT},
    {"COM9:19200,E,7,2", 0, 19200, EVENPARITY, 7, TWOSTOPBITS},
    {"com3: 4800 , o , 8 , 1", 0, 4800, ODDPARITY, 8, ONESTOPBIT},
    {"COM1:110,m,5,1.5", 0, 110, MARKPARITY, 5, ONE5STOPBITS},
    {"COM1:2400,s,6,1", 0, 2400, SPACEPARITY, 6, ONESTOPBIT},
    {"9600,n,8,1", 0, 9600, NOPARITY, 8, ONESTOPBIT},
    {"COM1:57600", 0, 57600, ODDPARITY, 7, TWOSTOPBITS}, // the rest kept
    {"COM1:115200,n", 0, 115200, NOPARITY, 7, TWOSTOPBITS},
    {"", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:0,n,8,1", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:-9600,n,8,1", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:9600.5,n,8,1", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:100000000000000000000,n,8,1", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:9600,x,8,1", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:9600,n,9,1", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:9600,n,4,1", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:9600,n,8,3", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:9600,n,8,1.5", -1, 1200, ODDPARITY, 7, TWOSTOPBITS}, // 1.5 needs 5 data bits
    {"COM1:9600,n,5,2", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},   // 2 needs 6 to 8
    {"COM1:9600,n,8,1,x", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:9600,n,8,", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
    {"COM1:9600 baud", -1, 1200, ODDPARITY, 7, TWOSTOPBITS},
};

// The DCB is filled afresh for each row, so no row sees what the one before it stored. That also
// makes shortened texts checkable: "COM1:57600" must end as 57600 with the starting o,7,2 still in
// place.
TEST(BuildCommDcb, AppliesGoodDefinitionsAndRefusesTheRest) {
    for (const Definition& d : kDefinitions) {
        DCB dcb;
        // Rows such as COM2:9600 and COM9:19200 would change this value if the port named in the
        // text were taken as the identifier.
        dcb.Id = 3;
        dcb.BaudRate = 1200;
        dcb.Parity = ODDPARITY;
        dcb.ByteSize = 7;
        dcb.StopBits = TWOSTOPBITS;
        EXPECT_EQ(BuildCommDCB(d.text, &dcb), d.result) << d.text;
        EXPECT_EQ(dcb.BaudRate, d.baud) << d.text;
        EXPECT_EQ(dcb.Parity, d.parity) << d.text;
        EXPECT_EQ(dcb.ByteSize, d.byteSize) << d.text;
        EXPECT_EQ(dcb.StopBits, d.stopBits) << d.text;
        EXPECT_EQ(dcb.Id, 3) << "the identifier is kept: " << d.text;
    }
    // A null text with a null DCB has to be refused before either is read or written.
    EXPECT_EQ(BuildCommDCB(nullptr, nullptr), -1);
}

// Adds nothing to CommTest; it gives these tests a suite name of their own.
class CommStateTest : public CommTest {};

// Goes through the life of one simulated port: read its state, try bad settings, confirm nothing
// changed, then use an identifier that was never opened and one that has been closed.
TEST_F(CommStateTest, SetCommStateRefusesImpossibleSettingsAndSaysWhy) {
    int16_t id = openSim();
    ASSERT_GE(id, 0);
    DCB dcb;
    ASSERT_EQ(GetCommState(id, &dcb), 0);
    // SetCommState takes no port argument: it finds the port through this field. The copies made
    // from dcb below therefore address the open port until Id is changed.
    EXPECT_EQ(dcb.Id, id);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    struct Bad {
        uint32_t baud;
        uint8_t bits, parity, stop;
    };
    // Each entry departs from a valid 9600,8,0,0 in one field: speed 0, 9 data bits, parity 7,
    // stop value 1 (one and a half stop bits, which do not go with 8 data bits), and a speed of
    // 5000000. A failure thus points at one check.
    for (Bad b : {Bad{0, 8, 0, 0}, Bad{9600, 9, 0, 0}, Bad{9600, 8, 7, 0}, Bad{9600, 8, 0, 1},
                  Bad{5000000, 8, 0, 0}}) {
        DCB bad = dcb;
        bad.BaudRate = b.baud;
        bad.ByteSize = b.bits;
        bad.Parity = b.parity;
        bad.StopBits = b.stop;
        EXPECT_LT(SetCommState(&bad), 0);
        // The reason for refused settings is kept in the same place as the reason for a failed
        // opening, here under COM1.
        EXPECT_NE(CommLastOpenError("COM1").find("refused"), std::string::npos);
    }
    // Read back from the port after all five refusals, since the local copies say nothing about
    // what the port holds.
    DCB state;
    ASSERT_EQ(GetCommState(id, &state), 0);
    EXPECT_EQ(state.BaudRate, 9600u) << "a refused DCB changes nothing";
    // Apart from Id these settings are good, so the error can come from the unknown identifier
    // alone.
    DCB other = dcb;
    other.Id = 12;
    EXPECT_EQ(SetCommState(&other), IE_NOPEN);
    EXPECT_EQ(GetCommState(12, &state), IE_NOPEN);
    EXPECT_EQ(CloseComm(id), 0);
    // The first close ends the identifier: a second close and a read must report that it is not
    // open.
    EXPECT_EQ(CloseComm(id), IE_NOPEN);
    uint8_t b;
    EXPECT_EQ(ReadComm(id, &b, 1), IE_NOPEN);
}

// ---- Port names ------------------------------------------------------------------

#ifndef _WIN32 // the ports of a POSIX system: device files found under /dev and /sys
class PortNameTest : public CommTest {
  protected:
    testing::TempDir scratch{"comm-names"};
    std::string root;

    void SetUp() override {
        CommTest::SetUp();
        // An empty path would leave root empty, and the directories and files made below would
        // then land in the real /dev and /sys. The assertion ends SetUp before that, and the test
        // body is not run.
        ASSERT_FALSE(scratch.path().empty());
        root = scratch.path();
        mkdir((root + "/dev").c_str(), 0755);
        mkdir((root + "/sys").c_str(), 0755);
        // From here on the port search looks in the scratch tree, so the result does not depend on
        // the serial ports of the machine running the test.
        comm::SetDeviceRootsForTests(root + "/dev", root + "/sys");
    }
    void TearDown() override {
        // The roots are set through a free function and outlive the fixture. Left as they are,
        // later tests in the same process would go on searching this scratch tree.
        comm::SetDeviceRootsForTests("/dev", "/sys");
        CommTest::TearDown();
    }
    // The path is taken below root and starts with a slash. Its directory must exist already,
    // because the stream does not create one and the failure would go unnoticed here. Text already
    // in the file is replaced.
    void touch(const std::string& path, const std::string& text = "") {
        std::ofstream(root + path) << text;
    }
    // With -p missing parents are made too and an existing directory is no error, so a test can
    // name a deep sysfs path in one call.
    void mkdirs(const std::string& path) { std::system(("mkdir -p " + root + path).c_str()); }
};

TEST_F(PortNameTest, EnvironmentThenSettingsFileThenPresentPorts) {
    // COM2 under [Other] is a decoy: finding /dev/wrong would mean that sections are ignored. The
    // lower-case [ports] and com2, and the blanks around the equals sign, check that the file is
    // read leniently.
    touch("/nuv.ini", "[Other]\nCOM2=/dev/wrong\n[ports]\ncom2 = /dev/from-ini\nCOM3=sim:test\n");
    CommSetSettingsFile(root + "/nuv.ini");
    mkdirs("/dev/serial/by-id");
    touch("/dev/serial/by-id/usb-FTDI_B-if00-port0");

    EXPECT_EQ(CommDevicePath("COM2"), "/dev/from-ini");
    // Set after COM2 has already been looked up once, so the next call must consult the
    // environment again and prefer it to the file.
    nuv::testing::SetEnv("NUV_COM2", "/dev/from-env");
    EXPECT_EQ(CommDevicePath("COM2"), "/dev/from-env");
    EXPECT_EQ(CommDevicePath("com2:"), "/dev/from-env");
    // COM1 is in neither the environment nor the file, so it falls to the first port present.
    EXPECT_EQ(CommDevicePath("COM1"), root + "/dev/serial/by-id/usb-FTDI_B-if00-port0");
    EXPECT_EQ(CommDevicePath("COM3"), "sim:test");
    EXPECT_GE(OpenComm("COM3", 4096, 128), 0) << CommLastOpenError("COM3");
    EXPECT_EQ(CommDevicePath("COM0"), "");
    EXPECT_EQ(CommDevicePath("LPT1"), "");
    EXPECT_EQ(CommDevicePath("/dev/ttyUSB7"), "/dev/ttyUSB7");
}

TEST_F(PortNameTest, PresentPortsComeInAStableOrderAndEmptyLegacySlotsDoNotCount) {
    mkdirs("/dev/serial/by-id");
    // Made in the order Z, A, while the expected list has A first: the order must come from the
    // names, not from creation.
    touch("/dev/serial/by-id/usb-Prolific_Z");
    touch("/dev/serial/by-id/usb-FTDI_A");
    for (const char* t : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttySX", "ttyUSB0"})
        touch(std::string("/dev/") + t);
    // ttyS0 has type 0 and counts as an empty slot, while ttyS1 and ttyS10 with type 4 count as
    // ports. ttyS2 gets no type file and ttySX has no number, and neither may appear.
    for (auto [tty, type] : {std::pair{"ttyS0", "0"}, {"ttyS1", "4"}, {"ttyS10", "4"}}) {
        mkdirs(std::string("/sys/class/tty/") + tty);
        touch(std::string("/sys/class/tty/") + tty + "/type", std::string(type) + "\n");
    }
    // COM numbers follow this list from 1: the by-id names take COM1 and COM2, ttyS1 is COM3 and
    // ttyS10 is COM4. With four entries, COM5 stands for nothing.
    std::vector<std::string> expected = {root + "/dev/serial/by-id/usb-FTDI_A",
                                         root + "/dev/serial/by-id/usb-Prolific_Z",
                                         root + "/dev/ttyS1", root + "/dev/ttyS10"};
    EXPECT_EQ(comm::PresentSerialPorts(), expected);
    EXPECT_EQ(CommDevicePath("COM1"), expected[0]);
    EXPECT_EQ(CommDevicePath("COM4"), expected[3]);
    EXPECT_EQ(CommDevicePath("COM5"), "");
}

TEST_F(PortNameTest, AReportNamesTheSourceTheDeviceAndWhatTheAdapterSays) {
    // udev's by-id name leads to the tty; sysfs has the USB device above it.
    mkdirs("/dev/serial/by-id");
    touch("/dev/ttyUSB0");
    // An absolute link, so that following it from the by-id directory ends at the tty, which the
    // report gives as device while path keeps the by-id name.
    symlink((root + "/dev/ttyUSB0").c_str(),
            (root + "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0").c_str());
    // The adapter's descriptive files go into this directory, two levels above the ttyUSB0
    // directory that the class entry links to. The search has to climb from the tty to reach them.
    std::string usb = "/sys/devices/pci0000:00/usb1/1-1";
    mkdirs(usb + "/1-1:1.0/ttyUSB0");
    for (auto [file, text] : {std::pair{"idVendor", "0403"},
                              {"idProduct", "6001"},
                              {"manufacturer", "FTDI"},
                              {"product", "FT232R USB UART"},
                              {"serial", "A1B2"}})
        touch(usb + "/" + file, std::string(text) + "\n");
    mkdirs("/sys/class/tty/ttyUSB0");
    // The way from a tty name to its hardware: without this link nothing ties ttyUSB0 to the
    // vendor, product and serial files.
    symlink((root + usb + "/1-1:1.0/ttyUSB0").c_str(),
            (root + "/sys/class/tty/ttyUSB0/device").c_str());

    comm::ComPortReport found = comm::DescribeComPort(1, false);
    EXPECT_EQ(found.source, "found on this machine");
    EXPECT_EQ(found.path, root + "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");
    EXPECT_EQ(found.device, root + "/dev/ttyUSB0");
    EXPECT_EQ(found.adapter, "FTDI FT232R USB UART [0403:6001], serial number A1B2");
    EXPECT_EQ(found.kind, "USB serial adapter");
    EXPECT_EQ(comm::PortSummary(found),
              root + "/dev/ttyUSB0 (FTDI FT232R USB UART [0403:6001], serial number A1B2, " +
                  "found on this machine)");

    // Now the other direction: the setting names the tty, and the report must still find the by-id
    // link that leads to it.
    setenv("NUV_COM1", (root + "/dev/ttyUSB0").c_str(), 1);
    comm::ComPortReport named = comm::DescribeComPort(1, false);
    EXPECT_EQ(named.source, "from NUV_COM1");
    EXPECT_EQ(named.byId, root + "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0")
        << "the by-id name of a device named by its tty";
    // A chosen device that is absent is reported as such; the adapter that is present does not
    // take its place.
    setenv("NUV_COM1", (root + "/dev/ttyUSB9").c_str(), 1);
    EXPECT_EQ(comm::DescribeComPort(1, false).kind, "does not exist (is the adapter plugged in?)");
    EXPECT_TRUE(comm::DescribeComPort(2, false).path.empty()) << "COM2 stands for nothing";
}

TEST_F(PortNameTest, ABuiltInPortInUseIsToldByItsModemLines) {
    // A legacy serial device node with a UART behind it; it is not opened here.
    if (mknod((root + "/dev/ttyS3").c_str(), S_IFCHR | 0600, makedev(4, 67)) != 0)
        GTEST_SKIP() << "only root makes device nodes, and not in a user namespace: "
                     << std::strerror(errno);
    // The type file makes ttyS3 count as a real port. As the sole port in the scratch tree it
    // becomes COM1, the number described below.
    mkdirs("/sys/class/tty/ttyS3");
    touch("/sys/class/tty/ttyS3/type", "4\n");
    const std::string device = root + "/dev/ttyS3";
    struct Case {
        int32_t modemStatus;
        std::string kind;
    };
    // DSR, or CTS with RLSD, counts as a device answering. Ring alone is treated like no line at
    // all, and -1, a status that could not be had, leaves the kind without any verdict.
    const Case cases[] = {
        {0, "built-in serial port; nothing answers on its modem lines: probably nothing is "
            "attached"},
        {MS_RING_ON, "built-in serial port; nothing answers on its modem lines: probably nothing "
                     "is attached"},
        {MS_DSR_ON, "built-in serial port; a device answers on its modem lines"},
        {MS_CTS_ON | MS_RLSD_ON, "built-in serial port; a device answers on its modem lines"},
        {-1, "built-in serial port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modemStatus);
        comm::ComPortReport report = comm::DescribeOpenComPort(1, c.modemStatus);
        EXPECT_EQ(report.path, device) << "found on this machine";
        EXPECT_EQ(report.kind, c.kind);
    }
    EXPECT_EQ(comm::PortSummary(comm::DescribeOpenComPort(1, 0)),
              device +
                  " (built-in serial port; nothing answers on its modem lines: probably nothing is "
                  "attached, found on this machine)");
    // Only a built-in port is judged by its lines: a pty or an adapter is there anyway.
    setenv("NUV_COM1", "sim:kv146", 1);
    EXPECT_EQ(comm::DescribeOpenComPort(1, 0).kind, "simulated device");
}

// SetUp leaves both roots empty, so no source yields a device. The reason must name both places
// where a choice can be made and say that no port was found.
TEST_F(PortNameTest, NothingPresentGivesNoDeviceAndAReasonToActOn) {
    EXPECT_EQ(CommDevicePath("COM1"), "");
    EXPECT_EQ(OpenComm("COM1", 4096, 128), IE_BADID);
    std::string reason = CommLastOpenError("COM1");
    EXPECT_NE(reason.find("NUV_COM1"), std::string::npos) << reason;
    EXPECT_NE(reason.find("[Ports]"), std::string::npos) << reason;
    EXPECT_NE(reason.find("this PC has no serial port"), std::string::npos) << reason;
}

// What the window and the command line say of a port that cannot be had: this
// PC's ports and the setting that named it, never the value it already holds.
TEST_F(PortNameTest, AMissingOrUnusableChoiceListsThePortsHereAndTheSettingToChange) {
    touch("/dev/ttyS1");
    mkdirs("/sys/class/tty/ttyS1");
    touch("/sys/class/tty/ttyS1/type", "4\n");
    // The part that every reason below shares, built from the one port made above.
    const std::string here = "this PC has " + root + "/dev/ttyS1";
    struct Case {
        std::string value; // of NUV_COM1
        std::string reason;
    };
    // The value stands in brackets after the name unless it is the same: COM7 gives "COM1 (COM7)",
    // COM1 just "COM1". Neither is looked up again as a port name. An empty variable still counts
    // as a choice, so its advice adds that it may be removed.
    const Case cases[] = {
        {root + "/dev/ttyUSB9", "COM1 (" + root +
                                    "/dev/ttyUSB9): does not exist (is the adapter plugged in?); " +
                                    here + "; set NUV_COM1 to one of them"},
        {"COM1",
         "COM1: is no device path: on Linux a port is a device file such as /dev/ttyUSB0; " + here +
             "; set NUV_COM1 to one of them"},
        {"COM7", "COM1 (COM7): is no device path: on Linux a port is a device file such as "
                 "/dev/ttyUSB0; " +
                     here + "; set NUV_COM1 to one of them"},
        {"", "COM1 stands for no device: NUV_COM1 is empty; " + here +
                 "; set NUV_COM1 to one of them or remove it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("NUV_COM1=" + c.value);
        nuv::testing::SetEnv("NUV_COM1", c.value.c_str());
        EXPECT_EQ(OpenComm("COM1", 4096, 128), IE_BADID);
        EXPECT_EQ(CommLastOpenError("COM1"), c.reason);
    }
    EXPECT_EQ(CommDevicePath("COM1"), "") << "an empty NUV_COM1 is not replaced by ttyS1";
    EXPECT_EQ(comm::DescribeComPort(1, true).source, "NUV_COM1 is empty");

    SetMessageLanguage(Language::Polish);
    nuv::testing::SetEnv("NUV_COM1", "COM1");
    EXPECT_EQ(OpenComm("COM1", 4096, 128), IE_BADID);
    EXPECT_EQ(CommLastOpenError("COM1"),
              "COM1: nie jest ścieżką urządzenia: w Linuksie port to plik urządzenia, np. "
              "/dev/ttyUSB0; porty tego komputera: " +
                  root + "/dev/ttyS1; ustaw NUV_COM1 na jeden z nich");
    // The language is set for the whole process, so it goes back to English for the tests that
    // compare English texts.
    SetMessageLanguage(Language::English);
}

#else // Windows: COMn is the system's COMn unless the environment or the settings say otherwise

// Bears the same name as the POSIX fixture, and has scratch too, so that the shared tests at the
// end compile against either.
class PortNameTest : public CommTest {
  protected:
    testing::TempDir scratch{"comm-names"};
};

TEST_F(PortNameTest, EnvironmentThenSettingsFileThenTheSystemsPort) {
    std::ofstream(scratch / "nuv.ini") << "[ports]\ncom2 = COM12\n";
    CommSetSettingsFile(scratch / "nuv.ini");
    // COM1 has no entry in the file, so it stays the system's COM1; com9: shows the name being put
    // into capitals and losing its colon.
    EXPECT_EQ(CommDevicePath("COM1"), "COM1");
    EXPECT_EQ(CommDevicePath("com9:"), "COM9");
    EXPECT_EQ(CommDevicePath("COM2"), "COM12");
    nuv::testing::SetEnv("NUV_COM2", "COM7");
    EXPECT_EQ(CommDevicePath("COM2"), "COM7");
    EXPECT_EQ(CommDevicePath("LPT1"), "");
}

#endif

// ---- What both systems share: each runs the same table ------------------------

#ifdef _WIN32
constexpr char kDeviceExample[] = "COM7 (or the port Windows gives the adapter)";
#else
// The advice texts quote a different example on each system; the shared tests build their
// expectations from this constant.
constexpr char kDeviceExample[] = "/dev/ttyUSB0 (or the device you use)";
#endif

// The two device spellings swap roles: each system passes its own through unchanged and gives no
// path for the other's. COM0 and COM10 lie just outside COM1 to COM9.
TEST_F(PortNameTest, ANameThatIsNoComnPassesOnlyAsADeviceOfTheSystemOrASimulatedOne) {
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"sim:kv146?tests=2", "sim:kv146?tests=2"},
#ifdef _WIN32
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"/dev/ttyUSB7", ""},
#else
        {"/dev/ttyUSB7", "/dev/ttyUSB7"},
        {"\\\\.\\COM12", ""},
#endif
        {"COM0", ""},
        {"COM10", ""},
        {"LPT1", ""},
        {"ttyUSB0", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommDevicePath(c.name), c.path) << c.name;
    EXPECT_EQ(CommDevicePath(nullptr), "");
}

TEST_F(PortNameTest, TheUsersChoiceComesFirstAndTheAdviceSaysWhereToMakeIt) {
    const std::string ini = scratch / "nuv.ini";
    // COM3 is given here as sim:wrong and in the environment as sim:ardo, so a summary showing
    // "wrong" would mean the file had won.
    std::ofstream(ini) << "[Ports]\nCOM2=sim:kv146\nCOM3=sim:wrong\n";
    CommSetSettingsFile(ini);
    nuv::testing::SetEnv("NUV_COM3", "sim:ardo");
    struct Case {
        int number;
        bool open;
        std::string summary;
    };
    // Each port is described once as closed and once as open. The summaries must agree, since
    // modem lines say nothing about a simulated device.
    const Case cases[] = {
        {2, false, "sim:kv146 (simulated device, from [Ports] of " + ini + ")"},
        {2, true, "sim:kv146 (simulated device, from [Ports] of " + ini + ")"},
        {3, false, "sim:ardo (simulated device, from NUV_COM3)"},
        {3, true, "sim:ardo (simulated device, from NUV_COM3)"},
    };
    for (const Case& c : cases) {
        comm::ComPortReport report =
            c.open ? comm::DescribeOpenComPort(c.number, 0) : comm::DescribeComPort(c.number, true);
        EXPECT_EQ(report.name, "COM" + std::to_string(c.number));
        EXPECT_EQ(comm::PortSummary(report), c.summary) << c.number << (c.open ? " open" : "");
        // A simulated device has no device file, so there is neither a resolved path nor a process
        // holding it.
        EXPECT_TRUE(report.device.empty() && report.holders.empty()) << c.summary;
    }

    // The name is put into its plain form first: "com5:" has to give NUV_COM5 and COM5.
    EXPECT_EQ(comm::NamingAdvice("com5:"), std::string("set NUV_COM5=") + kDeviceExample +
                                               ", or COM5=... in section [Ports] of " + ini);
    EXPECT_EQ(comm::NothingBehindName("LPT1"), "\"LPT1\" is no port name: use COM1 to COM9");
    EXPECT_EQ(comm::NothingBehindName("com5"),
              "COM5 stands for no device: " + comm::MissingDeviceAdvice("COM5"));
    CommSetSettingsFile("");
    EXPECT_EQ(comm::NamingAdvice("COM1"),
              std::string("set NUV_COM1=") + kDeviceExample +
                  ", or key COM1 in section [Ports] of the settings file");
}

TEST_F(PortNameTest, DevicesThatCannotBeOpenedSayWhy) {
    struct Case {
        const char* path;
        int16_t code;
        const char* words;
    };
    const Case cases[] = {
#ifdef _WIN32
        {"COM77", IE_BADID, "does not exist"},
#else
        {"/dev/nonexistent-adapter", IE_BADID, "does not exist"},
        {"/dev/null", IE_BADID, "not a serial device"},
#endif
        {"sim:nosuchdevice", IE_BADID, "no simulated device"},
    };
    for (const Case& c : cases) {
        nuv::testing::SetEnv("NUV_COM4", c.path);
        EXPECT_EQ(OpenComm("COM4", 4096, 128), c.code) << c.path;
        // Asked for in lower case although the port was opened as COM4: the reason is found
        // whatever the case.
        std::string reason = CommLastOpenError("com4");
        EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
        EXPECT_NE(reason.find("COM4"), std::string::npos) << reason;
    }
    nuv::testing::SetEnv("NUV_COM4", "sim:test");
    // The device itself is good; the queue size of 0 is what is refused. The opening after it
    // succeeds, so the refused one has not kept the port occupied.
    EXPECT_EQ(OpenComm("COM4", 0, 128), IE_MEMORY);
    EXPECT_GE(OpenComm("COM4", 4096, 128), 0);
    EXPECT_EQ(CommLastOpenError("COM4"), "") << "a good opening forgets the old reason";
}

} // namespace
} // namespace nuv::commtest
