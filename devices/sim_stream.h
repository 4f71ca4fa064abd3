// Helpers around the device models for tests and for the nuvsim program.
#pragma once

#include "devices/device_model.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nuv::sim {

// Endless devices (calibration without samples=, dtr2) are cut here by StreamOf.
constexpr size_t kStreamOfLimit = 16 * 1024 * 1024;

// The exact bytes the device that the text names sends when the port is set up the way
// it talks and DTR and RTS are raised: headers, content, trailing bytes, cut by
// stop-after. A dtr2 device gives the block it answers one raised line with; a
// script device gives nothing.
// Throws std::invalid_argument for a text that names no device as it should.
std::vector<uint8_t> StreamOf(std::string_view spec, size_t maxBytes = kStreamOfLimit);

// The speed the device talks at; 0 when it talks at any speed (script).
uint32_t DeviceSpeed(const DeviceModel& model);

} // namespace nuv::sim
