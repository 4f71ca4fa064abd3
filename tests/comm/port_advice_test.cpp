#include "platform/comm/port_advice.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

using namespace nuv;
using namespace nuv::comm;

namespace {

struct AdviceCase {
    const char* what;
    DeviceAccess access;
    bool joinGroup;       // the advice names a group to join
    const char* mustName; // in the advice either way
};

} // namespace

TEST(PermissionAdvice, NamesAGroupOnlyWhenJoiningItLetsTheUserIn) {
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
            EXPECT_EQ(advice.find("usermod") != std::string::npos, c.joinGroup);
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
    EXPECT_EQ(
        PermissionAdvice("/dev/ttyS0", closed, Language::English)
            .rfind(
                "permission denied on /dev/ttyS0: its mode is crw------- (owner root, group root)",
                0),
        0u);
}

#ifndef _WIN32
TEST(PermissionAdvice, ReadsTheModeOfTheFileItself) {
    char path[] = "/tmp/nuv-advice-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chmod(path, 0604), 0);
    DeviceAccess access;
    ASSERT_TRUE(ReadDeviceAccess(path, access));
    EXPECT_EQ(access.mode, 0604u);
    EXPECT_EQ(ModeText(access.mode), "crw----r--");
    EXPECT_TRUE(access.processHasGroup) << "a file this process made has its group";
    unlink(path);
    EXPECT_FALSE(ReadDeviceAccess(path, access));
}
#endif
