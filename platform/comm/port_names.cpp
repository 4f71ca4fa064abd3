// The parts of port naming that are the same on every system: COMn names, what
// one stands for (the user's choice, else the system's port), and how a port's
// report and the advice on naming another device read.
#include "platform/comm/port_names.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/comm/comm.h"
#include "platform/comm/port_facts.h"
#include "platform/fs/settings.h"

namespace nuv::comm {
namespace {

// Turns COMn names into device paths, reports and advice texts. ComNumber parses the name, then
// resolve prefers the user's choice from ChosenPort to the system's port; reports, advice and
// CommDevicePath go through it, so they agree on what a name stands for. The path held here is the
// shared state: CommSetSettingsFile replaces it, and while it is empty no [Ports] section is
// looked at. Resolved ports are not kept, so a lookup after a change of the environment sees the
// new value.
std::string settingsFile;

// What COMn stands for: the user's choice, else the system's port.
ResolvedPort resolve(int n) {
    // An empty NUV_COMn has origin EmptyEnvironment, not None, so it is returned here with an
    // empty path. That stops the fallback: the user can switch a COMn off even when the system has
    // a port for it.
    if (ResolvedPort chosen = ChosenPort(n, settingsFile); chosen.origin != PortOrigin::None)
        return chosen;
    return SystemPortFor(n);
}

// COMn, where it comes from and what it stands for; the rest is the device's.
ComPortReport reportHead(int number) {
    ComPortReport report;
    report.name = "COM" + std::to_string(number);
    ResolvedPort resolved = resolve(number);
    report.path = resolved.path;
    report.source = resolved.source;
    // Setting the kind here also marks the report as finished, because isSystemDevice takes an
    // empty kind to mean that the system must still be asked.
    if (report.path.rfind("sim:", 0) == 0)
        report.kind = InMessageLanguage("simulated device", "urządzenie symulowane");
    return report;
}

// Relies on reportHead having run first: it leaves the path empty for an unresolved name and fills
// in the kind for a sim: one. Neither may reach the system's describe functions.
bool isSystemDevice(const ComPortReport& report) {
    return !report.path.empty() && report.kind.empty();
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// "COM1= in section [Ports] of /home/lab/nuv.ini", in the message's language.
std::string portsKey(const std::string& key, const std::string& settingsFile, Language language) {
    // The parameter hides the file-wide variable of the same name, so the text names the file the
    // caller passed, or a general phrase when that is empty.
    if (language == Language::Polish)
        return key + "= w sekcji [Ports] " +
               (settingsFile.empty() ? std::string("pliku ustawień") : "pliku " + settingsFile);
    return key + "= in section [Ports] of " +
           (settingsFile.empty() ? std::string("the settings file") : settingsFile);
}

} // namespace

// One trailing colon is dropped, then exactly four characters must remain: "com3:" becomes "com3",
// then "COM3", and gives 3. "COM10" is too long and "COM0" fails the digit test, so both give 0.
int ComNumber(const std::string& name) {
    std::string n = name;
    if (!n.empty() && n.back() == ':')
        n.pop_back();
    if (n.size() != 4)
        return 0;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be in a plain char.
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
    if (const char* env = std::getenv(("NUV_" + key).c_str()); env != nullptr) {
        // getenv gives null for an unset variable and "" for one set to nothing; only the unset
        // one lets the settings file have its say.
        if (*env == '\0')
            return {"", "NUV_" + key + InMessageLanguage(" is empty", " jest pusta"),
                    PortOrigin::EmptyEnvironment};
        return {env, std::string(InMessageLanguage("from ", "z ")) + "NUV_" + key,
                PortOrigin::Environment};
    }
    if (!settingsFile.empty()) {
        char value[512];
        // With "" as the default, a missing key and an empty value look the same: both fall
        // through to origin None, unlike an empty environment variable.
        GetPrivateProfileString("Ports", key.c_str(), "", value, sizeof value,
                                settingsFile.c_str());
        if (value[0] != '\0')
            return {value,
                    InMessageLanguage("from [Ports] of ", "z sekcji [Ports] pliku ") + settingsFile,
                    PortOrigin::Settings};
    }
    return {};
}

std::string NamingAdvice(const std::string& name) {
    std::string canonical = CanonicalName(name);
    return "set NUV_" + canonical + "=" + kDeviceExample +
           (settingsFile.empty()
                ? ", or key " + canonical + " in section [Ports] of the settings file"
                : ", or " + canonical + "=... in section [Ports] of " + settingsFile);
}

// Works from its arguments alone, so it can be tried without real ports. For "com1:", origin
// Settings, one port /dev/ttyUSB0 and the file /x.ini, the English text is "this PC has
// /dev/ttyUSB0; set COM1= in section [Ports] of /x.ini to one of them".
std::string MissingDeviceAdvice(const std::string& name, PortOrigin origin,
                                const std::vector<std::string>& present,
                                const std::string& noPortText, const std::string& settingsFile,
                                Language language) {
    const bool polish = language == Language::Polish;
    const std::string key = CanonicalName(name);
    const std::string env = "NUV_" + key;
    const std::string ports = portsKey(key, settingsFile, language);
    std::string list = present.empty()
                           ? noPortText
                           : (polish ? "porty tego komputera: " : "this PC has ") + joined(present);
    if (ComNumber(name) == 0) // a device named directly: no setting to change
        return list;
    if (present.empty()) {
        // The setting made names what is missing: plugging it in is the advice.
        switch (origin) {
        case PortOrigin::Environment:
        case PortOrigin::Settings:
            return list;
        case PortOrigin::EmptyEnvironment:
            return list + (polish ? "; ustaw " + env + " na urządzenie albo ją usuń"
                                  : "; set " + env + " to a device or remove it");
        // Here no setting of the user's named the device, so both places where one can be made are
        // offered.
        default:
            return list + (polish ? "; inne urządzenie można wpisać w " + env + " albo w " + ports
                                  : "; another device can be named in " + env + " or as " + ports);
        }
    }
    // At least one port is present from here on, so "one of them" refers to the list just given.
    switch (origin) {
    case PortOrigin::Environment:
        return list + (polish ? "; ustaw " + env + " na jeden z nich"
                              : "; set " + env + " to one of them");
    case PortOrigin::EmptyEnvironment:
        return list + (polish ? "; ustaw " + env + " na jeden z nich albo ją usuń"
                              : "; set " + env + " to one of them or remove it");
    case PortOrigin::Settings:
        return list +
               (polish ? "; wpisz jeden z nich w " + ports : "; set " + ports + " to one of them");
    default:
        return list + (polish ? "; wpisz jeden z nich w " + env + " albo w " + ports
                              : "; name one of them in " + env + " or as " + ports);
    }
}

std::string MissingDeviceAdvice(const std::string& name) {
    int n = ComNumber(name);
    PortOrigin origin = n > 0 ? resolve(n).origin : PortOrigin::None;
    return MissingDeviceAdvice(name, origin, PresentSerialPorts(), NoPortText(MessageLanguage()),
                               settingsFile);
}

std::string NothingBehindName(const std::string& name) {
    const bool polish = MessageLanguage() == Language::Polish;
    int n = ComNumber(name);
    if (n == 0)
        return "\"" + name + "\"" +
               (polish ? " nie jest nazwą portu: użyj COM1 do COM9"
                       : " is no port name: use COM1 to COM9");
    std::string key = CanonicalName(name);
    std::string text =
        key + (polish ? " nie oznacza żadnego urządzenia: " : " stands for no device: ");
    if (resolve(n).origin == PortOrigin::EmptyEnvironment)
        text += "NUV_" + key + (polish ? " jest pusta; " : " is empty; ");
    return text + MissingDeviceAdvice(name);
}

ComPortReport DescribeComPort(int number, bool listing) {
    ComPortReport report = reportHead(number);
    if (isSystemDevice(report))
        DescribeSystemDevice(report, listing);
    return report;
}

ComPortReport DescribeOpenComPort(int number, int32_t modemStatus) {
    ComPortReport report = reportHead(number);
    if (isSystemDevice(report))
        DescribeOpenSystemDevice(report, modemStatus);
    return report;
}

std::string PortDeviceText(const ComPortReport& r) {
    if (r.path.empty())
        return InMessageLanguage("nothing", "nic");
    // When the path is a link, the device file behind it is shown instead.
    std::string text = r.device.empty() || r.device == r.path ? r.path : r.device;
    return text + " (" + (r.adapter.empty() ? r.kind : r.adapter) + ")";
}

std::string PortSummary(const ComPortReport& r) {
    std::string text = PortDeviceText(r);
    if (r.path.empty())
        return text;
    // PortDeviceText ends in ")" whenever the path is not empty; taking it off lets more go
    // inside: "/dev/ttyUSB0 (X)" becomes "/dev/ttyUSB0 (X, from NUV_COM1)". "nothing" has no
    // parenthesis and would lose a letter, hence the return above.
    text.pop_back(); // the closing parenthesis
    if (!r.byId.empty() && r.byId != r.path)
        text += ", " + r.byId;
    return text + ", " + r.source + ")";
}

} // namespace nuv::comm

namespace nuv {

std::string CommDevicePath(const char* name) {
    if (name == nullptr)
        return "";
    std::string given = name;
    int n = comm::ComNumber(given);
    // Any other name gives an empty path, the same answer as for a COMn that stands for nothing.
    if (n == 0) // a device of the system or a sim: name passes through
        return given.rfind("sim:", 0) == 0 || comm::IsSystemDeviceName(given) ? given : "";
    return comm::resolve(n).path;
}

void CommSetSettingsFile(const std::string& iniPath) {
    comm::settingsFile = iniPath;
}

} // namespace nuv
