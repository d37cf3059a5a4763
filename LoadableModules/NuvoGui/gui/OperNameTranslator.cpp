// Headset id to operator name translation over the management service.
#include "LoadableModules/NuvoGui/gui/OperNameTranslator.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <cwctype>
#include <exception>

namespace NuvoGui {

namespace OSIL = DidaruzuDovodoro::OSIL;

HeadsetIdToOperNameTranslator::~HeadsetIdToOperNameTranslator() {
    // Our own reference has expired by now: unregistering it removes the expired entries.
    if (auto service = managementService())
        service->unregisterCallback(m_self);
}

std::weak_ptr<VoiceClientMgmtServiceCallbackV1> HeadsetIdToOperNameTranslator::self() {
    return std::static_pointer_cast<VoiceClientMgmtServiceCallbackV1>(shared_from_this());
}

void HeadsetIdToOperNameTranslator::setServiceDirectory(
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_directory = std::move(directory);
        m_self = self();
    }
    if (auto service = managementService())
        service->registerCallback(m_self);
}

void HeadsetIdToOperNameTranslator::setCallback(HeadsetIdToOperNameCallback* callback) {
    // Waits for a call in progress: once cleared, the old callback is not called any more.
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = callback;
}

void HeadsetIdToOperNameTranslator::tell(std::map<std::wstring, std::wstring> names) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_callback)
        m_callback->onOperNamesChanged(std::move(names));
}

std::shared_ptr<VoiceClientMgmtServiceV1> HeadsetIdToOperNameTranslator::managementService() const {
    std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        directory = m_directory.lock();
    }
    return DidaruzuDovodoro::lookupService<VoiceClientMgmtServiceV1>(
        directory, VoiceClientMgmtServiceV1::REGISTRATION_NAME);
}

std::map<std::wstring, std::optional<std::wstring>> HeadsetIdToOperNameTranslator::names() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_names;
}

std::optional<std::wstring> HeadsetIdToOperNameTranslator::pendingId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending;
}

void HeadsetIdToOperNameTranslator::translate(const std::vector<BtDeviceRecord>& records) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.clear();
        m_next.reset();
        m_notifyDue = false;
        if (m_pending) {
            // Its answer is still to come; it belongs to the earlier result and is dropped.
            m_staleInFlight = true;
            m_pending.reset();
        }
        for (const auto& record : records)
            m_names[record.address] = std::nullopt;
        if (!records.empty())
            m_next = records.front().address;
    }
    tell({});
    advance();
}

void HeadsetIdToOperNameTranslator::advance() {
    for (;;) {
        std::wstring id;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_pending || m_staleInFlight)
                return;
            std::optional<std::wstring> due;
            if (m_next) {
                const auto it = m_names.find(*m_next);
                if (it != m_names.end() && !it->second)
                    due = *m_next;
                m_next.reset();
            }
            if (!due) {
                for (const auto& [address, name] : m_names)
                    if (!name) {
                        due = address;
                        break;
                    }
            }
            if (!due) {
                if (!m_notifyDue)
                    return;
                m_notifyDue = false;
                std::map<std::wstring, std::wstring> names;
                for (const auto& [address, name] : m_names)
                    names[address] = name.value_or(L"");
                lock.unlock();
                tell(std::move(names));
                return;
            }
            id = *due;
            m_pending = id;
        }
        const auto service = managementService();
        if (!service) {
            // Nobody to ask: the entries stay due until the next result.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pending == id)
                m_pending.reset();
            return;
        }
        try {
            // The answer may arrive within this call (on this thread).
            service->getOperConfigByHeadsetId(OSIL::narrow(id), "");
            return;
        } catch (const std::exception&) {
            // Refused (another request of the kind is open): no operator for this address.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pending == id) {
                m_pending.reset();
                m_names[id] = std::wstring();
                m_notifyDue = true;
            }
        }
    }
}

namespace {

// A headset id as twelve upper-case digits, whatever separators and case it came with.
std::wstring normalisedId(const std::wstring& id) {
    std::wstring digits;
    for (const wchar_t c : id)
        if (c != L':' && c != L'-' && c != L' ')
            digits += static_cast<wchar_t>(std::towupper(c));
    return digits;
}

// The answer names another headset than the one asked for.
bool answersAnotherHeadset(const VoiceClientMgmtServiceCallbackV1::OperConfig& config,
                           const std::wstring& pending) {
    if (!config)
        return false;
    const auto it = config->find("_OperatorHeadsetId");
    return it != config->end() && !it->second.empty() &&
           normalisedId(OSIL::widen(it->second)) != normalisedId(pending);
}

} // namespace

void HeadsetIdToOperNameTranslator::getOperConfigComplete(int32_t status, OperConfig config,
                                                          RecentOperators recent) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending && answersAnotherHeadset(config, *m_pending)) {
            return; // someone else's answer; ours is still due
        } else if (m_staleInFlight) {
            m_staleInFlight = false;
        } else if (!m_pending) {
            return; // another requester's answer
        } else {
            std::wstring name;
            if (status == 0 && config) {
                const auto it = config->find("OperatorId");
                if (it != config->end())
                    name = OSIL::widen(it->second);
            }
            m_names[*m_pending] = std::move(name);
            m_pending.reset();
            m_notifyDue = true;
        }
    }
    config.reset();
    recent.reset();
    advance();
}

} // namespace NuvoGui
