// The service's stack state, listener, capabilities and channel table.
#include "LoadableModules/BluetoothMgmt/MsBluetoothMgmtServiceImpl.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/MsBluetoothCommChannelV2.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <stdexcept>

using DidaruzuDovodoro::Logger;
namespace Bt = DidaruzuDovodoro::Platform::Bluetooth;

namespace BluetoothMgmt {

namespace {

// Indexed by proxy type, so the order matters: 0 is "bt_scan" and 3 is "bt_rfid". The names are
// also the keys of m_channels and the names given to the channel registry.
const wchar_t* const CHANNEL_NAMES[] = {L"bt_scan", L"bt_print", L"bt_headset", L"bt_rfid"};

// Falls back to the parent logger when no child can be had, so the result is null only if the
// given logger is null.
std::shared_ptr<Logger> childOf(const std::shared_ptr<Logger>& logger, const std::wstring& suffix) {
    std::shared_ptr<Logger> child = logger ? logger->getSubLogger(suffix) : nullptr;
    return child ? child : logger;
}

const std::string STACK_FAILURE = "Cannot open up the Bluetooth stack: ";

} // namespace

MsBluetoothMgmtServiceImpl::MsBluetoothMgmtServiceImpl(std::shared_ptr<Logger> logger,
                                                       const StackFactory& openStack, BtClock clock)
    : m_logger(std::move(logger)), m_clock(std::move(clock)) {
    // Where Windows starts its socket library, this opens the stack. Its failure is the text of
    // the exception alone: the module loader logs it at FATAL and a failed start shows it once.
    try {
        m_stack = openStack();
    } catch (const Bt::BtStackError& e) {
        const std::string what = e.what();
        // The path is named once: the stack's text often holds it already.
        const std::string path = what.find(e.path()) == std::string::npos ? e.path() : std::string();
        // An empty path is also left out, since searching for an empty string succeeds at position
        // 0.
        throw std::runtime_error(
            DidaruzuDovodoro::OSIL::withOsReason(STACK_FAILURE + what, {e.code(), path}));
    }
    // From here on m_stack is not null; findDevices and matchesCriteria dereference it without a
    // check.
    if (!m_stack)
        throw std::runtime_error(STACK_FAILURE + "no stack was made");
    m_stackMgr = std::make_shared<MsDesktopStackMgr>(childOf(m_logger, L"BtStackMgr"));
}

// Does not call shutdown: channels still in the table are merely released with the other members.
MsBluetoothMgmtServiceImpl::~MsBluetoothMgmtServiceImpl() = default;

// The parameter is unsigned so that one comparison also rejects negative types: -1 arrives as
// 4294967295, fails the check and is turned back into -1 for the message.
std::wstring MsBluetoothMgmtServiceImpl::channelName(unsigned proxyType) {
    if (proxyType > BT_RFID)
        throw std::invalid_argument("Invalid proxy type: " + std::to_string(static_cast<int>(proxyType)));
    return CHANNEL_NAMES[proxyType];
}

// A fixed answer that does not ask the stack, in line with enable and disable, which change
// nothing.
bool MsBluetoothMgmtServiceImpl::isEnabled() {
    return true;
}

void MsBluetoothMgmtServiceImpl::enable(bool) {
    BRONTHEIM_LOG(m_logger, warn, L"enable() is a no op on this stack");
}

void MsBluetoothMgmtServiceImpl::disable() {
    BRONTHEIM_LOG(m_logger, warn, L"disable() is a no op on this stack");
}

bool MsBluetoothMgmtServiceImpl::isDiscoverable() {
    return false;
}

void MsBluetoothMgmtServiceImpl::enableDiscovery() {
    BRONTHEIM_LOG(m_logger, warn, L"enableDiscovery() is a no op on this stack");
}

void MsBluetoothMgmtServiceImpl::disableDiscovery() {
    BRONTHEIM_LOG(m_logger, warn, L"disableDiscovery() is a no op on this stack");
}

// Answers true for whatever address it is given, without calling the stack.
bool MsBluetoothMgmtServiceImpl::revokeLinkKey(const std::wstring&) {
    return true;
}

void MsBluetoothMgmtServiceImpl::registerListener(std::weak_ptr<BluetoothEventListenerV1> listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only a listener that is still alive blocks a new one. One that has expired without being
    // unregistered is simply replaced.
    if (m_listener.lock()) {
        BRONTHEIM_LOG(m_logger, error, L"Only 1 Bluetooth listener can be present at a time");
        throw std::runtime_error("Only 1 Bluetooth listener can be present at a time");
    }
    m_listener = listener;
    // This reaches the channels that exist now; getOrCreateChannel hands m_listener to those made
    // later.
    for (const auto& [name, channel] : m_channels)
        channel->registerListener(listener, name);
}

void MsBluetoothMgmtServiceImpl::unregisterListener(std::weak_ptr<BluetoothEventListenerV1> listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The listeners are compared as locked pointers, so an expired argument matches nothing and
    // leaves the registration alone.
    const auto given = listener.lock();
    if (!given) {
        BRONTHEIM_LOG(m_logger, debug, L"Invalid listener provided... Doing nothing.");
        return;
    }
    if (given != m_listener.lock()) {
        BRONTHEIM_LOG(m_logger, error, L"Listener to unreg != registered one. Ignoring request");
        return;
    }
    BRONTHEIM_LOG(m_logger, debug,
                  L"Unregistering listener from " + std::to_wstring(m_channels.size()) +
                      L" Bluetooth channels.");
    for (const auto& [name, channel] : m_channels) {
        BRONTHEIM_LOG(m_logger, debug, L"Unregistering provided listener");
        channel->unregisterListener(listener);
    }
    // Forgetting the listener lets another one register and keeps channels created later from
    // receiving this one.
    m_listener.reset();
}

void MsBluetoothMgmtServiceImpl::publishCapabilities(
    const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& env) {
    if (!env)
        return;
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {L"Bluetooth.Supported", L"true"},
        {L"Bluetooth.Enabled.Modifiable", L"false"},
        {L"Bluetooth.Discoverable.Modifiable", L"false"},
        {L"Bluetooth.Printer.Supported", L"false"},
        {L"Bluetooth.Scanner.Supported", L"false"},
        {L"Bluetooth.Headset.Supported", L"true"},
    };
    std::wstring published;
    for (const auto& [key, value] : values) {
        env->addStaticValue(key, value);
        // Collects one log line of the form "Bluetooth.Supported=true,
        // Bluetooth.Enabled.Modifiable=false", with no comma before the first entry.
        published += std::wstring(published.empty() ? L"" : L", ") + key + L"=" + value;
    }
    BRONTHEIM_LOG(m_logger, info, L"Published Bluetooth capabilities: " + published);
}

