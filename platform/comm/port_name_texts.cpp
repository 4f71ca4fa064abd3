// The parts of port naming that are the same on every system: COMn names and
// how a port's report reads.
#include <cctype>
#include <string>

#include "platform/comm/port_names.h"

namespace nuv::comm {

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

std::string PortDeviceText(const ComPortReport& r) {
    if (r.path.empty())
        return "nothing";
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
