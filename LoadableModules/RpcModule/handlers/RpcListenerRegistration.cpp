// The shared registration count of a listening handler, and the data-stream gate.
#include "LoadableModules/RpcModule/handlers/RpcListenerRegistration.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/DataStream/include/DataStreamServiceV1.h"

#include <stdexcept>

namespace RpcModule {

void RpcListenerRegistration::start(const Attach& attach) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_attached = attach();
    m_count = 1;
}

void RpcListenerRegistration::add(const Attach& attach, const char* missingServiceText) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_attached) {
        m_attached = attach();
        if (!m_attached)
            throw std::runtime_error(missingServiceText);
    }
    ++m_count;
}

bool RpcListenerRegistration::remove(const Detach& detach) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_count <= 0)
        return false;
    if (m_count == 1 && m_attached) {
        detach();
        m_attached = false;
    }
    --m_count;
    return true;
}

void RpcListenerRegistration::refresh(const Attach& attach) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_count > 0 && !m_attached)
        m_attached = attach();
}

void RpcListenerRegistration::stop(const Detach& detach) noexcept {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_attached) {
        try {
            detach();
        } catch (...) {
        }
        m_attached = false;
    }
    m_count = 0;
}

bool RpcListenerRegistration::isAttached() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_attached;
}

bool rpcStreamOn(const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
                 const wchar_t* streamName, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    using DidaruzuDovodoro::DataStream::DataStreamServiceV1;
    const auto streams = DidaruzuDovodoro::lookupService<DataStreamServiceV1>(
        directory.lock(), DataStreamServiceV1::REGISTRATION_NAME);
    if (!streams)
        return false;
    if (streams->isStreamOn(streamName))
        return true;
    BRONTHEIM_LOG(logger, debug, std::wstring(streamName) + L" is currently turned-off");
    return false;
}

} // namespace RpcModule
