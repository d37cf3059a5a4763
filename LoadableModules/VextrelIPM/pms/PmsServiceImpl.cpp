// The PMS service: node table, per-node priority queues, waiting receivers and parked values.
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

constexpr uint16_t HIGHEST_ID = 0xFFFC;
constexpr uint16_t PRIORITY_COUNT = 3;

std::atomic<uint64_t> g_nextGeneration{1};

// Each thread's own node id per service; services are told apart by their generation.
struct OwnId {
    uint64_t generation;
    uint16_t id;
};
thread_local std::vector<OwnId> t_ownIds;

// Length in UTF-16 units, which the name limit counts.
size_t utf16Length(const wchar_t* text) {
    size_t n = 0;
    for (; *text; ++text)
        n += static_cast<uint32_t>(*text) > 0xFFFF ? 2 : 1;
    return n;
}

} // namespace

// One message: the 10-byte header followed by its data, in one block.
using MessageBlock = std::unique_ptr<unsigned char[]>;

struct PmsServiceImpl::Node {
    uint16_t id = 0;
    std::wstring name;
    std::wstring foldedName;
    uint16_t maxMessageLen = 0;
    uint32_t waiting = 0;
    bool removed = false;
    size_t queued = 0;
    std::array<std::deque<MessageBlock>, PRIORITY_COUNT> queues; // index = priority
    std::condition_variable messageQueued;
};

struct PmsServiceImpl::InterceptRecord {
    uint16_t srcPmsId = PMS_INVALID_ID_NUM;
    uint16_t destPmsId = 0;
    uint16_t msgType = 0;
    std::array<char, 64> pattern{};
    uint16_t patternLen = 0;
    bool passThrough = false;

    // The pattern is compared with the data as C strings over at most its length; bytes past
    // the message's data count as zero, so short data are never read beyond their end.
    bool matches(uint16_t src, uint16_t dest, uint16_t type, const void* data, uint16_t dataLen) const {
        if (destPmsId != dest || (srcPmsId != PMS_INVALID_ID_NUM && srcPmsId != src) || msgType != type)
            return false;
        if (patternLen == 0)
            return true;
        if (!data)
            return false;
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (uint16_t i = 0; i < patternLen; ++i) {
            const unsigned char d = i < dataLen ? bytes[i] : 0;
            const auto p = static_cast<unsigned char>(pattern[i]);
            if (d != p)
                return false;
            if (d == 0)
                return true;
        }
        return true;
    }

    std::wstring patternText() const {
        return OSIL::widen(std::string(pattern.data(), strnlen(pattern.data(), patternLen)));
    }
};

#define PMS_LOG(level, text)                                                                                 \
    do {                                                                                                     \
        if (isLoggingOn(m_logger))                                                                           \
            m_logger->level(text);                                                                           \
    } while (0)

PmsServiceImpl::PmsServiceImpl(std::shared_ptr<Logger> logger, bool interceptionAllowed)
    : m_logger(std::move(logger)), m_interceptionAllowed(interceptionAllowed),
      m_generation(g_nextGeneration.fetch_add(1)) {}

PmsServiceImpl::~PmsServiceImpl() {
    stopWaiters();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_intercepts.clear();
    m_idsByFoldedName.clear();
    m_nodes.clear();
}

void PmsServiceImpl::setStopWaitersTimeout(uint32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopWaitersTimeoutMs = timeoutMs;
}

uint32_t PmsServiceImpl::numReceiversWaiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_numNodesWaiting;
}

uint16_t PmsServiceImpl::ownId() const {
    for (const OwnId& entry : t_ownIds)
        if (entry.generation == m_generation)
            return entry.id;
    return PMS_INVALID_ID_NUM;
}

void PmsServiceImpl::setOwnId(uint16_t id) {
    auto it = std::find_if(t_ownIds.begin(), t_ownIds.end(),
                           [this](const OwnId& entry) { return entry.generation == m_generation; });
    if (id == PMS_INVALID_ID_NUM) {
        if (it != t_ownIds.end())
            t_ownIds.erase(it);
    } else if (it != t_ownIds.end()) {
        it->id = id;
    } else {
        t_ownIds.push_back({m_generation, id});
    }
}

const PmsServiceImpl::Node* PmsServiceImpl::findNodeLocked(uint16_t id) const {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : it->second.get();
}

