/*
 * Prints which settings file is in use and which port it prefers, then a report for each name from
 * COM1 to COM9, and last how to name a device. The work of resolving a name is done by
 * comm::DescribeComPort; the code here decides which of its fields are worth a line. Nothing is
 * changed and the status is 0 even if no port is found.
 */
#include "app/ports_command.h"

#include <cstdio>
#include <cstring>

#include "platform/comm/comm.h"
#include "platform/comm/port_advice.h"
#include "platform/comm/port_names.h"
#include "platform/fs/settings.h"

namespace nuv {
namespace {

// Bounds both the listing and the accepted COM value, so the preferred port is one of those
// listed.
constexpr int kHighestPort = 9;
constexpr int kExitUsage = 2;
constexpr int kValueSize = 64;

const char kUsage[] =
    "usage: kv318com ports\n"
    "  Lists COM1 to COM9 as this PC resolves them: where each name comes from\n"
    "  (NUV_COMn, section [Ports] of the settings file, or found on the machine),\n"
    "  the device, what a USB adapter says about itself, and who holds it.\n";

void printPort(int n) {
    comm::ComPortReport r = comm::DescribeComPort(n, true);
    // Without a path there is no device to describe. A source is still printed if there is one,
    // which tells a name that was set but leads nowhere from one that nobody set.
    if (r.path.empty()) {
        if (r.source.empty())
            std::printf("%s  nothing\n", r.name.c_str());
        else
            std::printf("%s  nothing (%s)\n", r.name.c_str(), r.source.c_str());
        return;
    }
    std::printf("%s  %s  (%s)\n", r.name.c_str(), r.path.c_str(), r.source.c_str());
    // The device and by-id lines appear only when they differ from the path already printed.
    if (!r.device.empty() && r.device != r.path)
        std::printf("      device: %s\n", r.device.c_str());
    if (!r.byId.empty() && r.byId != r.path)
        std::printf("      by-id:  %s\n", r.byId.c_str());
    if (!r.adapter.empty())
        std::printf("      adapter: %s\n", r.adapter.c_str());
    // Leaves the line open; each branch below has to finish it with its own newline.
    std::printf("      %s", r.kind.c_str());
    if (r.device.empty()) {
        std::printf("\n");
        return;
    }
    // Holders are reported before permission is looked at, so a port that is both busy and closed
    // to this user shows as busy. "free" needs both tests to pass.
    if (!r.holders.empty())
        std::printf("; busy: open in %s\n", r.holders.c_str());
    else if (!comm::MayOpenDevice(r.device))
        std::printf("; no permission\n      %s\n", comm::DevicePermissionAdvice(r.device).c_str());
    else
        std::printf("; free\n");
}

} // namespace

int RunPortsCommand(int argc, const char* const* args) {
    // The command takes no arguments, so whatever is given ends in the usage text: on stdout with
    // status 0 for help, otherwise on stderr with status 2.
    if (argc > 0) {
        bool help = std::strcmp(args[0], "--help") == 0 || std::strcmp(args[0], "-h") == 0;
        if (!help)
            std::fprintf(stderr, "kv318com ports: unexpected '%s'\n", args[0]);
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : kExitUsage;
    }
    std::string settings = SettingsFilePath();
    // Comes before the printPort calls, because a port name may be set in the [Ports] section of
    // this file.
    CommSetSettingsFile(settings);
    char configured[kValueSize];
    // COM is read twice, as text to show it as written and as a number for the range check. COM=12
    // is shown as 12 and reported out of range; a missing key counts as 1 in both.
    GetPrivateProfileString("Communication", "COM", "1", configured, sizeof configured,
                            settings.c_str());
    int number =
        static_cast<int>(GetPrivateProfileInt("Communication", "COM", 1, settings.c_str()));
    if (number >= 1 && number <= kHighestPort)
        std::printf("settings file: %s (COM=%s: COM%d is tried first, then COM1 to COM9)\n",
                    settings.c_str(), configured, number);
    else
        std::printf("settings file: %s (COM=%s is out of range, COM1 to COM9 are tried)\n",
                    settings.c_str(), configured);
    for (int n = 1; n <= kHighestPort; ++n)
        printPort(n);
    std::printf("To name the device of COMn: %s.\n", comm::NamingAdvice("COMn").c_str());
    return 0;
}

} // namespace nuv
