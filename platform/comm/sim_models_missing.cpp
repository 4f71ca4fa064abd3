// Stands in for the device models while tools/nuvsim provides none, so that the
// driver links; a sim: port then fails to open and says why.
#include "tools/nuvsim/device_model.h"

namespace nuv::sim {

std::unique_ptr<DeviceModel> makeDeviceModel(std::string_view, std::string& error) {
    error = "this build has no simulated devices";
    return nullptr;
}

} // namespace nuv::sim
