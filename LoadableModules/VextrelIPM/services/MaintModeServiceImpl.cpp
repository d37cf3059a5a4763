#include "LoadableModules/VextrelIPM/services/MaintModeServiceImpl.h"

#include <cstdint>
#include <string>
#include <utility>

using DidaruzuDovodoro::MaintModeListener;

namespace VextrelApplication {

namespace {

std::wstring addressText(const void* address) {
    return std::to_wstring(reinterpret_cast<std::uintptr_t>(address));
}

} // namespace

MaintModeServiceImpl::MaintModeServiceImpl(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {}

void MaintModeServiceImpl::enterMaintenanceMode() {
    change(true);
}

void MaintModeServiceImpl::exitMaintenanceMode() {
    change(false);
}

void MaintModeServiceImpl::change(bool active) {
    DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
    const bool logging = DidaruzuDovodoro::isLoggingOn(m_logger);
    if (m_active.load() == active) {
        if (logging)
            m_logger->debug(active ? L"Already in Maintenance Mode - Ignoring enter request"
                                   : L"Maintenance Mode not active - Ignoring exit request");
        return;
    }
    if (logging)
        m_logger->info(active ? L"Received request to enter maintenance mode"
                              : L"Received request to exit maintenance mode");
    m_active = active;
    for (const auto& entry : m_listeners) {
        if (const auto listener = entry.lock()) {
            if (active)
                listener->onMaintenanceModeEntered();
            else
                listener->onMaintenanceModeExited();
        }
    }
}

bool MaintModeServiceImpl::isMaintenanceModeActive() {
    return m_active.load();
}

void MaintModeServiceImpl::registerListener(std::shared_ptr<MaintModeListener> listener) {
    BRONTHEIM_LOG(m_logger, debug, L"Registering Listener " + addressText(listener.get()));
    DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
    m_listeners.push_back(listener);
    if (!listener)
        return;
    const bool logging = DidaruzuDovodoro::isLoggingOn(m_logger);
    if (m_active.load()) {
        if (logging)
            m_logger->debug(L"Setting initial state to maintenance mode");
        listener->onMaintenanceModeEntered();
    } else {
        if (logging)
            m_logger->debug(L"Setting initial state to normal");
        listener->onMaintenanceModeExited();
    }
}

void MaintModeServiceImpl::unregisterListener(std::shared_ptr<MaintModeListener> listener) {
    BRONTHEIM_LOG(m_logger, debug, L"Unregistering Listener " + addressText(listener.get()));
    DidaruzuDovodoro::OSIL::Guard guard(m_mutex);
    // An expired entry resolves to an empty reference, so an empty listener removes those.
    std::erase_if(m_listeners, [&listener](const std::weak_ptr<MaintModeListener>& entry) {
        return entry.lock() == listener;
    });
}

} // namespace VextrelApplication