bool PmsServiceImpl::nameOfLocked(uint16_t id, std::wstring& name) const {
    const Node* node = findNodeLocked(id);
    if (!node)
        return false;
    name = node->name;
    return true;
}

uint16_t PmsServiceImpl::allocateIdLocked() {
    if (m_nextFreshId <= HIGHEST_ID)
        return m_nextFreshId++;
    const uint16_t start = m_reuseCursor;
    do {
        const uint16_t candidate = m_reuseCursor;
        m_reuseCursor = candidate >= HIGHEST_ID ? 1 : static_cast<uint16_t>(candidate + 1);
        if (!m_nodes.count(candidate))
            return candidate;
    } while (m_reuseCursor != start);
    return PMS_INVALID_ID_NUM;
}

PMS_STATUS PmsServiceImpl::connect(const wchar_t* name, uint16_t maxMessageLen, uint16_t* id) {
    PMS_LOG(info, L"Connect: name = " + std::wstring(name ? name : L"") + L" maxMessageLen = " +
                      std::to_wstring(maxMessageLen));
    if (!name || utf16Length(name) > PMS_MAX_NAME_LEN || !id) {
        PMS_LOG(error, L"Connect failure. Invalid parameter specified");
        return PMS_PARAMETER_ERR;
    }
    *id = 0;
    std::wstring folded = OSIL::foldCase(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_idsByFoldedName.count(folded)) {
        PMS_LOG(error, L"PMS_Connect failure. Name already in use");
        return PMS_NAME_ERR;
    }
    const uint16_t newId = allocateIdLocked();
    if (newId == PMS_INVALID_ID_NUM) {
        PMS_LOG(error, L"PMS_Connect failure. No empty slots");
        return PMS_NO_EMPTY_SLOTS_ERR;
    }
    try {
        auto node = std::make_shared<Node>();
        node->id = newId;
        node->name = name;
        node->foldedName = folded;
        node->maxMessageLen = maxMessageLen;
        m_nodes.emplace(newId, std::move(node));
        m_idsByFoldedName.emplace(folded, newId);
        if (ownId() == PMS_INVALID_ID_NUM)
            setOwnId(newId);
    } catch (const std::bad_alloc&) {
        m_nodes.erase(newId);
        m_idsByFoldedName.erase(folded);
        PMS_LOG(error, L"PMS_Connect failure. No empty slots");
        return PMS_NO_EMPTY_SLOTS_ERR;
    }
    *id = newId;
    return PMS_SUCCESS;
}

PMS_STATUS PmsServiceImpl::disconnect(uint16_t id) {
    std::shared_ptr<Node> removed;
    PMS_STATUS result = PMS_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id == PMS_MY_ID_NUM)
            id = ownId();
        if (id == PMS_INVALID_ID_NUM)
            return PMS_PARAMETER_ERR;
        auto it = m_nodes.find(id);
        if (it == m_nodes.end()) {
            PMS_LOG(error, L"Bad ID Error in PMS_disconnect()");
            result = PMS_BAD_ID_ERR;
        } else {
            removed = std::move(it->second);
            m_nodes.erase(it);
            m_idsByFoldedName.erase(removed->foldedName);
            m_reuseCursor = id;
            removed->removed = true;
            removed->messageQueued.notify_all();
        }
        setOwnId(PMS_INVALID_ID_NUM);
    }
    // The queued messages go with the node once its last receiver has left.
    return result;
}

