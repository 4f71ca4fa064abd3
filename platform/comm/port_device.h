// The device behind one open port, as the driver core sees it: a serial
// device of the system (POSIX: a tty, a USB adapter, a pty; Windows: a COM
// port) or a simulated device model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/comm/comm.h"
#include "platform/events/reactor.h"
#include "platform/text/failure.h"

namespace nuv::sim {
class DeviceModel;
}

namespace nuv::comm {

enum class ModemLine { Dtr, Rts };

class PortDevice {
  public:
    virtual ~PortDevice() = default;

    // Applies the line settings of a DCB the core has validated. 0, or a
    // negative IE_ code with the reason in words a technician can act on.
    virtual int16_t applyLine(const DCB& dcb, std::string& reason) = 0;

    // The modem lines the port starts with, set once right after opening.
    virtual void setInitialLines(bool dtr, bool rts) = 0;
    // 0, or negative when the device failed; a device without modem lines accepts.
    virtual int32_t setModemLine(ModemLine line, bool on) = 0;
    // The lines the device drives (MS_ bits), or -1 when it has none to tell.
    virtual int32_t modemStatus() const { return -1; }
    // SETXOFF / SETXON: stop or restart the output.
    virtual int32_t setOutputFlow(bool on) = 0;

    // Never blocks: bytes read (> 0), 0 when none wait now, -1 when the device
    // is gone for good (reason in goneReason()).
    virtual long read(uint8_t* buffer, size_t size) = 0;
    // Bytes taken (0 when the device cannot take any now), -1 on a device error.
    virtual long write(const uint8_t* buffer, size_t size) = 0;
    virtual std::string goneReason() const = 0;

    // Calls onInput from the reactor whenever input (or a hang-up) may wait,
    // until unwatch(). The callback reads.
    virtual void watch(std::function<void()> onInput) = 0;
    virtual void unwatch() = 0;

    // For waits that do not run the reactor (CommWaitInput): what to wait on for
    // input (kNoWaitable: nothing), and milliseconds until input is due (-1: not
    // known / nothing scheduled, 0: now).
    virtual events::Waitable inputFd() const = 0;
    virtual int64_t msUntilInput() const = 0;

    // Calls onOpen from the reactor when another program opens the device while
    // this port holds it; a device that cannot tell (Windows, simulated) never calls.
    virtual void watchOtherOpeners(std::function<void()> onOpen) { (void)onOpen; }

    // Simulated devices only.
    virtual sim::DeviceModel* simModel() { return nullptr; }
    virtual void modelChanged() {}
};

// Opens a device of the system: a device file (POSIX), a COM port (Windows: "COM7"
// or a device path). On failure returns nullptr and says why in failure.
std::unique_ptr<PortDevice> OpenSystemDevice(const std::string& path, Failure& failure);

// Opens "DEVICE[?options]" (the text after "sim:") as an in-process simulated device.
std::unique_ptr<PortDevice> OpenSimDevice(const std::string& spec, Failure& failure);

} // namespace nuv::comm
