// Runs the current test again in a helper process that has what this one lacks,
// so that one run of the suite covers both halves: as root without its privileges
// when this process is root (root reads and writes whatever the permissions say;
// without its capabilities the permissions apply to it as to any owner, and it
// still reaches the test program wherever root's own folders keep it), and as
// root of a user namespace of its own when it is not (mounting a small tmpfs).
// The helper runs only this test; its failures, and a skip, fail this test. Where
// the system gives no user namespace (a chroot, some containers), the test is skipped
// with that reason.
//
//   if (testsupport::RunInHelperProcess(testsupport::Helper::Unprivileged))
//       return; // the helper ran the test
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/child_environment.h"
#include "tests/support/temp_dir.h"

namespace nuv::testsupport {

enum class Helper {
    Unprivileged, // permissions apply: not root, or root without its capabilities
    Mounting,     // may mount: root, of a user namespace if need be
};

namespace helper_detail {

constexpr char kMarker[] = "NUV_TEST_HELPER";

inline bool writeText(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

// In the forked child (no allocation there: the maps are made before the fork):
// becomes what the test needs; false (with errno) when it cannot.
inline bool become(Helper helper, const std::string& uidMap, const std::string& gidMap) {
    if (helper == Helper::Unprivileged) {
        // No capability now, none regained by root's exec of the test program.
        const int noRoot = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                           SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED;
        if (prctl(PR_SET_SECUREBITS, noRoot, 0, 0, 0) != 0)
            return false;
        for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
            if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                return false;
        }
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
        return syscall(SYS_capset, &header, none) == 0;
    }
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeText("/proc/self/setgroups", "deny") &&
           writeText("/proc/self/uid_map", uidMap) && writeText("/proc/self/gid_map", gidMap);
}

// 0 when a process of this user may have a user namespace of its own; else why not
// (a chroot, a container or a kernel setting can refuse it to unprivileged users).
inline int userNamespaceRefusal() {
    pid_t pid = fork();
    if (pid == 0)
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 ? 0 : errno);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return pid < 0 ? errno : ECHILD;
    return WEXITSTATUS(status);
}

// Whether this process reads and writes past the permissions (root's capabilities).
inline bool overridesPermissions() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, caps) != 0)
        return geteuid() == 0;
    return (caps[0].effective & (1u << CAP_DAC_OVERRIDE)) != 0;
}

} // namespace helper_detail

// True when the test ran in a helper (its outcome is recorded here; the caller
// returns); false when this process is already what the test needs (it runs on).
inline bool
RunInHelperProcess(Helper helper,
                   std::chrono::milliseconds patience = std::chrono::milliseconds(120000)) {
    bool root = geteuid() == 0;
    bool fits = helper == Helper::Unprivileged ? !helper_detail::overridesPermissions() : root;
    if (getenv(helper_detail::kMarker) != nullptr) {
        if (!fits)
            ADD_FAILURE() << "the helper process did not get what the test needs";
        return !fits;
    }
    if (fits)
        return false;
    if (helper == Helper::Mounting) {
        if (int refusal = helper_detail::userNamespaceRefusal(); refusal != 0) {
            // Said on the run's last line with its reason, not a failure of the program.
            [refusal] {
                GTEST_SKIP() << "needs root or a user namespace to mount a tmpfs, and this "
                                "system refuses one to this user: "
                             << std::strerror(refusal);
            }();
            return true;
        }
    }

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // A directory of the helper's own for its temporaries and journals.
    nuv::testing::TempDir home("helper");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("GTEST_OUTPUT=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0 &&
            entry.rfind("NUV_STATE_DIR=", 0) != 0 && entry.rfind("HOME=", 0) != 0)
            env.push_back(entry); // the results file is this process's to write
    }
    env.push_back(std::string(helper_detail::kMarker) + "=1");
    env.push_back("TMPDIR=" + home.path());
    env.push_back("HOME=" + home.path());
    env.push_back("NUV_STATE_DIR=" + home.path() + "/state");
    std::string self = "/proc/self/exe";
    char image[4096];
    ssize_t n = readlink(self.c_str(), image, sizeof image - 1);
    if (n <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return true;
    }
    std::string program(image, static_cast<size_t>(n));

    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return true;
    }
    const std::string uidMap = "0 " + std::to_string(geteuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(getegid()) + " 1";
    std::vector<char*> argv = {program.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char kCannotBecome[] = "the helper cannot become what the test needs\n";
    const char kCannotStart[] = "the helper cannot start the test program\n";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(output[1], 1);
        dup2(output[1], 2);
        if (!helper_detail::become(helper, uidMap, gidMap)) {
            (void)!write(2, kCannotBecome, sizeof kCannotBecome - 1);
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        (void)!write(2, kCannotStart, sizeof kCannotStart - 1);
        _exit(127);
    }
    close(output[1]);
    std::string text;
    bool closed = ReadUntilClosed(output[0], text, patience);
    close(output[0]);
    int status = 0;
    bool ended =
        pid > 0 && WaitForExit(pid, status, closed ? patience : std::chrono::milliseconds(0));
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the helper process ("
        << (helper == Helper::Unprivileged ? "root without its privileges" : "may mount")
        << ") failed:\n"
        << text;
    EXPECT_EQ(text.find("[  SKIPPED ]"), std::string::npos)
        << "the helper process skipped the test:\n"
        << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << "the helper ran no test:\n"
                                                                   << text;
    return true;
}

} // namespace nuv::testsupport
