#include "emulator/VirtualMirageDevice.h"

namespace kestrel {

VirtualMirageDevice::VirtualMirageDevice(MirageModel::Clock clock) : m_clock(std::move(clock)) {}

void VirtualMirageDevice::SetSink(Sink sink) {
    m_sink = std::move(sink);
    if (m_pModel)
        m_pModel->SetSink(m_sink);
}

MirageModel& VirtualMirageDevice::Model() {
    if (!m_pModel) {
        m_pModel = std::make_unique<MirageModel>(m_clock);
        m_pModel->SetSink(m_sink);
    }
    return *m_pModel;
}

const MirageModel& VirtualMirageDevice::Model() const {
    return const_cast<VirtualMirageDevice*>(this)->Model();
}

const std::shared_ptr<VirtualMirageDevice>& VirtualMirageDevice::Instance() {
    // Deliberately never destroyed: the device layer's own process-wide
    // state may still hold and close it while statics are torn down.
    static const auto* instance =
        new std::shared_ptr<VirtualMirageDevice>(std::make_shared<VirtualMirageDevice>());
    return *instance;
}

} // namespace kestrel
