#include "emulator/VirtualMirageDevice.h"

namespace kestrel {

VirtualMirageDevice::VirtualMirageDevice(MirageModel::Clock clock) : m_model(std::move(clock)) {}

const std::shared_ptr<VirtualMirageDevice>& VirtualMirageDevice::Instance() {
    // Deliberately never destroyed: the device layer's own process-wide
    // state may still hold and close it while statics are torn down.
    static const auto* instance =
        new std::shared_ptr<VirtualMirageDevice>(std::make_shared<VirtualMirageDevice>());
    return *instance;
}

} // namespace kestrel