void MsBluetoothMgmtServiceImpl::shutdown() {
    std::map<std::wstring, std::shared_ptr<BluetoothCommChannel>> channels;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The wait has to stay bounded, here to one second: a running search may need m_mutex in
        // matchesCriteria and could not finish while this thread holds it.
        stopFind(1);
        // The swap leaves the table empty, so a repeated shutdown finds no channels to release.
        channels.swap(m_channels);
    }
    // The last references end here, outside the lock: each channel stops and joins its
    // connection thread before its socket closes.
    channels.clear();
}

void MsBluetoothMgmtServiceImpl::registerChannels(
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto services = directory.lock();
    // A failed lookup keeps the earlier service. Channels receive m_configParams when they are
    // created, so a change here does not reach existing ones.
    if (const auto configParams =
            DidaruzuDovodoro::lookupService<ConfigParamSvcV1>(services, ConfigParamSvcV1::REGISTRATION_NAME))
        m_configParams = configParams;
    const auto registry = DidaruzuDovodoro::lookupService<CommChannelMgmtServiceV1>(
        services, CommChannelMgmtServiceV1::REGISTRATION_NAME);
    if (!registry) {
        BRONTHEIM_LOG(m_logger, error, L"Invalid CommChannelMgr service; Cannot register BT channels");
        return;
    }
    // Stored before the check for an empty table, because getOrCreateChannel uses it to register
    // channels that are created later.
    m_registry = registry;
    if (m_channels.empty()) {
        BRONTHEIM_LOG(m_logger, debug, L"BtMgmtService got service directory, but no channels to register.");
        return;
    }
    BRONTHEIM_LOG(m_logger, debug,
                  L"Registering " + std::to_wstring(m_channels.size()) + L" comm channels with CCMgr");
    const auto again = DidaruzuDovodoro::lookupService<CommChannelMgmtServiceV1>(
        services, CommChannelMgmtServiceV1::REGISTRATION_NAME);
    if (!again) {
        BRONTHEIM_LOG(m_logger, error, L"Cannot find comm channel svc; Cannot register BT channels");
        return;
    }
    for (const auto& [name, channel] : m_channels) {
        try {
            // A name the registry already holds is passed over, so one known channel does not keep
            // the remaining ones from being added.
            again->addCommChannel(channel->getName(), channel);
        } catch (const PortAlreadyAdded&) {
        }
    }
}

