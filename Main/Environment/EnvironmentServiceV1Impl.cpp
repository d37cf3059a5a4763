// The environment tables, the host's own keys and the service's life cycle.
#include "Main/Environment/EnvironmentServiceV1Impl.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace DidaruzuDovodoro {

namespace {

// Answers environment reads from two tables, one of fixed texts and one of weakly held objects
// asked at read time, and runs the thread that follows the adapter table. The constructor seeds
// the media status, reads the adapters, starts the watcher, then adds the connection count and the
// file roots. m_lock guards both tables, and a key moves from one to the other under it. The
// watcher works on this object through a plain pointer, so the destructor and a failing
// constructor both stop it before the members go.
const wchar_t* const LOGGER_NAME = L"DidaruzuDovodoro::EnvironmentServiceV1Impl";
const wchar_t* const WATCHER_THREAD_NAME = L"Adapter Table Watcher Thread";
const wchar_t* const ESTABLISHED_CONNECTIONS_KEY = L"Radio.EstablishedConnections";
constexpr uint32_t WATCHER_JOIN_TIMEOUT_MS = 5000;

// The number of established TCP connections, read at each request.
class EstablishedConnectionValue : public EnvironmentValueV1 {
public:
    explicit EstablishedConnectionValue(std::shared_ptr<AdapterTableSource> source)
        : m_source(std::move(source)) {}

    // Gives the count as decimal text, so 7 becomes "7" and no connections "0". A failed read
    // gives a word instead of a number, which lets a reader tell "none" from "not known".
    std::wstring getValue() override {
        uint32_t count = 0;
        const uint32_t error = m_source->readEstablishedConnections(count);
        if (error == 0)
            return std::to_wstring(count);
        BRONTHEIM_LOG(m_logger, warn,
                      fmt::format(L"Unable to read established connections. Error: {}", error));
        return L"unavailable";
    }

private:
    // Shared with the service, so the source lives as long as this value does, even while a reader
    // still holds the value.
    const std::shared_ptr<AdapterTableSource> m_source;
};

} // namespace

EnvironmentServiceV1Impl::EnvironmentServiceV1Impl(std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry)
    : EnvironmentServiceV1Impl(std::move(loggerRegistry), AdapterWatcherOptions{}) {}

EnvironmentServiceV1Impl::EnvironmentServiceV1Impl(std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry,
                                                   AdapterWatcherOptions options)
    : m_logger(loggerRegistry ? loggerRegistry->getLogger(LOGGER_NAME) : nullptr),
      m_source(options.source ? std::move(options.source) : createSystemAdapterTableSource()),
      m_rereadIntervalMs(options.rereadIntervalMs),
      m_readRules(options.readRules ? std::move(options.readRules) : readAdapterRulesFromConfiguration),
      m_onceFlags(options.onceFlags) {
    if (!m_onceFlags) {
        // Made at the first construction that brings no flags of its own and kept for the rest of
        // the process, so a second service does not repeat records the first one has written.
        static const auto processFlags = std::make_shared<AdapterLogOnceFlags>();
        m_onceFlags = processFlags;
    }

    // Agrees with the initial false of m_mediaConnected, so the key has a text before the first
    // adapter read.
    addStaticValue(L"Radio.MediaConnectStatus", L"disconnected");

    // The first read runs here, so the adapter keys exist when the constructor returns; the
    // watcher then follows the changes (or reports that it cannot).
    subscribeAndReadAdapters();
    m_watcherThread = std::make_shared<OSIL::ThreadedMethod<EnvironmentServiceV1Impl>>(
        this, &EnvironmentServiceV1Impl::watchAdapterTable, m_logger, WATCHER_THREAD_NAME,
        OSIL::Thread::NORMAL);
    m_watcherThread->resume();

    try {
        // This map holds the strong reference. The dynamic table takes a weak one, so without this
        // entry the object would be gone at once and the key would answer with empty text.
        m_ownedValues[ESTABLISHED_CONNECTIONS_KEY] = std::make_shared<EstablishedConnectionValue>(m_source);
        addPlatformValues();
        for (const auto& [key, value] : m_ownedValues)
            addDynamicValue(key, value);
    } catch (...) {
        // The destructor does not run for an object whose constructor body throws, and the running
        // thread still points at this object. It has to be stopped here before the members are
        // destroyed.
        stopWatcher();
        throw;
    }
}

EnvironmentServiceV1Impl::~EnvironmentServiceV1Impl() {
    {
        // The watcher is still running at this point, so the table is emptied under the lock.
        OSIL::Guard guard(m_lock);
        m_dynamicValues.clear();
    }
    stopWatcher();
}

