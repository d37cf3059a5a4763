// Channel registry: proxy and physical tables, mapping, network channel registration.
#include "LoadableModules/CommChannelMgr/CommChannelMgr.h"

#include "LoadableModules/CommChannelMgr/CommChannelProxy.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>

#include <stdexcept>

using namespace DidaruzuDovodoro;

namespace CommChannelMgr {

namespace {

const wchar_t NETWORK_PORT_VALUE[] = L"NetworkPort";

// A child logger, or the parent itself when it hands out none.
std::shared_ptr<Logger> childLogger(const std::shared_ptr<Logger>& parent, const std::wstring& suffix) {
    auto child = parent->getSubLogger(suffix);
    return child ? child : parent;
}

bool meansNoChannel(const std::wstring& physicalName) {
    return physicalName.empty() || OSIL::equalsNoCase(physicalName, L"none");
}

} // namespace

CommChannelMgr::CommChannelMgr(std::shared_ptr<Logger> logger,
                               std::shared_ptr<ServiceDirectoryV1> serviceDirectory,
                               std::map<std::wstring, std::wstring> moduleConfig,
                               TcpChannelTimeouts tcpTimeouts)
    : m_logger(std::move(logger)), m_moduleConfig(std::move(moduleConfig)),
      m_serviceDirectory(std::move(serviceDirectory)) {
    if (!m_logger)
        throw std::runtime_error("Invalid logger provided to CommChannelMgr");
    m_tcp = std::make_shared<CommChannelTcp>(childLogger(m_logger, L"TcpIpCommChannel"), m_serviceDirectory,
                                             std::wstring(), tcpTimeouts);
}

CommChannelMgr::~CommChannelMgr() = default;

std::weak_ptr<CommChannelV1> CommChannelMgr::getCommChannel(const std::wstring& virtualName) {
    OSIL::Guard guard(m_lock);
    const auto found = m_proxies.find(virtualName);
    if (found == m_proxies.end() || !found->second) {
        BRONTHEIM_LOG(m_logger, warn, L"Non-existant virtual channel requested: '" + virtualName + L"'");
        return {};
    }
    return std::static_pointer_cast<CommChannelV1>(found->second);
}

void CommChannelMgr::addCommChannel(const std::wstring& name, std::weak_ptr<CommChannelV1> channel) {
    OSIL::Guard guard(m_lock);
    const bool logging = isLoggingOn(m_logger);
    if (!channel.lock()) {
        if (logging)
            m_logger->error(L"addCommChannel got NULL port for channel: '" + name + L"'");
        throw std::runtime_error("addCommChannel got NULL port");
    }
    if (m_physical.count(name) != 0) {
        if (logging)
            m_logger->error(L"Error Adding physical channel '" + name + L"'");
        throw PortAlreadyAdded(OSIL::narrow(name));
    }
    m_physical.emplace(name, std::move(channel));
    if (logging)
        m_logger->info(L"Added physical channel '" + name + L"' to list of managed channels");
}

bool CommChannelMgr::removeCommChannel(const std::wstring& name) {
    OSIL::Guard guard(m_lock);
    const bool removed = m_physical.erase(name) != 0;
    if (removed)
        BRONTHEIM_LOG(m_logger, info, L"Removed phys comm channel '" + name + L"' from managed list.");
    else
        BRONTHEIM_LOG(m_logger, warn, L"Could not find phys comm channel '" + name + L"' for removal.");
    return removed;
}

void CommChannelMgr::listPhysicalChannels(std::vector<std::wstring>& out) {
    OSIL::Guard guard(m_lock);
    out.clear();
    for (const auto& entry : m_physical)
        out.push_back(entry.first);
}

void CommChannelMgr::addProxyPorts(const std::vector<std::wstring>& virtualNames) {
    OSIL::Guard guard(m_lock);
    for (const std::wstring& name : virtualNames) {
        if (m_proxies.count(name) != 0)
            continue;
        const bool isRfid = name == L"Rfid";
        bool inserted = false;
        try {
            auto proxy =
                std::make_shared<CommChannelProxy>(childLogger(m_logger, isRfid ? L"Other" : name), name);
            inserted = m_proxies.emplace(name, std::move(proxy)).second;
        } catch (const std::bad_alloc&) {
        }
        if (!inserted) {
            BRONTHEIM_LOG(m_logger, error, L"Error Adding proxy port '" + name + L"'");
            throw std::runtime_error("Error adding proxy port");
        }
        if (!isRfid)
            BRONTHEIM_LOG(m_logger, debug, L"Added proxy port: '" + name + L"'");
    }
}

void CommChannelMgr::registerNetworkChannels() {
    // All names are checked before any is entered, so a failed pass leaves nothing behind and the
    // next mapping can try again.
    std::vector<std::wstring> names;
    for (const auto& [key, value] : m_moduleConfig) {
        if (value != NETWORK_PORT_VALUE)
            continue;
        BRONTHEIM_LOG(m_logger, debug,
                      L"Registering network comm channel: " + value + L" Port name = " + key);
        if (m_physical.count(key) != 0) {
            BRONTHEIM_LOG(m_logger, error, L"Error Adding physical port '" + key + L"'");
            throw std::runtime_error("Error creating physical port");
        }
        names.push_back(key);
    }
    for (const std::wstring& name : names)
        m_physical.emplace(name, std::static_pointer_cast<CommChannelV1>(m_tcp));
}

void CommChannelMgr::mapVirtualToPhysical(std::map<std::wstring, std::wstring> virtualToPhysical) {
    OSIL::Guard guard(m_lock);
    const bool logging = isLoggingOn(m_logger);

    if (m_firstMapping) {
        if (logging)
            m_logger->debug(L"Importing COMM port channel configuration'");
        registerNetworkChannels();
        m_firstMapping = false;
    }

    for (const auto& [virtualName, physicalName] : virtualToPhysical) {
        std::string text;
        if (m_proxies.count(virtualName) == 0) {
            text = fmt::format("Attempt to map non-existent virtual port '{}' to physical port '{}'",
                               OSIL::narrow(virtualName), OSIL::narrow(physicalName));
        } else if (!meansNoChannel(physicalName) && m_physical.count(physicalName) == 0) {
            text = fmt::format("Attempt to map virtual port '{}' to non-existent physical port '{}'",
                               OSIL::narrow(virtualName), OSIL::narrow(physicalName));
        }
        if (!text.empty()) {
            if (logging)
                m_logger->error(OSIL::widen(text));
            throw std::runtime_error(text);
        }
    }

    for (const auto& [virtualName, physicalName] : virtualToPhysical) {
        const auto& proxy = m_proxies[virtualName];
        if (!proxy) {
            if (logging)
                m_logger->error(L"! proxy '" + virtualName + L"' doesn't exist");
            throw std::runtime_error("proxy '" + OSIL::narrow(virtualName) + "' doesn't exist");
        }
        const std::wstring current = proxy->physicalName();
        if (meansNoChannel(current) || current == physicalName)
            continue;
        const auto found = m_physical.find(current);
        if (found == m_physical.end()) {
            if (logging)
                m_logger->warn(L"Warning! physical port '" + current + L"' doesn't exist");
        } else if (const auto channel = found->second.lock()) {
            channel->resetConfig();
        } else if (logging) {
            m_logger->info(L"Warning, no actual port for " + current);
        }
    }

    for (const auto& [virtualName, physicalName] : virtualToPhysical) {
        std::weak_ptr<CommChannelV1> next;
        if (!meansNoChannel(physicalName))
            next = m_physical[physicalName];
        if (virtualName != L"Rfid" && logging)
            m_logger->info(L"CCMap virt: " + virtualName + L" -> Phys: " + physicalName);
        m_proxies[virtualName]->attach(std::move(next));
    }
}

void CommChannelMgr::registerPrinterStatusService() {
    OSIL::Guard guard(m_lock);
    if (m_serviceDirectory && m_tcp) {
        m_serviceDirectory->registerService(NetworkPrinterStatusServiceV1::REGISTRATION_NAME,
                                            std::static_pointer_cast<NetworkPrinterStatusServiceV1>(m_tcp));
    }
}

void CommChannelMgr::shutdown() {
    std::shared_ptr<CommChannelTcp> tcp;
    std::map<std::wstring, std::shared_ptr<CommChannelProxy>> proxies;
    {
        OSIL::Guard guard(m_lock);
        if (m_serviceDirectory && m_tcp)
            m_serviceDirectory->deregisterService(
                std::static_pointer_cast<NetworkPrinterStatusServiceV1>(m_tcp));
        tcp = std::move(m_tcp);
        m_physical.clear();
        proxies.swap(m_proxies);
    }
    // Released outside the lock: a channel's destructor may call back into the registry.
}

std::shared_ptr<CommChannelTcp> CommChannelMgr::tcpChannel() {
    OSIL::Guard guard(m_lock);
    return m_tcp;
}

} // namespace CommChannelMgr
