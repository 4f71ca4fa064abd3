/*
 * Checks the advice a user reads when a serial device can't be opened, either because access is
 * refused or because the device is missing. PermissionAdvice is fed DeviceAccess values written by
 * hand, so owners and modes are covered without such devices; one test fills the structure from a
 * real temporary file through ReadDeviceAccess, and is left out on Windows because it needs POSIX
 * calls. MissingDeviceAdvice gets its port list and settings path as arguments, so its results
 * don't depend on the machine. Both are checked in English and Polish.
 */
#include "platform/comm/port_advice.h"
#include "platform/comm/port_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

using namespace nuv;
using namespace nuv::comm;

namespace {

// One device and what the advice about it must contain. The same expectations serve both
// languages, so mustName has to be text that isn't translated, such as a group name or a mode
// string.
struct AdviceCase {
    const char* what;
    DeviceAccess access;
    bool joinGroup;       // the advice names a group to join
    const char* mustName; // in the advice either way
};

} // namespace

TEST(PermissionAdvice, NamesAGroupOnlyWhenJoiningItLetsTheUserIn) {
    // Joining a group helps only if the group may both read and write, isn't root's, and isn't one
    // the user already has. So 0660 with dialout gives the usermod command, while 0640 with the
    // same group doesn't. The fourth value of each access is true in the cases with the group
    // root, the last one where the user is already a member.
    const AdviceCase cases[] = {
        {"the usual adapter", {"root", "dialout", 0660, false, false}, true, "dialout"},
        {"a group that may only read",
         {"root", "dialout", 0640, false, false},
         false,
         "crw-r-----"},
        {"no group bits at all", {"root", "dialout", 0600, false, false}, false, "crw-------"},
        {"root's own group", {"root", "root", 0660, true, false}, false, "crw-rw----"},
        {"root-owned 0600", {"root", "root", 0600, true, false}, false, "root"},
        {"already in the group", {"root", "uucp", 0660, false, true}, false, "uucp"},
    };
    for (const AdviceCase& c : cases) {
        for (Language language : {Language::English, Language::Polish}) {
            std::string advice = PermissionAdvice("/dev/ttyUSB0", c.access, language);
            SCOPED_TRACE(std::string(c.what) + ": " + advice);
            EXPECT_NE(advice.find("/dev/ttyUSB0"), std::string::npos);
            EXPECT_NE(advice.find(c.mustName), std::string::npos);
            // Compares two truth values, so a usermod command in a case that shouldn't have one
            // fails as well as a missing one.
            EXPECT_EQ(advice.find("usermod") != std::string::npos, c.joinGroup);
            // $USER stays in the text as it is, for the user's shell to fill in.
            if (c.joinGroup)
                EXPECT_NE(advice.find("usermod -aG " + c.access.group + " $USER"),
                          std::string::npos);
            else
                EXPECT_NE(advice.find("udev"), std::string::npos) << "who must change it";
        }
    }
}

TEST(PermissionAdvice, SpeaksPolishInTheWindowAndEnglishOnTheCommandLine) {
    DeviceAccess usual{"root", "dialout", 0660, false, false};
    DeviceAccess closed{"root", "root", 0600, true, false};
    EXPECT_EQ(PermissionAdvice("/dev/ttyS0", usual, Language::Polish),
              "brak uprawnień do /dev/ttyS0: dodaj swojego użytkownika do grupy dialout (sudo "
              "usermod -aG dialout $USER), potem wyloguj się i zaloguj ponownie");
    // rfind with position 0 can match only at the very start, so this tests the beginning of the
    // advice and leaves the rest of its wording open.
    EXPECT_EQ(
        PermissionAdvice("/dev/ttyS0", closed, Language::English)
            .rfind(
                "permission denied on /dev/ttyS0: its mode is crw------- (owner root, group root)",
                0),
        0u);
}

