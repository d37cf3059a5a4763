// Module phases of the channel registry.
#include "LoadableModules/CommChannelMgr/CommChannelMgrModule.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"

#include <new>
#include <stdexcept>

using namespace DidaruzuDovodoro;

namespace CommChannelMgr {

CommChannelMgrModule::CommChannelMgrModule() : m_tcpTimeouts{} {}

CommChannelMgrModule::CommChannelMgrModule(TcpChannelTimeouts tcpTimeouts) : m_tcpTimeouts(tcpTimeouts) {}

CommChannelMgrModule::~CommChannelMgrModule() = default;

void CommChannelMgrModule::configure(const std::map<std::wstring, std::wstring>& configItems) {
    try {
        m_registry =
            std::make_shared<CommChannelMgr>(getLogger(), getServiceDirectory(), configItems, m_tcpTimeouts);
    } catch (const std::bad_alloc&) {
        if (getLogger())
            getLogger()->fatal(L"Failed to allocate memory for the comm channel creation service");
        throw std::runtime_error("Failed to allocate memory for the comm channel creation service");
    }
}

void CommChannelMgrModule::registerServices() {
    const auto& directory = getServiceDirectory();
    if (!m_registry || !directory) {
        if (getLogger())
            getLogger()->error(
                L"CommChannelMgr services not registered: module not configured or no service directory");
        return;
    }
    directory->registerService(CommChannelMgmtServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<CommChannelMgmtServiceV1>(m_registry));
    directory->registerService(CommChannelMgmtCfgServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<CommChannelMgmtCfgServiceV1>(m_registry));
    m_registry->registerPrinterStatusService();
}

void CommChannelMgrModule::shutdown() {
    if (!m_registry)
        return;
    if (const auto& directory = getServiceDirectory()) {
        directory->deregisterService(std::static_pointer_cast<CommChannelMgmtServiceV1>(m_registry));
        directory->deregisterService(std::static_pointer_cast<CommChannelMgmtCfgServiceV1>(m_registry));
    }
    m_registry->shutdown();
    m_registry.reset();
}

} // namespace CommChannelMgr
