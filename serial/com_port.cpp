#include "serial/com_port.h"

#include <cstdio>
#include <cstring>

#include "common/ini_real.h"
#include "common/text.h"
#include "platform/comm/comm.h"
#include "platform/comm/port_names.h"
#include "platform/fs/settings.h"
#include "platform/text/cp1250.h"
#include "platform/text/system_reason.h"
#include "platform/ui/ui.h"
#include "records/records.h"
#include "records/transfer_vocabulary.h"

namespace nuv {
namespace {

constexpr const char kLineSettingsFormat[] = ":%.0f,n,8,1";
constexpr const char kComKey[] = "COM";
constexpr const char kDtrSpeedKey[] = "DTR2 COM Speed";
constexpr double kDefaultSpeed = 9600.0;
constexpr int kHighestPort = 9;

std::string failureReason;

// The port the settings name, and why it did not open (empty when it did).
int configuredPort = 1;
std::string configuredText;
std::string configuredFailure;
// What the open port stands for, after its settings are applied.
std::string portDescription;
bool portHeld = false;

double speedOf(uint16_t transferType) {
    switch (transferType) {
    case kTypeArdo:
        return 19200.0;
    case kTypeKv146:
        return 4800.0;
    case kTypeDtr: {
        double speed = kDefaultSpeed;
        ReadIniReal(kCommSection, kDtrSpeedKey, kDefaultSpeed, &speed, commLink.iniPath);
        WriteIniReal(kCommSection, kDtrSpeedKey, speed, commLink.iniPath);
        return speed;
    }
    default: // 128 and 143
        return kDefaultSpeed;
    }
}

int16_t attempt(uint16_t portNumber) {
    commLink.portName[3] = static_cast<char>('0' + portNumber);
    commLink.portId = OpenComm(commLink.portName, kInQueueSize, kOutQueueSize);
    commLink.portOpen = commLink.portId >= 0;
    return commLink.portId;
}

void noteFailure(const char* portName) {
    std::string reason = CommLastOpenError(portName);
    // The driver's reasons begin with the port's name, mostly.
    failureReason =
        reason.rfind(portName, 0) == 0
            ? reason
            : std::string(portName) + ": " +
                  (reason.empty() ? InMessageLanguage("cannot be opened", "nie można go otworzyć")
                                  : reason);
}

int openNumber() {
    return commLink.portName[3] - '0';
}

// "; the settings name COM3, which cannot be opened: ..." when the scan took
// another port than the settings name.
std::string fallbackNote() {
    if (configuredPort == openNumber())
        return "";
    // The value as written: a negative one reads as a number past 65000.
    if (configuredPort < 1 || configuredPort > kHighestPort)
        return InMessageLanguage("; the settings' COM=", "; COM=") + configuredText +
               InMessageLanguage(" is out of range (COM1 to COM9)",
                                 " w ustawieniach jest poza zakresem (COM1 do COM9)");
    std::string note = InMessageLanguage("; the settings name COM", "; ustawienia wskazują COM") +
                       std::to_string(configuredPort);
    if (!configuredFailure.empty())
        note += InMessageLanguage(", which cannot be opened: ", ", którego nie można otworzyć: ") +
                configuredFailure;
    return note;
}

// Read once the lines are set: a built-in port tells by its modem lines
// whether anything is attached.
void describeOpenPort() {
    comm::ComPortReport report =
        comm::DescribeOpenComPort(openNumber(), CommModemStatus(commLink.portId));
    portDescription = comm::PortSummary(report) + fallbackNote();
}

// The title, the definition between slashes as the window has always shown it,
// and behind it what COMn stands for on this PC and where that came from, so
// that the window says which adapter it uses.
// Longer than the 98 characters of the system's texts: the window shows what
// fits, and the message boxes take their captions cut to size.
void showDefinitionInTitle() {
    std::string title = std::string(commLink.plainTitle) + "  / " + commLink.deviceDefinition +
                        " /  " + HostNameForText(portDescription);
    SetWindowText(commLink.mainDialog, title.c_str());
}

// A port whose settings were refused is closed at once: left open, the next
// attempt would find it busy.
int16_t refuseSettings(int16_t result) {
    noteFailure(commLink.portName);
    ReleasePort();
    return result;
}

int16_t applyDefinition() {
    GetCommState(commLink.portId, &commLink.dcb);
    JoinTexts(commLink.deviceDefinition, commLink.portName, commLink.lineSettings);
    int16_t built = BuildCommDCB(commLink.deviceDefinition, &commLink.dcb);
    if (built < 0) {
        // No line can be built from it (a speed from the settings out of range):
        // the definition itself says what to mend.
        refuseSettings(built);
        failureReason = std::string(commLink.portName) +
                        InMessageLanguage(": the line settings ", ": ustawienia linii ") +
                        commLink.deviceDefinition +
                        InMessageLanguage(" cannot be used", " nie nadają się do użycia");
        return built;
    }
    return commLink.portId;
}

} // namespace

void PrepareLink(uint16_t transferType, HWND window) {
    commLink.ownerWindow = window;
    // commLink.portName is the one writable "COM1": its digit stays that of the
    // last attempt until the next attempt replaces it.
    commLink.lineSettingsFormat = kLineSettingsFormat;
    commLink.status = kStatusIdle;
    double speed = speedOf(transferType);
    int length = std::snprintf(commLink.lineSettings, sizeof commLink.lineSettings,
                               commLink.lineSettingsFormat, speed);
    // A speed whose text does not fit leaves no settings: the opening then refuses.
    if (length < 0 || length >= static_cast<int>(sizeof commLink.lineSettings))
        commLink.lineSettings[0] = '\0';
}

namespace {

// The held port is taken again as long as its device works.
bool takeHeldPort() {
    if (!portHeld || !commLink.portOpen)
        return false;
    if (CommDeviceError(commLink.portId).empty())
        return true;
    ReleasePort();
    return false;
}

} // namespace

int16_t OpenPort() {
    GetWindowText(commLink.mainDialog, commLink.plainTitle, kTextSize);
    if (takeHeldPort()) {
        failureReason.clear();
        return applyDefinition();
    }
    uint16_t configured = GetPrivateProfileInt(kCommSection, kComKey, 1, commLink.iniPath);
    configuredPort = configured;
    char text[kTextSize];
    GetPrivateProfileString(kCommSection, kComKey, "1", text, kTextSize, commLink.iniPath);
    configuredText = text;
    configuredFailure.clear();
    failureReason.clear();
    if (attempt(configured) < 0) {
        configuredFailure = CommLastOpenError(commLink.portName);
        noteFailure(commLink.portName);
        if (portHeld)
            return commLink.portId; // the station waits for its own device
        std::string configuredReason = failureReason;
        for (uint16_t n = 1; n <= kHighestPort && attempt(n) < 0; ++n) {
        }
        if (commLink.portId < 0) {
            failureReason = configuredReason;
            return commLink.portId;
        }
    }
    return applyDefinition();
}

namespace {

int16_t openWithDtr(bool forReception) {
    if (OpenPort() < 0)
        return -1;
    if (forReception) {
        commLink.dcb.fChEvt = true;
        commLink.dcb.EvtChar = kEventCharacter;
    }
    SetEventMask(0);
    int16_t applied = SetCommState(&commLink.dcb);
    if (applied < 0)
        return refuseSettings(applied);
    EscapeCommFunction(commLink.portId, forReception ? SETDTR : CLRDTR);
    // Only a port that is used shows in the title: a refused one has closed.
    describeOpenPort();
    showDefinitionInTitle();
    return applied;
}

} // namespace

int16_t OpenForReception() {
    return openWithDtr(true);
}

int16_t OpenForDtr() {
    return openWithDtr(false);
}

void ClosePort() {
    if (portHeld && commLink.portOpen && CommDeviceError(commLink.portId).empty())
        return;
    ReleasePort();
}

void HoldPort(bool hold) {
    portHeld = hold;
}

void ReleasePort() {
    if (!commLink.portOpen)
        return;
    CloseComm(commLink.portId);
    commLink.portOpen = false;
    portDescription.clear();
}

void SetEventMask(uint16_t mask) {
    SetCommEventMask(commLink.portId, mask);
}

uint16_t GetEventMask(int16_t clearBits) {
    return GetCommEventMask(commLink.portId, clearBits);
}

uint16_t TakeHeldEvent() {
    return CommTakeHeldEvent(commLink.portId);
}

void EnableNotification(int16_t receiveThreshold, int16_t transmitThreshold) {
    EnableCommNotification(commLink.portId, commLink.notifyWindow, receiveThreshold,
                           transmitThreshold);
}

std::string PortLossReason() {
    return commLink.portOpen ? CommDeviceError(commLink.portId) : std::string();
}

std::string PortInUseText() {
    if (!commLink.portOpen)
        return "";
    return std::string(commLink.portName) + " = " + portDescription;
}

const std::string& PortFailureReason() {
    return failureReason;
}

} // namespace nuv
