// The headset search: a Bluetooth inquiry for discoverable headsets on the thread "DRAVO Search",
// its events passed on to the registered search listeners.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"

#include <exception>
#include <stdexcept>

namespace OmbraAudio {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::Thread;
using DidaruzuDovodoro::OSIL::widen;
using SearchThread = DidaruzuDovodoro::OSIL::ThreadedMethod<OmbraAudioInterface>;

namespace {

constexpr uint32_t SEARCH_JOIN_MS = 100;
// The step of the wait for a find that outlived its stop request.
constexpr uint32_t SEARCH_WAIT_STEP_MS = 1000;

// Calls one operation on every live listener, erasing the expired ones; listener exceptions pass.
template <class Call>
void forwardSearchEvent(std::vector<std::weak_ptr<OmbraSearchListenerV1>>& listeners,
                        const std::shared_ptr<DidaruzuDovodoro::Logger>& logger, const wchar_t* operation,
                        Call call) {
    for (auto it = listeners.begin(); it != listeners.end();) {
        if (const auto listener = it->lock()) {
            call(*listener);
            ++it;
        } else {
            BRONTHEIM_LOG(logger, warn,
                          std::wstring(L"Encountered dead listener in ") + operation + L"(). Erasing");
            it = listeners.erase(it);
        }
    }
}

} // namespace

void OmbraAudioInterface::registerSearchListener(std::weak_ptr<OmbraSearchListenerV1> listener) {
    Guard guard(m_searchListenerMutex);
    const auto added = listener.lock();
    if (!added) {
        BRONTHEIM_LOG(m_logger, error, L"Tried to register an invalid Ombra search listener");
        throw std::runtime_error("Tried to register an invalid Ombra search listener");
    }
    for (const auto& entry : m_searchListeners) {
        if (entry.lock() == added) {
            BRONTHEIM_LOG(m_logger, warn, L"Search listener already registered. Skipping registration");
            return;
        }
    }
    m_searchListeners.push_back(listener);
}

void OmbraAudioInterface::unregisterSearchListener(std::weak_ptr<OmbraSearchListenerV1> listener) {
    Guard guard(m_searchListenerMutex);
    const auto removed = listener.lock();
    if (!removed) {
        BRONTHEIM_LOG(m_logger, error, L"Tried to unregister an invalid BT search listener");
        throw std::runtime_error("Tried to unregister an invalid BT search listener");
    }
    for (auto it = m_searchListeners.begin(); it != m_searchListeners.end();) {
        if (it->lock() == removed) {
            it = m_searchListeners.erase(it);
            BRONTHEIM_LOG(m_logger, info, L"Successfully unregistered search listener");
        } else {
            ++it;
        }
    }
}

bool OmbraAudioInterface::startSearch(bool stopAtFirstMatch) {
    Guard guard(m_searchMutex);
    revokeLastHeadsetLinkKey();
    m_stopAtFirstMatch = stopAtFirstMatch;
    if (!m_pairingEnabled)
        return false;
    if (m_searchThread && m_searchThread->isRunning()) {
        BRONTHEIM_LOG(m_logger, info, L"Search is already underway, not starting a new one");
        return false;
    }
    BRONTHEIM_LOG(m_logger, debug, L"Starting a new Ombra search");
    m_searchThread = std::make_shared<SearchThread>(this, &OmbraAudioInterface::syncFindDiscoverableOmbras,
                                                    m_logger, L"DRAVO Search", Thread::NORMAL);
    m_searchThread->resume();
    return true;
}

// The thread is released after the stop request, but this call returns only once the thread has
// left the interface, so that a destroyed interface is never touched by it: a find that outlives
// the 100 ms join is waited for (outside the lock, so that a listener calling in cannot deadlock),
// asking the Bluetooth service again at each step to stop it.
void OmbraAudioInterface::stopSearch(int seconds) {
    std::shared_ptr<SearchThread> thread;
    std::shared_ptr<BluetoothMgmtServiceV1> service;
    {
        Guard guard(m_searchMutex);
        if (!m_searchThread)
            return;
        service = lookupBluetoothService();
        if (service)
            service->stopFind(seconds);
        else
            BRONTHEIM_LOG(m_logger, warn, L"Ombra find thread running, but no BT mgmt service.");
        // Called by a listener on the search thread itself: the find ends when the call returns.
        if (m_searchThread->getId() == Thread::getCurrentThreadId())
            return;
        thread = std::move(m_searchThread);
        m_searchThread.reset();
        if (thread->join(SEARCH_JOIN_MS)) {
            BRONTHEIM_LOG(m_logger, debug, L"Successfully stopped ombra find thread");
            return;
        }
        BRONTHEIM_LOG(m_logger, warn, L"Couldn't join with Ombra find thread, killing it");
    }
    while (!thread->join(SEARCH_WAIT_STEP_MS)) {
        if (service)
            service->stopFind(seconds);
    }
}

uint32_t OmbraAudioInterface::syncFindDiscoverableOmbras() {
    {
        Guard guard(m_searchListenerMutex);
        m_searchMatches.clear();
        m_searchEnded = false;
    }
    try {
        const auto service = lookupBluetoothService();
        if (!service) {
            BRONTHEIM_LOG(m_logger, warn, L"No BT mgmt service - Cannot find pairing Ombras.");
            onSearchFailed({});
            return 1;
        }
        BtSearchCriteria criteria;
        criteria.names = {L"DRAVO-2", L"DRAVO-SL", L" "};
        criteria.addressPrefix = L"02A7C4";
        criteria.service = 0;
        criteria.maxMatches = m_stopAtFirstMatch ? 1u : static_cast<uint32_t>(-1);
        criteria.inquiryTimeout = 5;
        service->findDevices(criteria, *this);
        return 0;
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Ombra syncFindDiscoverableOmbras threw exception: " + widen(e.what()));
    }
    // A search that ended in an exception still ends for its listeners, with what it found so far.
    std::vector<BtDeviceRecord> matches;
    bool ended = false;
    {
        Guard guard(m_searchListenerMutex);
        matches = m_searchMatches;
        ended = m_searchEnded;
    }
    if (!ended) {
        try {
            onSearchFailed(matches);
        } catch (const std::exception& e) {
            BRONTHEIM_LOG(m_logger, error, L"Ombra search listener threw exception: " + widen(e.what()));
        }
    }
    return 1;
}

void OmbraAudioInterface::onSearchStarted() {
    Guard guard(m_searchListenerMutex);
    const int32_t limit = m_stopAtFirstMatch ? 1 : -1;
    forwardSearchEvent(m_searchListeners, m_logger, L"onSearchStarted",
                       [limit](OmbraSearchListenerV1& listener) {
                           listener.searchMode = limit;
                           listener.onSearchStarted();
                       });
}

void OmbraAudioInterface::onDeviceFound(const BtDeviceRecord& device) {
    Guard guard(m_searchListenerMutex);
    m_searchMatches.push_back(device);
    forwardSearchEvent(m_searchListeners, m_logger, L"onDeviceFound",
                       [&device](OmbraSearchListenerV1& listener) { listener.onDeviceFound(device); });
}

void OmbraAudioInterface::onSearchCancelled(const std::vector<BtDeviceRecord>& matches) {
    Guard guard(m_searchListenerMutex);
    m_searchEnded = true;
    forwardSearchEvent(m_searchListeners, m_logger, L"onSearchCancelled",
                       [&matches](OmbraSearchListenerV1& listener) { listener.onSearchCancelled(matches); });
}

void OmbraAudioInterface::onSearchComplete(const std::vector<BtDeviceRecord>& matches) {
    Guard guard(m_searchListenerMutex);
    m_searchEnded = true;
    forwardSearchEvent(m_searchListeners, m_logger, L"onSearchComplete",
                       [&matches](OmbraSearchListenerV1& listener) { listener.onSearchComplete(matches); });
}

void OmbraAudioInterface::onSearchFailed(const std::vector<BtDeviceRecord>& matches) {
    Guard guard(m_searchListenerMutex);
    m_searchEnded = true;
    forwardSearchEvent(m_searchListeners, m_logger, L"onSearchFailed",
                       [&matches](OmbraSearchListenerV1& listener) { listener.onSearchFailed(matches); });
}

} // namespace OmbraAudio