PMS_STATUS PmsServiceImpl::getIdFromName(const wchar_t* name, uint16_t* id) {
    if (!name || !id)
        return PMS_PARAMETER_ERR;
    const std::wstring folded = OSIL::foldCase(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    *id = PMS_INVALID_ID_NUM;
    auto it = m_idsByFoldedName.find(folded);
    if (it == m_idsByFoldedName.end())
        return PMS_NAME_ERR;
    *id = it->second;
    return PMS_SUCCESS;
}

PMS_STATUS PmsServiceImpl::getNameFromId(uint16_t id, wchar_t* name) {
    if (!name)
        return PMS_PARAMETER_ERR;
    std::lock_guard<std::mutex> lock(m_mutex);
    name[0] = L'\0';
    const Node* node = findNodeLocked(id);
    if (!node)
        return PMS_BAD_ID_ERR;
    const size_t n = std::min<size_t>(node->name.size(), PMS_MAX_NAME_LEN);
    std::copy_n(node->name.data(), n, name);
    name[n] = L'\0';
    return PMS_SUCCESS;
}

PMS_STATUS PmsServiceImpl::getMyId(uint16_t* id) {
    if (!id)
        return PMS_PARAMETER_ERR;
    *id = ownId();
    return *id == PMS_INVALID_ID_NUM ? PMS_BAD_ID_ERR : PMS_SUCCESS;
}

PMS_STATUS PmsServiceImpl::send(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType, const void* data,
                                uint16_t dataLen, uint16_t priority) {
    if (destPmsId == PMS_INVALID_ID_NUM || priority >= PRIORITY_COUNT || (data && dataLen == 0) ||
        (!data && dataLen > 0)) {
        PMS_LOG(error, L"PmsServiceImpl::send returning PMS_PARAMETER_ERR");
        return PMS_PARAMETER_ERR;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    return sendLocked(srcPmsId, destPmsId, msgType, data, dataLen, priority, lock);
}

PMS_STATUS PmsServiceImpl::sendLocked(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType,
                                      const void* data, uint16_t dataLen, uint16_t priority,
                                      std::unique_lock<std::mutex>& lock) {
    if (srcPmsId == PMS_MY_ID_NUM)
        srcPmsId = ownId();
    if (destPmsId == PMS_MY_ID_NUM) {
        destPmsId = ownId();
        if (srcPmsId == PMS_INVALID_ID_NUM) {
            PMS_LOG(error, L"PmsServiceImpl::send returning PMS_PARAMETER_ERR");
            OSIL::OSIL_Assert("PMS_INVALID_ID_NUM != srcPmsId", __FILE__, __LINE__);
            return PMS_PARAMETER_ERR;
        }
    }
    if (m_interceptionEnabled && !m_intercepts.empty() &&
        interceptLocked(srcPmsId, destPmsId, msgType, data, dataLen))
        return PMS_SUCCESS;

    auto it = m_nodes.find(destPmsId);
    if (it == m_nodes.end())
        return PMS_BAD_ID_ERR;
    Node& node = *it->second;
    if (dataLen > node.maxMessageLen)
        return PMS_MSG_TOO_LONG_ERR;
    try {
        MessageBlock block(new unsigned char[sizeof(PMS_MSG_HEADER) + dataLen]);
        const PMS_MSG_HEADER header{srcPmsId, destPmsId, msgType, priority, dataLen};
        std::memcpy(block.get(), &header, sizeof header);
        if (dataLen)
            std::memcpy(block.get() + sizeof header, data, dataLen);
        node.queues[priority].push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        PMS_LOG(error, L"PmsServiceImpl::send could not allocate the message");
        return PMS_SOFTWARE_ERROR;
    }
    ++node.queued;
    if (node.waiting) {
        // The node stays alive through this reference while the waiter is woken outside the lock.
        std::shared_ptr<Node> woken = it->second;
        lock.unlock();
        woken->messageQueued.notify_all();
    }
    return PMS_SUCCESS;
}

PMS_STATUS PmsServiceImpl::sendToName(uint16_t srcPmsId, const wchar_t* destName, uint16_t msgType,
                                      const void* data, uint16_t dataLen, uint16_t priority) {
    uint16_t destPmsId = PMS_INVALID_ID_NUM;
    const PMS_STATUS found = getIdFromName(destName, &destPmsId);
    if (found != PMS_SUCCESS)
        return found;
    return send(srcPmsId, destPmsId, msgType, data, dataLen, priority);
}

PMS_STATUS PmsServiceImpl::peekMessage(uint16_t id, PMS_MSG_HEADER* header, uint32_t timeoutMs) {
    return receiveMessage(id, header, nullptr, timeoutMs, false);
}

PMS_STATUS PmsServiceImpl::receive(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs) {
    return receiveMessage(id, header, data, timeoutMs, true);
}

PMS_STATUS PmsServiceImpl::receiveMessage(uint16_t id, PMS_MSG_HEADER* header, void* data, uint32_t timeoutMs,
                                          bool take) {
    if (!header) {
        PMS_LOG(error, L"NULL pointer passed for PMS header");
        return PMS_PARAMETER_ERR;
    }
    if (id == PMS_MY_ID_NUM)
        id = ownId();
    if (id == PMS_INVALID_ID_NUM) {
        PMS_LOG(error, L"Invalid PMS Id specified 65535");
        return PMS_PARAMETER_ERR;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_nodes.find(id);
    if (it == m_nodes.end())
        return PMS_BAD_ID_ERR;
    std::shared_ptr<Node> node = it->second;

    if (timeoutMs != 0) {
        if (m_stopping) {
            // A thread still waiting for messages while the host stops: refused, as the stop
            // goes on; a warning, since every stop can meet it.
            PMS_LOG(warn, L"Error incrementing m_numNodesWaiting.");
            OSIL::OSIL_Assert("!m_stopping", __FILE__, __LINE__);
            return PMS_SOFTWARE_ERROR;
        }
        ++m_numNodesWaiting;
        ++node->waiting;
        auto ready = [&] { return node->queued > 0 || m_stopping || node->removed; };
        bool woken = true;
        if (timeoutMs == PMS_WAIT_FOREVER)
            node->messageQueued.wait(lock, ready);
        else
            woken = node->messageQueued.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        --node->waiting;
        PMS_STATUS early = PMS_SUCCESS;
        if (m_stopping)
            early = PMS_SOFTWARE_ERROR;
        else if (node->removed)
            early = PMS_BAD_ID_ERR;
        else if (!woken)
            early = PMS_NO_MESSAGE;
        if (m_numNodesWaiting == 0) {
            PMS_LOG(error, L"Error decrementing m_numNodesWaiting.");
            OSIL::OSIL_Assert("m_numNodesWaiting > 0", __FILE__, __LINE__);
        } else if (--m_numNodesWaiting == 0) {
            m_noWaiters.notify_all();
        }
        if (early != PMS_SUCCESS)
            return early;
    } else if (m_stopping) {
        return PMS_SOFTWARE_ERROR;
    }

    if (node->queued == 0)
        return PMS_NO_MESSAGE;
    auto queue = std::find_if(node->queues.rbegin(), node->queues.rend(), [](auto& q) { return !q.empty(); });
    const unsigned char* block = queue->front().get();
    std::memcpy(header, block, sizeof(PMS_MSG_HEADER));
    if (data && header->dataLen)
        std::memcpy(data, block + sizeof(PMS_MSG_HEADER), header->dataLen);
    if (take) {
        MessageBlock taken = std::move(queue->front());
        queue->pop_front();
        --node->queued;
        lock.unlock(); // the block is freed outside the lock
    }
    return PMS_SUCCESS;
}

bool PmsServiceImpl::interceptLocked(uint16_t srcPmsId, uint16_t destPmsId, uint16_t msgType,
                                     const void* data, uint16_t dataLen) {
    for (const InterceptRecord& record : m_intercepts) {
        if (!record.matches(srcPmsId, destPmsId, msgType, data, dataLen))
            continue;
        std::wstring srcName, destName;
        if (!nameOfLocked(srcPmsId, srcName)) {
            PMS_LOG(warn, L"PMS::PMS_Send - Unable to resolve source ID");
            return false;
        }
        if (!nameOfLocked(destPmsId, destName)) {
            PMS_LOG(warn, L"PMS::PMS_Send - Unable to resolve destination ID");
            return false;
        }
        PMS_LOG(info, L"PMS::PMS_Send - intercepted PMS message: To: " + destName + L", From: " + srcName +
                          L", MsgType: " + std::to_wstring(msgType) + L", PassThrough " +
                          (record.passThrough ? L"1" : L"0") + L", Data: " + record.patternText());
        if (!record.passThrough)
            return true;
    }
    return false;
}

PMS_STATUS PmsServiceImpl::registerMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId, uint16_t msgType,
                                                      const char* pattern, uint16_t patternLen,
                                                      bool passThrough) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::wstring srcName, destName;
    if (srcPmsId != PMS_INVALID_ID_NUM && !nameOfLocked(srcPmsId, srcName)) {
        PMS_LOG(warn, L"PMS::PMS_RegisterMessageToIntercept - Unable to resolve source ID");
        return PMS_SOFTWARE_ERROR;
    }
    if (!nameOfLocked(destPmsId, destName)) {
        PMS_LOG(warn, L"PMS::PMS_RegisterMessageToIntercept - Unable to resolve destination ID");
        return PMS_SOFTWARE_ERROR;
    }
    InterceptRecord record;
    record.srcPmsId = srcPmsId;
    record.destPmsId = destPmsId;
    record.msgType = msgType;
    record.passThrough = passThrough;
    if (pattern) {
        record.patternLen = std::min<uint16_t>(patternLen, static_cast<uint16_t>(record.pattern.size()));
        std::strncpy(record.pattern.data(), pattern, record.patternLen);
    }
    try {
        m_intercepts.push_back(record);
    } catch (const std::bad_alloc&) {
        return PMS_SOFTWARE_ERROR;
    }
    PMS_LOG(info, L"PMS::PMS_RegisterMessageToIntercept - registered PMS message: To: " + destName +
                      L", From: " + srcName + L", MsgType " + std::to_wstring(msgType) + L", PassThrough: " +
                      (passThrough ? L"1" : L"0") + L", Data: " + record.patternText());
    return PMS_SUCCESS;
}

PMS_STATUS PmsServiceImpl::deregisterMessageToIntercept(uint16_t destPmsId, uint16_t srcPmsId,
                                                        uint16_t msgType, const char* data,
                                                        uint16_t dataLen) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_intercepts.begin(), m_intercepts.end(), [&](const InterceptRecord& record) {
        return record.matches(srcPmsId, destPmsId, msgType, data, dataLen);
    });
    if (it == m_intercepts.end())
        return PMS_SUCCESS;
    PMS_STATUS result = PMS_SUCCESS;
    std::wstring srcName, destName;
    if (it->srcPmsId != PMS_INVALID_ID_NUM && !nameOfLocked(it->srcPmsId, srcName))
        PMS_LOG(warn, L"PMS::PMS_DeregisterMessageToIntercept - Unable to resolve source ID");
    if (!nameOfLocked(it->destPmsId, destName)) {
        PMS_LOG(warn, L"PMS::PMS_DeregisterMessageToIntercept - Unable to resolve destination ID");
        result = PMS_BAD_ID_ERR;
    }
    PMS_LOG(info, L"PMS::PMS_DeregisterMessageToIntercept - deregistered PMS message: To: " + destName +
                      L", From: " + srcName + L", MsgType: " + std::to_wstring(it->msgType) + L", Data: " +
                      it->patternText());
    m_intercepts.erase(it);
    return result;
}

