// A simulated device at the far end of a serial line. The same models feed a pty
// or a real port in the nuvsim program and the in-process "sim:" ports of the
// serial driver.
//
// A model is driven by time: the line owner tells it the line settings and the
// modem lines the program applied, and asks it for the bytes it has sent by a
// given moment. A model that is set up wrongly (wrong speed, missing DTR where
// the device needs it) sends nothing and says why in refusal().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nuv::sim {

struct LineSettings {
    uint32_t baud = 0; // 0 = not set up yet
    uint8_t dataBits = 8;
    char parity = 'n';          // n e o m s
    uint8_t stopBitsTimes2 = 2; // 2 = one stop bit, 3 = one and a half, 4 = two
};

struct ModemLines {
    bool dtr = false;
    bool rts = false;
};

class DeviceModel {
  public:
    virtual ~DeviceModel() = default;

    virtual std::string_view name() const = 0;

    // The program applied these settings / modem lines at time nowUs.
    virtual void setLine(const LineSettings& line, uint64_t nowUs) = 0;
    virtual void setModemLines(const ModemLines& lines, uint64_t nowUs) = 0;

    // Appends every byte the device has sent up to nowUs (microseconds on the
    // caller's clock, the same clock for every call).
    virtual void advance(uint64_t nowUs, std::vector<uint8_t>& out) = 0;

    // When advance() will next have a byte; nullopt while nothing is scheduled
    // (finished, refusing, or waiting for a modem line or for input).
    virtual std::optional<uint64_t> nextByteAt() const = 0;

    // True once the device has sent all it ever will.
    virtual bool finished() const = 0;

    // Empty while the device talks; otherwise why it does not.
    virtual std::string refusal() const = 0;

    // Bytes the program wrote to the device.
    virtual void receive(std::span<const uint8_t> bytes, uint64_t nowUs) {
        (void)bytes;
        (void)nowUs;
    }

    // True once the far end has hung up (a closed pty, an unplugged adapter): the
    // port reports a device error after the bytes sent before are read.
    virtual bool hungUp() const { return false; }

    // Every modem line change the device saw, in order (tests read it).
    virtual const std::vector<ModemLines>& modemHistory() const = 0;
};

// The language of the reason a bad device text is refused with: English for
// nuvsim and the command line, Polish (UTF-8) for the window.
enum class SpecLanguage { English, Polish };

// Builds a model from "DEVICE[?key=value&key=value...]" (the part after "sim:").
// For a text that names no device as it should, nullptr and error says why.
std::unique_ptr<DeviceModel> MakeDeviceModel(std::string_view spec, std::string& error,
                                             SpecLanguage language = SpecLanguage::English);

// The text of nuvsim --help about devices and options.
std::string DeviceModelHelp();

// The "script" device sends what a test pushes into it, when the test pushes it.
// MakeDeviceModel("script") makes one; tests reach it through the driver's
// sim port accessor and cast with AsScript().
class ScriptDevice;
ScriptDevice* AsScript(DeviceModel* model);
void PushBytes(ScriptDevice* device, std::span<const uint8_t> bytes);
// Closes the far end: the port reports a device error once the bytes before are read.
void HangUp(ScriptDevice* device);

} // namespace nuv::sim