#ifndef _WIN32
TEST(PermissionAdvice, ReadsTheModeOfTheFileItself) {
    // mkstemp writes the final name over the Xs, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/nuv-advice-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // chmod isn't subject to the umask, so the mode is exact. 0604 gives the group nothing and
    // others read, which would expose a mix-up of the two.
    ASSERT_EQ(chmod(path, 0604), 0);
    DeviceAccess access;
    ASSERT_TRUE(ReadDeviceAccess(path, access));
    EXPECT_EQ(access.mode, 0604u);
    // 6, 0 and 4 become rw-, --- and r--. The leading c appears although this is a plain file: the
    // mode checked above holds permission bits only, so the file's type isn't in it.
    EXPECT_EQ(ModeText(access.mode), "crw----r--");
    EXPECT_TRUE(access.processHasGroup) << "a file this process made has its group";
    unlink(path);
    // The file is gone now, and a path that can't be looked up must give false.
    EXPECT_FALSE(ReadDeviceAccess(path, access));
}
#endif

// A missing device: the ports this PC has and the one setting to change, that
// which named the device; never the value that setting already holds.
TEST(MissingDeviceAdvice, ListsThePortsAndTheSettingThatNamedTheMissingDevice) {
    const std::vector<std::string> two = {"/dev/ttyS0", "/dev/serial/by-id/usb-FTDI-if00-port0"};
    const std::vector<std::string> none;
    const std::string ini = "/home/lab/KV318COM.INI";
    struct Case {
        const char* name;
        PortOrigin origin;
        // A reference, so the lists have to be named variables that outlive the table, as two and
        // none do.
        const std::vector<std::string>& present;
        const char* english;
        const char* polish;
    };
    // The origin decides which setting is named: the variable, the entry in the settings file, or
    // both when neither chose the device. "com2:" must come out as COM2, and a name that is no COM
    // port gets the list of ports without a setting. With no ports present, the caller's own text
    // takes the place of the list.
    const Case cases[] = {
        {"COM1", PortOrigin::Environment, two,
         "this PC has /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; set NUV_COM1 to one of "
         "them",
         "porty tego komputera: /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; ustaw NUV_COM1 "
         "na jeden z nich"},
        {"com2:", PortOrigin::Settings, two,
         "this PC has /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; set COM2= in section "
         "[Ports] of /home/lab/KV318COM.INI to one of them",
         "porty tego komputera: /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; wpisz jeden z "
         "nich w COM2= w sekcji [Ports] pliku /home/lab/KV318COM.INI"},
        {"COM3", PortOrigin::Found, two,
         "this PC has /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; name one of them in "
         "NUV_COM3 or as COM3= in section [Ports] of /home/lab/KV318COM.INI",
         "porty tego komputera: /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; wpisz jeden z "
         "nich w NUV_COM3 albo w COM3= w sekcji [Ports] pliku /home/lab/KV318COM.INI"},
        {"COM4", PortOrigin::EmptyEnvironment, two,
         "this PC has /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; set NUV_COM4 to one of "
         "them or remove it",
         "porty tego komputera: /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; ustaw NUV_COM4 "
         "na jeden z nich albo ją usuń"},
        {"COM1", PortOrigin::Environment, none, "NONE", "BRAK"},
        {"COM2", PortOrigin::Settings, none, "NONE", "BRAK"},
        {"COM4", PortOrigin::EmptyEnvironment, none, "NONE; set NUV_COM4 to a device or remove it",
         "BRAK; ustaw NUV_COM4 na urządzenie albo ją usuń"},
        {"COM9", PortOrigin::None, none,
         "NONE; another device can be named in NUV_COM9 or as COM9= in section [Ports] of "
         "/home/lab/KV318COM.INI",
         "BRAK; inne urządzenie można wpisać w NUV_COM9 albo w COM9= w sekcji [Ports] pliku "
         "/home/lab/KV318COM.INI"},
        {"/dev/ttyUSB7", PortOrigin::None, two,
         "this PC has /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0",
         "porty tego komputera: /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.origin)));
        // "NONE" and "BRAK" are passed in as the text for an empty list, so the expected strings
        // show where the function puts it and what it adds behind it.
        EXPECT_EQ(MissingDeviceAdvice(c.name, c.origin, c.present, "NONE", ini, Language::English),
                  c.english);
        EXPECT_EQ(MissingDeviceAdvice(c.name, c.origin, c.present, "BRAK", ini, Language::Polish),
                  c.polish);
    }
    EXPECT_EQ(MissingDeviceAdvice("COM3", PortOrigin::Found, two, "", "", Language::English),
              "this PC has /dev/ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0; name one of them in "
              "NUV_COM3 or as COM3= in section [Ports] of the settings file");
}
