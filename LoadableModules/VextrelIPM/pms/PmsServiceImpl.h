// The one PMS service of the voice-client module.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "LoadableModules/VextrelIPM/include/PmsServiceV1.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

class PmsServiceImpl : public PmsServiceV1 {
public:
    // The module configuration parameter that allows message interception ("1"); interception
    // stays off without it, whatever a diagnostic tool asks for.
    static constexpr const wchar_t* INTERCEPTION_SETTING = L"PmsInterceptionAllowed";

    explicit PmsServiceImpl(std::shared_ptr<Logger> logger, bool interceptionAllowed = false);
    ~PmsServiceImpl() override;
    PmsServiceImpl(const PmsServiceImpl&) = delete;
    PmsServiceImpl& operator=(const PmsServiceImpl&) = delete;

    PMS_STATUS connect(const wchar_t* name, uint16_t maxMessageLen, uint16_t* id) override;
    PMS_STATUS disconnect(uint16_t id) override;
    PMS_STATUS getIdFromName(const wchar_t* name, uint16_t* id) override;
    PMS_STATUS getNameFromId(uint16_t id, wchar_t* name) override;
    PMS_STATUS getMyId(uint16_t* id) override;
    PMS_STATUS peekMessage(uint16_t id, PMS_MSG_HEADER* header, uint32_t timeoutMs) override;
    PMS_STATUS send(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType, const void* data,
                    uint16_t dataLen, uint16_t priority) override;
    PMS_STATUS sendToName(uint16_t srcPmsId, const wchar_t* destName, uint16_t msgType, const void* data,
                          uint16_t dataLen, uint16_t priority) override;
    PMS_STATUS receive(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs) override;
    PMS_STATUS registerMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId, uint16_t msgType,
                                          const char* pattern, uint16_t patternLen,
                                          bool passThrough) override;
    PMS_STATUS deregisterMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId, uint16_t msgType,
                                            const char* data, uint16_t dataLen) override;
    void setInterceptionEnabled(bool on) override;
    void stopWaiters() override;
    int32_t park(const std::any& value) override;
    std::any unpark(int32_t token, bool keep) override;

    // Receivers waiting in receive or peek at this moment.
    uint32_t numReceiversWaiting();

    // How long stopWaiters waits for the receivers to leave (tests shorten it).
    void setStopWaitersTimeout(uint32_t timeoutMs);

    struct Node;
    struct InterceptRecord;

private:
    PMS_STATUS receiveMessage(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs, bool take);
    PMS_STATUS sendLocked(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType, const void* data,
                          uint16_t dataLen, uint16_t priority, std::unique_lock<std::mutex>& lock);
    bool interceptLocked(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType, const void* data,
                         uint16_t dataLen);
    uint16_t allocateIdLocked();
    const Node* findNodeLocked(uint16_t id) const;
    bool nameOfLocked(uint16_t id, std::wstring& name) const;
    uint16_t ownId() const;
    void setOwnId(uint16_t id);

    std::shared_ptr<Logger> m_logger;
    const bool m_interceptionAllowed;
    const uint64_t m_generation; // tells the thread-local own ids of different services apart

    std::mutex m_mutex;
    bool m_stopping = false;
    uint32_t m_numNodesWaiting = 0;
    std::condition_variable m_noWaiters;
    uint32_t m_stopWaitersTimeoutMs = 15000;

    uint16_t m_nextFreshId = 1;
    uint16_t m_reuseCursor = 1;
    // A receiver holds its node while it waits, so a node removed meanwhile lives until it returns.
    std::map<uint16_t, std::shared_ptr<Node>> m_nodes;
    std::map<std::wstring, uint16_t> m_idsByFoldedName; // names are unique ignoring case

    std::vector<InterceptRecord> m_intercepts;
    bool m_interceptionEnabled = false;

    int32_t m_nextParkToken = PMS_FIRST_PARK_TOKEN;
    std::map<int32_t, std::any> m_parked;
};

} // namespace DidaruzuDovodoro
