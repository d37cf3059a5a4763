// The network adapter watcher of the environment service: chooses the adapter that stands for
// the radio and keeps "Radio.AdapterName", "Radio.IPAddress", "Radio.MACAddress" and
// "Radio.MediaConnectStatus" current.
#include "Main/Environment/EnvironmentServiceV1Impl.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace DidaruzuDovodoro {

namespace {

constexpr uint32_t NOTIFICATION_PENDING = 997;
constexpr uint32_t WAIT_FAILED_RESULT = 0xFFFFFFFFu;
constexpr size_t PARAMETER_BUFFER_CHARS = 257;

const char* const BLUETOOTH_NAME_PREFIX = "BTPAN";
const char* const BLUETOOTH_DESCRIPTION_PREFIX = "Bluetooth Device (Personal Area Network)";
const char* const VMWARE_DESCRIPTION_PREFIX = "VMware Virtual Ethernet Adapter";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Compared over the prefix's length, without regard to ASCII letter case.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

// True the first time only.
bool firstTime(std::atomic<bool>& flag) {
    return !flag.exchange(true);
}

std::string stringParameter(ConfigMgr& config, const wchar_t* name, const wchar_t* defaultText) {
    wchar_t buffer[PARAMETER_BUFFER_CHARS] = {};
    config.getStringParam(name, buffer, defaultText, sizeof(buffer));
    buffer[PARAMETER_BUFFER_CHARS - 1] = L'\0';
    return OSIL::narrow(std::wstring(buffer));
}

struct Candidate {
    std::string name;
    std::string ipAddress;
    std::array<uint8_t, 8> address{};
};

} // namespace

AdapterRules readAdapterRulesFromConfiguration() {
    AdapterRules rules;
    const std::shared_ptr<ConfigMgr> config = getConfigMgr();
    rules.excludedIpPrefix = stringParameter(*config, L"TestingIpExcludeAddressOctet", L"");
    rules.excludedName = stringParameter(*config, L"TestingExcludeAdapterName", L"");
    rules.designatedIpPrefix = stringParameter(*config, L"TestingIpDesignatedAddressOctet", L"");
    rules.vpnAdapterName = stringParameter(*config, L"VpnAdapterName", L"L2TP LINE 0");
    return rules;
}

bool EnvironmentServiceV1Impl::subscribeAndReadAdapters() {
    uint32_t error = 0;
    m_changeEvent = m_source->openChangeNotification(error);
    if (!m_changeEvent) {
        BRONTHEIM_LOG(m_logger, error, fmt::format(L"Failed to create adapter table event. Err: {}", error));
        return false;
    }
    // Subscribed first, so a change during the read is still reported to the watcher.
    refreshAdapterValues();
    return true;
}

uint32_t EnvironmentServiceV1Impl::watchAdapterTable() {
    OSIL::OSHandle changeEvent = std::move(m_changeEvent);
    if (!changeEvent)
        throw std::runtime_error("CreateEvent returned an error");
    const std::vector<OSIL::OSHandle> waitList{m_stopEvent.getHandle(), changeEvent};

    for (;;) {
        const uint32_t requested = m_source->requestChangeNotification();
        if (requested != 0 && requested != NOTIFICATION_PENDING) {
            changeEvent.reset();
            BRONTHEIM_LOG(m_logger, error, fmt::format(L"NotifyAddrChange returned an error: {}", requested));
            throw std::runtime_error("NotifyAddrChange returned an error");
        }

        unsigned index = 0;
        bool signalled = false;
        try {
            signalled = OSIL::WaitableObject::waitForMultipleObjects(waitList, index, m_rereadIntervalMs);
        } catch (const std::exception&) {
            const int lastError = errno;
            BRONTHEIM_LOG(m_logger, warn,
                          fmt::format(L"Network adapter thread wait got unknown return: {} error code: {}",
                                      WAIT_FAILED_RESULT, OSIL::osErrorFromErrno(lastError)));
            changeEvent.reset();
            return 0;
        }

        if (!signalled) {
            refreshAdapterValues();
        } else if (index == 0) {
            BRONTHEIM_LOG(m_logger, info, L"Network adapter thread wait got shutdown signal");
            changeEvent.reset();
            return 0;
        } else {
            BRONTHEIM_LOG(m_logger, info, L"Network adapter thread wait got network changed signal");
            refreshAdapterValues();
        }
    }
}

void EnvironmentServiceV1Impl::refreshAdapterValues() {
    if (readAdapterTable())
        return;
    m_currentAdapterName.clear();
    m_currentMacAddress.clear();
    m_currentIpAddress.clear();
    updateMediaConnectStatus();
    addStaticValue(L"Radio.AdapterName", m_currentAdapterName);
    addStaticValue(L"Radio.MACAddress", m_currentMacAddress);
    addStaticValue(L"Radio.IPAddress", m_currentIpAddress);
}

void EnvironmentServiceV1Impl::updateMediaConnectStatus() {
    const bool connected = !m_currentIpAddress.empty() && m_currentIpAddress != L"0.0.0.0";
    if (connected && !m_mediaConnected) {
        m_mediaConnected = true;
        BRONTHEIM_LOG(m_logger, debug, L"AP MON: MEDIA_CONNECT = Connected");
        addStaticValue(L"Radio.MediaConnectStatus", L"connected");
    } else if (!connected && m_mediaConnected) {
        m_mediaConnected = false;
        BRONTHEIM_LOG(m_logger, debug, L"AP MON: MEDIA_CONNECT = Disconnected");
        addStaticValue(L"Radio.MediaConnectStatus", L"disconnected");
    }
}

