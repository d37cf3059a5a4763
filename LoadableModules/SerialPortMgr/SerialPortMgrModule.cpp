// Phases of the serial port manager module.
#include "LoadableModules/SerialPortMgr/SerialPortMgrModule.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"

#include <stdexcept>

namespace SerialPortMgr {

SerialPortMgrModule::~SerialPortMgrModule() {
    if (m_manager)
        m_manager->shutdown();
}

void SerialPortMgrModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    std::wstring rejected;
    if (!m_paths.configure(configItems, rejected))
        BRONTHEIM_LOG(getLogger(), error,
                      L"Ignoring serial device path '" + rejected + L"': not an absolute path");
}

void SerialPortMgrModule::registerServices() {
    const auto& directory = getServiceDirectory();
    if (!directory) {
        BRONTHEIM_LOG(getLogger(), error, L"Cannot register serial port Mgmt service; No Service Dir");
        return;
    }
    m_manager = std::make_shared<SerialPortMgrV1Impl>(getLogger(), m_paths);
    directory->registerService(SerialPortMgmtServiceV1::REGISTRATION_NAME, m_manager);
}

void SerialPortMgrModule::initialize() {
    const auto& directory = getServiceDirectory();
    if (!directory) {
        BRONTHEIM_LOG(getLogger(), error, L"No valid service directory");
        throw std::runtime_error("No valid service directory");
    }
    if (!m_manager)
        return;
    m_manager->setCommChannelMgr(DidaruzuDovodoro::lookupService<CommChannelMgmtServiceV1>(
        directory, CommChannelMgmtServiceV1::REGISTRATION_NAME));
    if (auto power = DidaruzuDovodoro::lookupService<CommPortPowerServiceV1>(
            directory, CommPortPowerServiceV1::REGISTRATION_NAME))
        m_manager->setPowerService(power);
}

void SerialPortMgrModule::shutdown() {
    if (!m_manager)
        return;
    if (const auto& directory = getServiceDirectory())
        directory->deregisterService(m_manager);
    else
        BRONTHEIM_LOG(getLogger(), warn, L"Unable to de-register as No service directory available");
    m_manager->shutdown();
    m_manager.reset();
}

} // namespace SerialPortMgr
