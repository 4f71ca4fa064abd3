// The parts of port naming that are the same on every system: COMn names, the
// user's choice of device for one, and how a port's report reads.
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/comm/port_names.h"
#include "platform/fs/settings.h"

namespace nuv::comm {

// Parses COM names, looks up the user's choice for a number and turns a filled port report into
// text. ComNumber decides what counts as a name, and CanonicalName builds on it. PortSummary
// extends the text of PortDeviceText, so the two must agree on its closing parenthesis.
int ComNumber(const std::string& name) {
    std::string n = name;
    if (!n.empty() && n.back() == ':')
        n.pop_back();
    if (n.size() != 4)
        return 0;
    for (int i = 0; i < 3; ++i)
        n[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[i])));
    if (n.compare(0, 3, "COM") != 0 || n[3] < '1' || n[3] > '9')
        return 0;
    return n[3] - '0';
}

std::string CanonicalName(const std::string& name) {
    int n = ComNumber(name);
    return n > 0 ? "COM" + std::to_string(n) : name;
}

ResolvedPort ChosenPort(int n, const std::string& settingsFile) {
    std::string key = "COM" + std::to_string(n);
    // A variable that is set but empty counts as unset, so the settings file still gets its turn.
    if (const char* env = std::getenv(("NUV_" + key).c_str()); env != nullptr && *env != '\0')
        return {env, "from NUV_" + key};
    if (!settingsFile.empty()) {
        char value[512];
        GetPrivateProfileString("Ports", key.c_str(), "", value, sizeof value,
                                settingsFile.c_str());
        if (value[0] != '\0')
            return {value, "from [Ports] of " + settingsFile};
    }
    return {};
}

std::string PortDeviceText(const ComPortReport& r) {
    if (r.path.empty())
        return "nothing";
    // A by-id link shows as the device file it leads to; a simulated port has no device file and
    // shows its path.
    std::string text = r.device.empty() || r.device == r.path ? r.path : r.device;
    return text + " (" + (r.adapter.empty() ? r.kind : r.adapter) + ")";
}

std::string PortSummary(const ComPortReport& r) {
    std::string text = PortDeviceText(r);
    if (r.path.empty())
        return text;
    text.pop_back(); // the closing parenthesis
    if (!r.byId.empty() && r.byId != r.path)
        text += ", " + r.byId;
    return text + ", " + r.source + ")";
}

} // namespace nuv::comm
