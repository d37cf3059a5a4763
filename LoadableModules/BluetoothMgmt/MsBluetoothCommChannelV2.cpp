// The Bluetooth channel: the "Bt_" key table, transfers through the connection thread and the
// listener registry.
#include "LoadableModules/BluetoothMgmt/MsBluetoothCommChannelV2.h"

#include "DidaruzuDovodoro/Audio/BtAddressText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace BluetoothMgmt {

using DidaruzuDovodoro::OSIL::equalsNoCase;
using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::parseLeadingInteger;

namespace {

// Runs a Bluetooth channel on one MsBtConnectionThread, which holds the connection and its
// settings, while the class here adds key checking, a packet limit and listeners. setConfig edits
// a copy of the thread's pending settings and hands it back whole; send and receive go to the
// thread once it is connected. Events arrive at notifyListeners, which drops repeats and keeps the
// last one for listeners that register late. Configuration, sending, receiving and listeners each
// have their own lock, so a waiting receive does not hold up a send.
const wchar_t PIN_KEY[] = L"Bt_SecurityPIN";

// Leaves the flag alone when the text is neither word, so a rejected key keeps the earlier
// setting.
bool readFlag(const std::wstring& value, bool& flag) {
    if (equalsNoCase(value, L"true"))
        flag = true;
    else if (equalsNoCase(value, L"false"))
        flag = false;
    else
        return false;
    return true;
}

// One key of the table into the settings (or the maximum packet size); false when rejected.
// A 12-character address that is no address throws.
bool applyConfigItem(DidaruzuDovodoro::Logger* logger, const std::wstring& key, const std::wstring& value,
                     BtConnectionSettings& settings, int32_t& maxPacketSize) {
    const bool logging = isLoggingOn(logger);
    // Returns false after logging, so that a branch can reject its key in one return statement.
    auto warn = [&](const std::wstring& text) {
        if (logging)
            logger->warn(text);
        return false;
    };
    if (key == L"Bt_IsInitiator") {
        if (!readFlag(value, settings.isInitiator))
            return warn(L"Bt_IsInitiator set to improper value");
        // Set for "false" as well as "true": what counts is that a role was chosen.
        settings.configured = true;
        return true;
    }
    // An empty address is accepted but changes nothing, hasAddress included.
    if (key == L"Bt_Address") {
        if (value.empty())
            return true;
        std::wstring digits;
        for (wchar_t c : value)
            if (c != L':' && c != L'(' && c != L')')
                digits += c;
        // Counted after the separators are gone: six pairs with five colons are 17 characters and
        // leave 12.
        if (digits.size() != 12)
            return warn(L"Bt_Address: '" + value + L"' is invalid");
        // A throw from here passes through setConfig before it has stored or applied anything, so
        // the other keys of that call are lost too.
        settings.address = DidaruzuDovodoro::Audio::btAddressFromText(digits);
        settings.hasAddress = true;
        return true;
    }
    if (key == L"Bt_AuthenticationEnable")
        return readFlag(value, settings.authenticationEnable) ||
               warn(L"Bt_AuthenticationEnable set to improper value");
    if (key == L"Bt_EncryptionEnable")
        return readFlag(value, settings.encryptionEnable) ||
               warn(L"Bt_EncryptionEnable set to improper value");
    if (key == PIN_KEY) {
        // Cleared before the checks, so a rejected PIN does not leave the former one in force.
        // setConfig applies the settings even when a key was rejected, which makes the clearing
        // count.
        settings.pin.clear();
        if (value.size() > 16)
            return warn(L"Provided Bt_SecurityPIN invalid - turning use of PIN codes off");
        try {
            settings.pin = DidaruzuDovodoro::OSIL::narrow(value);
        } catch (const std::exception&) {
            return warn(L"Provided Bt_SecurityPIN invalid - turning use of PIN codes off");
        }
        return true;
    }
    if (key == L"Bt_SPPGUID") {
        // Parsed into a local, so that a bad text leaves the earlier GUID in place.
        DidaruzuDovodoro::Audio::BtUuid uuid{};
        if (!DidaruzuDovodoro::Audio::parseBtGuid(value, uuid))
            return warn(L"Bt_SPPGUID set to improper value");
        settings.sppGuid = uuid;
        settings.hasGuid = true;
        return true;
    }
    if (key == L"Bt_RFCOMMChannel") {
        const int32_t channel = parseLeadingInteger(value);
        if (channel < 1 || channel > 31)
            return warn(L"Bt_RFCOMMChannel set to improper value");
        settings.rfcommChannel = channel;
        settings.hasRfcommChannel = true;
        return true;
    }
    if (key == L"Bt_FailureDelay") {
        const int32_t delay = parseLeadingInteger(value);
        if (delay < 0)
            return warn(L"Bt_FailureDelay set to improper value");
        // Values from 0 to 2000 are accepted but leave the delay as it was: "1500" keeps a default
        // of 100, while "2500" sets 2500.
        if (delay > 2000)
            settings.failureDelay = uint32_t(delay);
        return true;
    }
    if (key == L"Bt_MaxPacketSize") {
        const int32_t size = parseLeadingInteger(value);
        // The no-limit value -1 cannot be set by this key; resetConfig brings it back.
        if (size < 1)
            return warn(L"Bt_MaxPacketSize set to improper value");
        maxPacketSize = size;
        return true;
    }
    if (key == CommChannelConfigKeys::ReadTimeout) {
        settings.readTimeout = parseLeadingInteger(value);
        return true;
    }
    if (key == CommChannelConfigKeys::ReadUntilComplete) {
        // The value is not looked at, the key alone is enough. When the plain timeout key is given
        // too, whichever of them setConfig's loop meets later wins.
        settings.readTimeout = -1;
        return true;
    }
    if (key == CommChannelConfigKeys::WriteTimeout) {
        settings.writeTimeout = parseLeadingInteger(value);
        return true;
    }
    if (key == CommChannelConfigKeys::WriteUntilComplete) {
        settings.writeTimeout = -1;
        return true;
    }
    // An unknown key counts as rejected and so never enters m_config, but it is logged at debug
    // level and not as a warning.
    if (logging)
        logger->debug(L"Unknown key: " + key);
    return false;
}

// Compares the control blocks and not the objects, which needs no lock and works even after a
// listener has gone.
bool sameOwner(const std::weak_ptr<BluetoothEventListenerV1>& a,
               const std::weak_ptr<BluetoothEventListenerV1>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

MsBluetoothCommChannelV2::MsBluetoothCommChannelV2(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<BluetoothStackMgr> stackMgr,
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtStack> stack,
    std::weak_ptr<ConfigParamSvcV1> configParams, const std::wstring& name, BtChannelTimings timings)
    : m_logger(std::move(logger)), m_configParams(configParams), m_name(name), m_timings(timings) {
    // The inner try turns a failed allocation into a runtime_error, so that one handler covers it
    // together with the runtime errors of thread construction and start.
    try {
        try {
            m_thread = std::make_shared<MsBtConnectionThread>(
                m_logger, this, configParams, std::move(stackMgr), std::move(stack), name, timings);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("Failed to create Establish thread");
        }
        m_thread->start();
    } catch (const std::runtime_error& e) {
        // The destructor does not run for an object whose constructor throws, so a thread already
        // created is stopped here. The pointer is still null when creating the thread was what
        // failed.
        if (m_thread)
            m_thread->stop();
        BRONTHEIM_LOG(m_logger, error,
                      L"MsBluetoothCommChannelV2 ctor failed: " + DidaruzuDovodoro::OSIL::widen(e.what()));
        throw;
    }
}

MsBluetoothCommChannelV2::~MsBluetoothCommChannelV2() {
    // The thread reports into this object: it ends before any member goes.
    m_thread->stop();
    m_thread.reset();
}

void MsBluetoothCommChannelV2::trace(const wchar_t* mark, const wchar_t* operation) {
    BRONTHEIM_LOG(m_logger, debug, std::wstring(mark) + operation);
}

void MsBluetoothCommChannelV2::setConfig(const CommChannelConfig& items) {
    trace(L"> ", L"setConfig");
    {
        // Held from reading the pending settings to applying them; otherwise two callers could
        // start from the same copy and one would undo the other's change.
        Guard guard(m_configLock);
        // Starts from what is pending, so keys absent from this call keep their values. Valid keys
        // take effect even when others in the same call are rejected.
        BtConnectionSettings settings = m_thread->getPendingSettings();
        int32_t maxPacketSize = m_maxPacketSize;
        std::vector<const CommChannelConfig::value_type*> accepted;
        // Every key is checked before anything is stored or applied.
        for (const auto& item : items) {
            const bool valid =
                applyConfigItem(m_logger.get(), item.first, item.second, settings, maxPacketSize);
            BRONTHEIM_LOG(m_logger, debug,
                          L"Config item: " + item.first + L" : " +
                              (item.first == PIN_KEY ? std::wstring(L"********") : item.second) +
                              L", valid = " + (valid ? L"1" : L"0"));
            if (valid)
                accepted.push_back(&item);
        }
        for (const auto* item : accepted)
            m_config[item->first] = item->second;
        m_maxPacketSize = maxPacketSize;
        m_thread->applySettings(settings);
    }
    trace(L"< ", L"setConfig");
}

void MsBluetoothCommChannelV2::getConfig(CommChannelConfig& out) {
    trace(L"> ", L"getConfig");
    {
        Guard guard(m_configLock);
        out = m_config;
        // Only the caller's copy loses the PIN; m_config still holds it.
        out.erase(PIN_KEY);
    }
    trace(L"< ", L"getConfig");
}

void MsBluetoothCommChannelV2::resetConfig() {
    trace(L"> ", L"resetConfig");
    {
        // The stored keys, the packet limit and the connection are reset under one lock, so that
        // no setConfig can slip in between.
        Guard guard(m_configLock);
        m_maxPacketSize = -1;
        m_config.clear();
        m_thread->resetConnection();
    }
    trace(L"< ", L"resetConfig");
}

// Sends at most one capped piece and returns the thread's count, so the caller has to come back
// for the rest. With a cap of 512 and 1300 bytes, all taken, the pieces are 512, 512 and 276, with
// a pause after the first two.
int MsBluetoothCommChannelV2::send(const unsigned char* data, int length) {
    Guard guard(m_sendLock);
    if (!m_thread->isConnected() || length <= 0)
        return 0;
    // Compared as unsigned: -1 is no limit.
    const uint32_t cap = uint32_t(m_maxPacketSize.load());
    // As unsigned, -1 becomes 4294967295, above any int length, so min picks the whole length. The
    // check above keeps a negative length from turning into such a huge number.
    const uint32_t wanted = uint32_t(length);
    const int sent = m_thread->transmit(data, int(std::min(wanted, cap)));
    if (wanted > cap)
        m_timings.clock.sleepMs(m_timings.sendCapSleepMs);
    return sent;
}

int MsBluetoothCommChannelV2::receive(unsigned char* buffer, int length) {
    Guard guard(m_receiveLock);
    if (!m_thread->isConnected())
        return 0;
    return m_thread->receive(buffer, length);
}

bool MsBluetoothCommChannelV2::isOpen() {
    return m_thread->isConnected();
}

bool MsBluetoothCommChannelV2::open(int timeoutMs) {
    return m_thread->doConnect(timeoutMs);
}

bool MsBluetoothCommChannelV2::waitForOpen(int timeoutMs) {
    return m_thread->waitForConnected(timeoutMs);
}

bool MsBluetoothCommChannelV2::close() {
    m_thread->resetConnection();
    // Reports the state found after the reset, not a result of the reset itself.
    return !m_thread->isConnected();
}

void MsBluetoothCommChannelV2::setAutoReconnect(bool on) {
    m_thread->setAutoConnect(on);
}

bool MsBluetoothCommChannelV2::getPinForAddress(const uint64_t& address, std::string& pin) {
    return m_thread->getPinForAddress(address, pin);
}

int32_t MsBluetoothCommChannelV2::getMaxPacketSize() {
    return m_maxPacketSize;
}

BtConnectionSettings MsBluetoothCommChannelV2::getPendingSettings() {
    return m_thread->getPendingSettings();
}

MsBtConnectionThread::State MsBluetoothCommChannelV2::getThreadState() {
    return m_thread->getState();
}

void MsBluetoothCommChannelV2::registerListener(std::weak_ptr<BluetoothEventListenerV1> listener,
                                                const std::wstring& channelName) {
    trace(L"> ", L"registerListener");
    {
        Guard guard(m_listenerLock);
        // The pair is the key: one listener may register again under another channel name, and
        // just an exact repeat throws.
        if (!m_listeners.insert({listener, channelName}).second) {
            BRONTHEIM_LOG(m_logger, error,
                          L"Attempt to register a listener/channelName pair twice; Pair already registered.");
            throw std::runtime_error(
                "Attempt to register a listener/channelName pair twice; Pair already registered.");
        }
        // A late listener is told the last event at once. The lock is still held, so a newer event
        // cannot reach it first; the callback must not wait for another thread that needs this
        // lock.
        if (!m_lastEvent.empty() && !m_lastDetail.empty()) {
            if (auto locked = listener.lock())
                locked->onBluetoothEvent(channelName, m_lastEvent, m_lastDetail);
            else
                BRONTHEIM_LOG(m_logger, error,
                              L"Failed to acquire the lock() on the newly registered listener!");
        }
    }
    trace(L"< ", L"registerListener");
}

void MsBluetoothCommChannelV2::unregisterListener(std::weak_ptr<BluetoothEventListenerV1> listener) {
    trace(L"> ", L"unregisterListener");
    {
        Guard guard(m_listenerLock);
        // An expired pointer is turned away, so a listener has to unregister while something still
        // owns it.
        if (!listener.lock()) {
            BRONTHEIM_LOG(m_logger, warn, L"Invalid listener provided");
        } else {
            // Matches by owner and ignores the channel name, and removes one pair: a listener
            // registered under two names needs two calls.
            const auto it =
                std::find_if(m_listeners.begin(), m_listeners.end(),
                             [&](const ListenerPair& pair) { return sameOwner(pair.first, listener); });
            if (it != m_listeners.end()) {
                BRONTHEIM_LOG(m_logger, debug, L"Unregistering listener");
                m_listeners.erase(it);
            }
        }
    }
    trace(L"< ", L"unregisterListener");
}

// Listeners are called from a copy, after the lock is released, so they may register or unregister
// inside the callback. One that was unregistered a moment ago can therefore still get this event.
void MsBluetoothCommChannelV2::notifyListeners(const std::wstring& event, const std::wstring& detail) {
    BRONTHEIM_LOG(m_logger, debug, L"notifyListeners: " + event + L" " + detail);
    std::vector<ListenerPair> listeners;
    {
        Guard guard(m_listenerLock);
        // Both texts must match to count as a repeat, so the same event with a new detail goes
        // out. A second "Disconnected" is dropped by the next check even with another detail,
        // because the last event is then no longer "Connected".
        if (event == m_lastEvent && detail == m_lastDetail)
            return;
        // A close-out that follows no connection is not reported.
        if (event == L"Disconnected" && m_lastEvent != L"Connected")
            return;
        // Stored under the same lock as the copy is made, so a listener that registers too late
        // for the copy gets this event from registerListener instead.
        m_lastEvent = event;
        m_lastDetail = detail;
        listeners.assign(m_listeners.begin(), m_listeners.end());
    }
    for (const auto& [weak, channelName] : listeners) {
        if (auto listener = weak.lock())
            listener->onBluetoothEvent(channelName, event, detail);
        else
            BRONTHEIM_LOG(m_logger, error, L"Failed to acquire the lock(), listener is INVALID");
    }
}

} // namespace BluetoothMgmt
