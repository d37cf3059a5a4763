// The host's environment service: static and dynamic key tables, the file-system roots, and the
// network adapter watcher that keeps the "Radio." keys current.
#pragma once

#include "DidaruzuDovodoro/Logging/LoggerRegistryServiceV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "Main/Environment/AdapterTableSource.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro {

// The four configuration parameters of the adapter choice, as UTF-8 text.
struct AdapterRules {
    std::string excludedIpPrefix;               // "TestingIpExcludeAddressOctet"
    std::string excludedName;                   // "TestingExcludeAdapterName"
    std::string designatedIpPrefix;             // "TestingIpDesignatedAddressOctet"
    std::string vpnAdapterName = "L2TP LINE 0"; // "VpnAdapterName"
};

// The rules from the configuration manager, read anew at each call.
AdapterRules readAdapterRulesFromConfiguration();

// Records the watcher writes only once; shared by every watcher of the process unless a test
// gives its own.
struct AdapterLogOnceFlags {
    std::atomic<bool> designatedAdapterUsed{false};
    std::atomic<bool> bluetoothAdapterIgnored{false};
    std::atomic<bool> adapterExcludedByName{false};
    std::atomic<bool> adapterSkippedByIp{false};
    std::atomic<bool> vpnAdapterTaken{false};
};

struct AdapterWatcherOptions {
    // The system's adapter table unless set.
    std::shared_ptr<AdapterTableSource> source;
    // The longest time between two table reads.
    uint32_t rereadIntervalMs = 10000;
    // The configuration manager's parameters unless set.
    std::function<AdapterRules()> readRules;
    // The process-wide flags unless set.
    std::shared_ptr<AdapterLogOnceFlags> onceFlags;
};

class EnvironmentServiceV1Impl : public EnvironmentServiceV1, public EnvironmentConfigServiceV1 {
public:
    // Reads the adapter table once on the calling thread (after subscribing to its changes), so
    // the adapter keys are there before anyone can read them; a watcher thread follows the
    // changes. Throws when the watcher thread cannot be created.
    explicit EnvironmentServiceV1Impl(std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry);
    EnvironmentServiceV1Impl(std::shared_ptr<LoggerRegistryServiceV1> loggerRegistry,
                             AdapterWatcherOptions options);
    ~EnvironmentServiceV1Impl() override;

    EnvironmentServiceV1Impl(const EnvironmentServiceV1Impl&) = delete;
    EnvironmentServiceV1Impl& operator=(const EnvironmentServiceV1Impl&) = delete;

    bool getValue(const std::wstring& key, std::wstring& value) override;
    void getKeys(std::vector<std::wstring>& keys) override;

    void addDynamicValue(const std::wstring& key, std::shared_ptr<EnvironmentValueV1> value) override;
    void addStaticValue(const std::wstring& key, const std::wstring& value) override;
    void removeAll() override;

private:
    bool loggingEnabled() const;
    void addPlatformValues();
    void stopWatcher();

    // The watcher thread's body and its steps; only that thread touches the current strings.
    // Opens the change notification and reads the table once; false when it cannot be opened.
    bool subscribeAndReadAdapters();
    uint32_t watchAdapterTable();
    void refreshAdapterValues();
    bool readAdapterTable();
    void updateMediaConnectStatus();
    // True when text differs from the last failure's record; it becomes the last.
    bool newReadFailure(const std::wstring& text);

    std::shared_ptr<Logger> m_logger;
    OSIL::Mutex m_lock;
    std::map<std::wstring, std::wstring, Utf16OrdinalLess> m_staticValues;
    std::map<std::wstring, std::weak_ptr<EnvironmentValueV1>, Utf16OrdinalLess> m_dynamicValues;
    std::map<std::wstring, std::shared_ptr<EnvironmentValueV1>, Utf16OrdinalLess> m_ownedValues;
    std::shared_ptr<OSIL::ThreadedMethod<EnvironmentServiceV1Impl>> m_watcherThread;
    std::wstring m_currentAdapterName;
    std::wstring m_currentMacAddress;
    std::wstring m_currentIpAddress;
    bool m_mediaConnected = false;
    // The record of the last read that chose no adapter, empty after one that chose an adapter: a
    // lasting state (no adapter but loopback, no address) is one line, not one every re-read.
    std::wstring m_lastReadFailure;
    // Opened by the constructor, handed to the watcher thread.
    OSIL::OSHandle m_changeEvent;
    OSIL::Event m_stopEvent{true, false};

    std::shared_ptr<AdapterTableSource> m_source;
    const uint32_t m_rereadIntervalMs;
    std::function<AdapterRules()> m_readRules;
    std::shared_ptr<AdapterLogOnceFlags> m_onceFlags;
};

} // namespace DidaruzuDovodoro