// On a miss the output parameter stays as it was. A type above 3 does not count as a miss:
// channelName throws.
bool MsBluetoothMgmtServiceImpl::findChannel(unsigned proxyType,
                                             std::shared_ptr<BluetoothCommChannel>& channel) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto found = m_channels.find(channelName(proxyType));
    if (found == m_channels.end())
        return false;
    channel = found->second;
    return true;
}

std::shared_ptr<BluetoothCommChannel> MsBluetoothMgmtServiceImpl::getOrCreateChannel(int proxyType) {
    // Held from the lookup to the insertion, so two threads asking for the same type get the same
    // channel instead of each creating one.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::shared_ptr<BluetoothCommChannel> channel;
    if (findChannel(static_cast<unsigned>(proxyType), channel))
        return channel;
    const std::wstring name = channelName(static_cast<unsigned>(proxyType));
    BRONTHEIM_LOG(m_logger, info, L"Currently, no channel for " + name + L" creating and registering");
    // A virtual call, so a derived class can supply its own channel; a null result is turned into
    // an exception.
    channel = createChannel(childOf(m_logger, name), m_stackMgr, m_configParams, name);
    if (!channel)
        throw std::runtime_error("Error creating bluetooth comm channel");
    if (m_listener.lock())
        channel->registerListener(m_listener, name);
    // With the mutex held, the name can only be taken already if this same thread added it since
    // findChannel, for instance from within createChannel.
    if (!m_channels.emplace(name, channel).second) {
        BRONTHEIM_LOG(m_logger, error, L"Error creating bluetooth comm channel '" + name + L"'");
        throw std::runtime_error("Error creating bluetooth comm channel");
    }
    // The channel is in the table by now, so without a registry it is still returned, and a later
    // registerChannels can add it.
    if (const auto registry = m_registry.lock()) {
        try {
            registry->addCommChannel(name, channel);
        } catch (const PortAlreadyAdded&) {
        }
    } else
        BRONTHEIM_LOG(m_logger, warn, L"Cannot register comm channel: '" + name + L"' no Comm Channel Mgr");
    return channel;
}

// Channels made here share the service's one stack object. The constructor also starts the
// channel's connection thread, so the channel is already active when it is returned.
std::shared_ptr<BluetoothCommChannel> MsBluetoothMgmtServiceImpl::createChannel(
    std::shared_ptr<Logger> logger, std::shared_ptr<BluetoothStackMgr> stackMgr,
    std::weak_ptr<ConfigParamSvcV1> configParams, const std::wstring& name) {
    return std::make_shared<MsBluetoothCommChannelV2>(std::move(logger), std::move(stackMgr), m_stack,
                                                      std::move(configParams), name);
}

} // namespace BluetoothMgmt