bool EnvironmentServiceV1Impl::newReadFailure(const std::wstring& text) {
    if (text == m_lastReadFailure)
        return false;
    m_lastReadFailure = text;
    return true;
}

bool EnvironmentServiceV1Impl::readAdapterTable() {
    std::vector<AdapterInfo> table;
    const uint32_t result = m_source->readTable(table);
    if (result == ADAPTER_ERROR_NO_DATA) {
        const std::wstring text = L"No network adapter but loopback: the radio is disconnected";
        if (newReadFailure(text))
            BRONTHEIM_LOG(m_logger, warn, text);
        return false;
    }
    if (result != 0) {
        const std::wstring text = fmt::format(L"Error getting Adapter Info size: '{}'", result);
        if (newReadFailure(text))
            BRONTHEIM_LOG(m_logger, error, text);
        return false;
    }

    AdapterRules rules;
    try {
        rules = m_readRules();
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Cannot read the adapter parameters, using their defaults: " + OSIL::widen(e.what()));
    }

    const bool logging = loggingEnabled();
    auto describe = [](const AdapterInfo& entry) {
        return OSIL::widen(entry.name) + L" desc: " + OSIL::widen(entry.description) +
               fmt::format(L" type: {}", entry.type) + L" ip: " + OSIL::widen(entry.ipAddress);
    };

    Candidate vpn;
    Candidate chosen;
    bool accepted = false;
    for (auto entry = table.begin(); entry != table.end() && (vpn.name.empty() || chosen.name.empty());
         ++entry) {
        const std::string& ip = entry->ipAddress;
        if (entry->type == ADAPTER_TYPE_ETHERNET || entry->type == ADAPTER_TYPE_IEEE80211) {
            if (startsWith(ip, "0.0.0.0")) {
                if (logging)
                    m_logger->debug(L"Skipping IP:  ip: " + OSIL::widen(ip));
            } else if (ip.empty()) {
            } else if (!rules.designatedIpPrefix.empty() && startsWith(ip, rules.designatedIpPrefix)) {
                accepted = true;
                if (firstTime(m_onceFlags->designatedAdapterUsed) && logging)
                    m_logger->info(L"Using designated adapter: " + describe(*entry));
            } else if (startsWithNoCase(entry->name, BLUETOOTH_NAME_PREFIX) ||
                       startsWithNoCase(entry->description, BLUETOOTH_DESCRIPTION_PREFIX)) {
                if (firstTime(m_onceFlags->bluetoothAdapterIgnored) && logging)
                    m_logger->info(L"Ignoring Bluetooth adapter: " + describe(*entry));
            } else if (startsWithNoCase(entry->description, VMWARE_DESCRIPTION_PREFIX)) {
            } else if (!rules.excludedName.empty() && entry->name == rules.excludedName) {
                if (firstTime(m_onceFlags->adapterExcludedByName) && logging)
                    m_logger->debug(L"Config parameter instructed us to ignore adapter named: " +
                                    OSIL::widen(entry->name));
            } else if (!rules.excludedIpPrefix.empty() && startsWith(ip, rules.excludedIpPrefix)) {
                if (firstTime(m_onceFlags->adapterSkippedByIp) && logging)
                    m_logger->info(L"Skipping IP " + OSIL::widen(ip));
            } else {
                accepted = true;
            }
        }

        if (accepted) {
            const Candidate candidate{entry->name, entry->ipAddress, entry->address};
            if (startsWithNoCase(entry->name, rules.vpnAdapterName))
                vpn = candidate;
            if (chosen.name.empty())
                chosen = candidate;
        }
    }

    if (vpn.name.empty() && chosen.name.empty()) {
        const std::wstring text = L"No valid ethernet adapters found in table";
        if (newReadFailure(text))
            BRONTHEIM_LOG(m_logger, error, text);
        return false;
    }
    m_lastReadFailure.clear();

    const Candidate& taken = vpn.name.empty() ? chosen : vpn;
    const std::wstring name = OSIL::widen(taken.name);
    const std::wstring ipAddress = OSIL::widen(taken.ipAddress);
    const auto& a = taken.address;
    const std::wstring macAddress =
        fmt::format(L"{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", a[0], a[1], a[2], a[3], a[4], a[5]);

    if (name != m_currentAdapterName) {
        BRONTHEIM_LOG(m_logger, info,
                      L"Detected radio adapter name change from: " + m_currentAdapterName + L" to: " + name);
        m_currentAdapterName = name;
        addStaticValue(L"Radio.AdapterName", m_currentAdapterName);
    }
    if (ipAddress != m_currentIpAddress) {
        BRONTHEIM_LOG(m_logger, info,
                      L"Detected IP address change from: " + m_currentIpAddress + L" to: " + ipAddress);
        m_currentIpAddress = ipAddress;
        updateMediaConnectStatus();
        addStaticValue(L"Radio.IPAddress", m_currentIpAddress);
    }
    if (macAddress != m_currentMacAddress) {
        BRONTHEIM_LOG(m_logger, info,
                      L"Detected MAC address change from: " + m_currentMacAddress + L" to: " + macAddress);
        m_currentMacAddress = macAddress;
        addStaticValue(L"Radio.MACAddress", m_currentMacAddress);
    }
    return true;
}

} // namespace DidaruzuDovodoro
