#include "LoadableModules/VextrelIPM/adapters/KeypadHandlerQXLD.h"

namespace VextrelApplication {

void KeypadHandlerQXLD::setCallback(QXLD_ButtonCallback callback) {
    m_callback.set(callback);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_installed = callback != nullptr;
    if (!m_installed || m_replaying)
        return;
    m_replaying = true;
    // Events that arrive during the replay are queued behind it, so the order holds.
    while (!m_pendingShutdown.empty()) {
        std::vector<uint32_t> replay;
        replay.swap(m_pendingShutdown);
        lock.unlock();
        for (const uint32_t pressed : replay)
            m_callback.call(uint32_t{QXLD_BUTTON_SHUTDOWN}, pressed);
        lock.lock();
    }
    m_replaying = false;
}

void KeypadHandlerQXLD::deliverShutdown(uint32_t pressed) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_installed || m_replaying) {
            m_pendingShutdown.push_back(pressed);
            return;
        }
    }
    if (!m_callback.call(uint32_t{QXLD_BUTTON_SHUTDOWN}, pressed)) {
        // Removed meanwhile: keep the event for the next callback.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pendingShutdown.push_back(pressed);
    }
}

} // namespace VextrelApplication
