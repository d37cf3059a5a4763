// The serial port manager's port table, registry registration and shutdown.
#include "LoadableModules/SerialPortMgr/SerialPortMgrV1Impl.h"

#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"

#include <stdexcept>

namespace SerialPortMgr {

using DidaruzuDovodoro::OSIL::Guard;

SerialPortMgrV1Impl::SerialPortMgrV1Impl(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                         SerialPortPaths paths, SerialChannelOptions options)
    : m_logger(std::move(logger)), m_paths(std::move(paths)), m_options(std::move(options)) {}

SerialPortMgrV1Impl::~SerialPortMgrV1Impl() {
    shutdown();
}

std::weak_ptr<CommChannelV2> SerialPortMgrV1Impl::getOrCreatePort(const std::wstring& portName) {
    Guard guard(m_lock);
    if (m_shutDown)
        return {};
    if (auto it = m_ports.find(portName); it != m_ports.end())
        return it->second;

    std::shared_ptr<DidaruzuDovodoro::Logger> logger = m_logger ? m_logger->getSubLogger(portName) : nullptr;
    if (!logger)
        logger = m_logger;
    SerialChannelOptions options = m_options;
    if (options.devicePath.empty())
        options.devicePath = m_paths.resolve(portName);
    auto channel = std::make_shared<CommChannelSerial>(logger, portName, options);
    BRONTHEIM_LOG(m_logger, debug, L"Created serial port: <" + portName + L">");
    if (!m_ports.emplace(portName, channel).second) {
        BRONTHEIM_LOG(m_logger, error, L"Error inserting serial comm channel '" + portName + L"'");
        throw std::runtime_error("Error inserting serial comm channel");
    }

    if (auto registry = m_registry.lock())
        registerPort(*registry, portName, channel);
    else
        BRONTHEIM_LOG(m_logger, warn,
                      L"Cannot register comm channel: '" + portName + L"' no Comm Channel Mgr");

    if (!m_powerService.expired())
        channel->setPowerService(m_powerService);
    return channel;
}

bool SerialPortMgrV1Impl::findPort(const std::wstring& portName, std::weak_ptr<CommChannelV2>& out) {
    Guard guard(m_lock);
    auto it = m_ports.find(portName);
    if (it == m_ports.end())
        return false;
    out = it->second;
    return true;
}

void SerialPortMgrV1Impl::registerPort(CommChannelMgmtServiceV1& registry, const std::wstring& name,
                                       const std::shared_ptr<CommChannelSerial>& channel) {
    try {
        registry.addCommChannel(name, std::weak_ptr<CommChannelV1>(channel));
    } catch (const PortAlreadyAdded&) {
        // The name is taken; the existing registration stays.
    }
}

void SerialPortMgrV1Impl::setCommChannelMgr(std::weak_ptr<CommChannelMgmtServiceV1> registry) {
    Guard guard(m_lock);
    auto locked = registry.lock();
    if (!locked)
        throw std::runtime_error("Provided Comm Channel mgr is invalid");
    m_registry = registry;
    for (const auto& [name, channel] : m_ports)
        registerPort(*locked, name, channel);
}

void SerialPortMgrV1Impl::setPowerService(std::weak_ptr<CommPortPowerServiceV1> service) {
    Guard guard(m_lock);
    BRONTHEIM_LOG(m_logger, debug, L"Got a CommChannelPower Management service.");
    m_powerService = service;
    for (const auto& [name, channel] : m_ports)
        channel->setPowerService(service);
}

void SerialPortMgrV1Impl::shutdown() {
    Guard guard(m_lock);
    if (m_shutDown)
        return;
    m_shutDown = true;
    BRONTHEIM_LOG(m_logger, debug, L"Shutting down.");
    for (const auto& [name, channel] : m_ports)
        channel->close();
    m_ports.clear();
}

} // namespace SerialPortMgr