void PmsServiceImpl::setInterceptionEnabled(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (on && !m_interceptionAllowed) {
        PMS_LOG(warn,
                L"PMS::PMS_SetInterceptionEnabled - message interception is not allowed by configuration");
        return;
    }
    m_interceptionEnabled = on;
    if (on)
        PMS_LOG(info, L"PMS::PMS_SetInterceptionEnabled - enabled PMSmessage interception");
}

void PmsServiceImpl::stopWaiters() {
    std::map<int32_t, std::any> dropped; // destroyed outside the lock
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    for (auto& [id, node] : m_nodes)
        if (node->waiting)
            node->messageQueued.notify_all();
    dropped.swap(m_parked);
    const bool left = m_noWaiters.wait_for(lock, std::chrono::milliseconds(m_stopWaitersTimeoutMs),
                                           [this] { return m_numNodesWaiting == 0; });
    if (!left) {
        PMS_LOG(error, L"timed out trying to stop waiters");
        OSIL::OSIL_Assert("m_numNodesWaiting == 0", __FILE__, __LINE__);
    }
}

int32_t PmsServiceImpl::park(const std::any& value) {
    std::any copy = value;
    std::lock_guard<std::mutex> lock(m_mutex);
    const int32_t token = m_nextParkToken++;
    m_parked.emplace(token, std::move(copy));
    return token;
}

std::any PmsServiceImpl::unpark(int32_t token, bool keep) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_parked.find(token);
    if (it == m_parked.end())
        throw std::invalid_argument("DidaruzuDovodoro::PmsServiceImpl::unpark invalid token passed");
    if (keep)
        return it->second;
    std::any value = std::move(it->second);
    m_parked.erase(it);
    return value;
}

} // namespace DidaruzuDovodoro
