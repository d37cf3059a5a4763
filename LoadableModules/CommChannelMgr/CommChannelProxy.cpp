// Proxy channel: keeps its own configuration and forwards to the mapped physical channel.
#include "LoadableModules/CommChannelMgr/CommChannelProxy.h"

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <stdexcept>

using DidaruzuDovodoro::Logger;
using DidaruzuDovodoro::OSIL::Guard;

namespace CommChannelMgr {

CommChannelProxy::CommChannelProxy(std::shared_ptr<Logger> logger, std::wstring virtualName)
    : m_logger(std::move(logger)), m_virtualName(std::move(virtualName)) {
    if (!m_logger)
        throw std::runtime_error("Invalid logger provided to CommChannelProxy");
}

CommChannelProxy::~CommChannelProxy() = default;

std::shared_ptr<CommChannelV1> CommChannelProxy::attached() {
    Guard guard(m_lock);
    return m_physical.lock();
}

void CommChannelProxy::setConfig(const CommChannelConfig& items) {
    Guard guard(m_lock);
    const bool logging = isLoggingOn(m_logger);
    bool changed = false;
    for (const auto& [key, value] : items) {
        const auto found = m_config.find(key);
        if (found == m_config.end()) {
            bool inserted = false;
            try {
                inserted = m_config.emplace(key, value).second;
            } catch (const std::exception&) {
            }
            if (!inserted) {
                if (logging)
                    m_logger->error(L"Error inserting " + key + L"into configuration map");
                throw std::runtime_error("saving inserting param into configuration");
            }
            if (logging)
                m_logger->debug(L"Found new config item '" + key + L"'");
            changed = true;
        } else if (found->second != value) {
            found->second = value;
            if (logging)
                m_logger->debug(L"Found changed config item '" + key + L"'");
            changed = true;
        }
    }
    if (changed) {
        if (const auto physical = m_physical.lock())
            physical->setConfig(m_config);
    }
}

void CommChannelProxy::getConfig(CommChannelConfig& out) {
    Guard guard(m_lock);
    if (const auto physical = m_physical.lock())
        physical->getConfig(out);
    else
        out = m_config;
}

void CommChannelProxy::resetConfig() {
    std::shared_ptr<CommChannelV1> physical;
    {
        Guard guard(m_lock);
        m_config.clear();
        physical = m_physical.lock();
    }
    if (physical)
        physical->resetConfig();
}

int CommChannelProxy::send(const unsigned char* data, int length) {
    const auto physical = attached();
    return physical ? physical->send(data, length) : 0;
}

int CommChannelProxy::receive(unsigned char* buffer, int length) {
    const auto physical = attached();
    return physical ? physical->receive(buffer, length) : 0;
}

bool CommChannelProxy::purge() {
    const auto physical = attached();
    return physical ? physical->purge() : false;
}

void CommChannelProxy::logTimeouts() {
    if (const auto physical = attached())
        physical->logTimeouts();
}

std::wstring CommChannelProxy::physicalName() {
    const auto physical = attached();
    return physical ? physical->getName() : std::wstring();
}

void CommChannelProxy::attach(std::weak_ptr<CommChannelV1> channel) {
    Guard guard(m_lock);
    const auto next = channel.lock();
    const auto current = m_physical.lock();
    if (next == current)
        return;
    m_physical = std::move(channel);
    if (next) {
        next->resetConfig();
        next->setConfig(m_config);
    }
}

} // namespace CommChannelMgr