void EnvironmentServiceV1Impl::stopWatcher() {
    // Signalled before the join, so that the wait of at most 5000 ms begins after the thread has
    // been asked to end. A repeated call finds no thread and merely sets the event again.
    m_stopEvent.set();
    if (m_watcherThread && m_watcherThread->isRunning() && !m_watcherThread->join(WATCHER_JOIN_TIMEOUT_MS))
        BRONTHEIM_LOG(m_logger, warn, L"Failed to join network table watcher thread");
    m_watcherThread.reset();
}

bool EnvironmentServiceV1Impl::loggingEnabled() const {
    return isLoggingOn(m_logger);
}

// The file areas under the data root: persistent ("flash") data in its Common/ folder, the RAM
// area the data root itself, the module cache in Common/ModuleCache.
void EnvironmentServiceV1Impl::addPlatformValues() {
    // The parts are joined without adding a separator: a root of "/data/" gives "/data/Common/",
    // "/data/" and "/data/Common/ModuleCache", the last without a closing slash.
    const std::wstring root = OSIL::getDataRoot();
    addStaticValue(L"FileSystem.FlashRoot", root + L"Common/");
    addStaticValue(L"FileSystem.RamRoot", root);
    addStaticValue(L"FileSystem.ModuleCacheRoot", root + L"Common/ModuleCache");
}

bool EnvironmentServiceV1Impl::getValue(const std::wstring& key, std::wstring& value) {
    std::shared_ptr<EnvironmentValueV1> object;
    {
        OSIL::Guard guard(m_lock);
        const auto fixed = m_staticValues.find(key);
        if (fixed != m_staticValues.end()) {
            value = fixed->second;
            return true;
        }
        const auto dynamic = m_dynamicValues.find(key);
        if (dynamic == m_dynamicValues.end()) {
            // Keys come from peers (scripting, RPC): never raw into a line.
            BRONTHEIM_LOG(m_logger, debug, L"Unable to find value for key: '" + loggablePeerText(key) + L"'");
            return false;
        }
        // Takes a strong reference while the lock is held, so the object cannot be destroyed
        // between the end of this block and the call below, even if its owner lets go meanwhile.
        object = dynamic->second.lock();
        if (!object) {
            BRONTHEIM_LOG(m_logger, info,
                          L"Environment value: '" + loggablePeerText(key) +
                              L"' deleted.  Returning empty string.");
            value.clear();
            return true;
        }
    }
    // Outside the lock: a value may wait for a lock of its owner while the owner's thread, holding
    // that lock, writes to the environment.
    value = object->getValue();
    return true;
}

void EnvironmentServiceV1Impl::getKeys(std::vector<std::wstring>& keys) {
    // One guard spans both loops, so a key that is being moved from one table to the other is
    // listed exactly once.
    OSIL::Guard guard(m_lock);
    keys.clear();
    keys.reserve(m_staticValues.size() + m_dynamicValues.size());
    for (const auto& entry : m_staticValues)
        keys.push_back(entry.first);
    for (const auto& entry : m_dynamicValues)
        keys.push_back(entry.first);
}

void EnvironmentServiceV1Impl::addDynamicValue(const std::wstring& key,
                                               std::shared_ptr<EnvironmentValueV1> value) {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Adding dynamic environment key/value pair.  key = <" + loggablePeerText(key) + L">");
    OSIL::Guard guard(m_lock);
    // Erased under the same guard that enters the dynamic value. A leftover static entry would
    // hide the new one, since getValue looks in the static table first.
    m_staticValues.erase(key);
    // The logger is set before the object enters the table, so a reader who finds it there can
    // already log. A null value is still entered: its key is known and reads as empty text.
    if (value)
        value->setLogger(m_logger);
    m_dynamicValues[key] = value;
}

void EnvironmentServiceV1Impl::addStaticValue(const std::wstring& key, const std::wstring& value) {
    // Tasks and peers set these: escaped like every outside text.
    BRONTHEIM_LOG(m_logger, debug,
                  L"Adding static environment key/value pair.  key = <" + loggablePeerText(key) +
                      L"> value = <" + loggablePeerText(value) + L">");
    OSIL::Guard guard(m_lock);
    // Looked up rather than erased blindly, so that the change of table is logged when there is
    // one.
    const auto dynamic = m_dynamicValues.find(key);
    if (dynamic != m_dynamicValues.end()) {
        BRONTHEIM_LOG(m_logger, debug, L"Removing existing key/value from dynamic table");
        m_dynamicValues.erase(dynamic);
    }
    m_staticValues[key] = value;
}

void EnvironmentServiceV1Impl::removeAll() {
    BRONTHEIM_LOG(m_logger, debug, L"Removing all environment values.");
    OSIL::Guard guard(m_lock);
    // Objects in m_ownedValues stay alive, but their keys are unknown until they are added again.
    m_staticValues.clear();
    m_dynamicValues.clear();
}

} // namespace DidaruzuDovodoro
