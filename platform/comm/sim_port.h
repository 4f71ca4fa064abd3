// The in-process simulated ports ("sim:DEVICE[?options]"), as tests see them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/device_model.h"

namespace nuv {

// The device model behind an open sim: port; nullptr for any other identifier.
sim::DeviceModel* CommSimDevice(int16_t id);

// Tells the port that its model has new bytes scheduled from outside the
// driver (a test pushed bytes into a script device or hung it up), so that the
// port looks at the model's pacing again. The driver never polls a model.
void CommSimDeviceChanged(int16_t id);

// Builds the models of sim: ports. nullptr restores nuv::sim::MakeDeviceModel.
using SimModelFactory = std::unique_ptr<sim::DeviceModel> (*)(std::string_view spec,
                                                              std::string& error);
void CommSetSimModelFactory(SimModelFactory factory);

} // namespace nuv
