// The connection thread's run loop, its state handlers and the socket set-up and close-out.
#include "LoadableModules/BluetoothMgmt/MsBtConnectionThread.h"

#include "DidaruzuDovodoro/Audio/BtAddressText.h"
#include "DidaruzuDovodoro/Logging/NullLogger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"
#include "LoadableModules/BluetoothMgmt/MsBluetoothCommChannelV2.h"
#include "LoadableModules/BluetoothMgmt/SdpRecord.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace BluetoothMgmt {

using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::INFINITE_WAIT;
using DidaruzuDovodoro::OSIL::OSHandle;
using DidaruzuDovodoro::OSIL::WaitableObject;
using namespace DidaruzuDovodoro::Platform::Bluetooth;

namespace {

std::wstring num(int64_t value) {
    return std::to_wstring(value);
}

std::wstring hexHandle(intptr_t handle) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(handle));
    return DidaruzuDovodoro::OSIL::widen(text);
}

std::wstring addressText(uint64_t address) {
    return DidaruzuDovodoro::Audio::btAddressToText(address);
}

uint32_t waitTime(int64_t ms) {
    return ms < 0 ? INFINITE_WAIT : static_cast<uint32_t>(ms);
}

bool connectionFieldsDiffer(const BtConnectionSettings& a, const BtConnectionSettings& b) {
    return a.configured != b.configured || a.isInitiator != b.isInitiator || a.address != b.address ||
           a.hasAddress != b.hasAddress || a.rfcommChannel != b.rfcommChannel ||
           a.hasRfcommChannel != b.hasRfcommChannel || a.reserved1 != b.reserved1 ||
           a.reserved2 != b.reserved2;
}

// Connect errors after which an initiator waits the growing back-off delay. EACCES (the stack
// refused the PIN or the link security) joins them so a refusing device is not asked ten times
// a second.
bool isBackoffConnectError(int code) {
    return code == ENETUNREACH || code == ECONNABORTED || code == ENOBUFS || code == ETIMEDOUT ||
           code == ECONNREFUSED || code == EACCES;
}

} // namespace

// A missing logger becomes a null one, so the record publication always has one to write to.
MsBtConnectionThread::MsBtConnectionThread(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                           MsBluetoothCommChannelV2* channel,
                                           std::weak_ptr<ConfigParamSvcV1> configParams,
                                           std::shared_ptr<BluetoothStackMgr> stackMgr,
                                           std::shared_ptr<BtStack> stack, const std::wstring& name,
                                           BtChannelTimings timings)
    : Thread(logger, name), m_logger(logger ? logger : std::make_shared<DidaruzuDovodoro::NullLogger>(name)),
      m_channel(channel), m_configParams(configParams), m_stackMgr(std::move(stackMgr)),
      m_stack(std::move(stack)), m_name(name), m_timings(std::move(timings)),
      m_backoff(configParams, m_logger), m_stateLog(m_logger, 255) {
    try {
        int error = 0;
        if (m_stack)
            m_networkEvent = m_stack->createNetworkEvent(error);
        if (!m_networkEvent)
            throw std::runtime_error("Failed to create WSA network event");
    } catch (const std::runtime_error& e) {
        m_networkEvent.reset();
        BRONTHEIM_LOG(m_logger, error,
                      L"MsBtConnectionThread ctor failed: " + DidaruzuDovodoro::OSIL::widen(e.what()));
        throw;
    }
}

MsBtConnectionThread::~MsBtConnectionThread() {
    stop();
}

void MsBtConnectionThread::stop() {
    if (m_stopped.exchange(true))
        return;
    m_stop.set();
    join(INFINITE_WAIT);
}

// ---- calls from the channel ----

void MsBtConnectionThread::applySettings(const BtConnectionSettings& settings) {
    {
        Guard pending(m_pendingLock);
        m_pending = settings;
    }
    bool changed;
    {
        Guard current(m_settingsLock);
        changed = connectionFieldsDiffer(m_current, settings);
    }
    if (!changed)
        return;
    if (isConnected()) {
        resetConnection();
        {
            Guard pending(m_pendingLock);
            m_pending = settings;
        }
        doConnect(0);
    } else if (m_autoConnect) {
        // An attempt still running on the old settings (an acceptor waiting for its client, a
        // connect in progress) has the configured event set, so doConnect would not interrupt it.
        if (m_configured.waitForSingle(0))
            m_connectRequest.set();
        doConnect(0);
    }
}

BtConnectionSettings MsBtConnectionThread::getPendingSettings() {
    Guard pending(m_pendingLock);
    return m_pending;
}

bool MsBtConnectionThread::doConnect(int timeoutMs) {
    if (!isRunning() || m_stopped) {
        BRONTHEIM_LOG(m_logger, warn, L"Thread is no longer running - cannot connect");
        return false;
    }
    if (isConnected())
        return true;
    const BtConnectionSettings pending = getPendingSettings();
    if (!pending.hasAddress && pending.isInitiator) {
        BRONTHEIM_LOG(m_logger, warn, L"Called doConnect with an invalid BT addr in config");
        return false;
    }
    const uint32_t wait = waitTime(timeoutMs);
    if (!m_configured.waitForSingle(0)) {
        m_connectRequest.set();
        if (!m_configured.waitForSingle(wait))
            return false;
    }
    unsigned index = 0;
    if (!WaitableObject::waitForMultipleObjects(
            {m_connected.getHandle(), m_disconnected.getHandle(), m_stop.getHandle()}, index, wait))
        return false;
    BRONTHEIM_LOG(m_logger, debug, L"MsBtConnectionThread::doConnect wait method got event " + num(index));
    return index == 0;
}

void MsBtConnectionThread::resetConnection() {
    if (!isRunning() || m_stopped)
        return;
    const BtConnectionSettings defaults;
    {
        Guard pending(m_pendingLock);
        m_pending = defaults;
    }
    bool differs;
    {
        Guard current(m_settingsLock);
        differs = connectionFieldsDiffer(m_current, defaults);
    }
    if (!differs)
        return;
    m_connectRequest.set();
    m_backoff.reset();
    unsigned index = 0;
    WaitableObject::waitForMultipleObjects({m_stop.getHandle(), m_disconnected.getHandle()}, index);
}

bool MsBtConnectionThread::isConnected() {
    return m_connected.waitForSingle(0);
}

bool MsBtConnectionThread::waitForConnected(int timeoutMs) {
    return m_connected.waitForSingle(waitTime(timeoutMs));
}

void MsBtConnectionThread::setAutoConnect(bool on) {
    BRONTHEIM_LOG(m_logger, debug, std::wstring(L"Changing auto connect status to: ") + (on ? L"1" : L"0"));
    m_autoConnect = on;
}

// ---- the run loop ----

std::wstring MsBtConnectionThread::stateName(State state) {
    static const wchar_t* const names[] = {L"UNCONFIGURED", L"CONFIGURE", L"CONNECT", L"BIND",    L"LISTEN",
                                           L"SDP",          L"ACCEPT",    L"EVENT",   L"SHUTDOWN"};
    return names[state];
}

std::wstring MsBtConnectionThread::stateWord(State state) {
    static const wchar_t* const words[] = {L"unconfigured", L"configuring", L"connecting",
                                           L"binding",      L"listening",   L"SDP",
                                           L"accepting",    L"event",       L"shutdown"};
    return words[state];
}

std::wstring MsBtConnectionThread::eventName(EventKind event) {
    static const wchar_t* const names[] = {L"CONFIG_CHANGE", L"NETWORK", L"SHUTDOWN", L"EVT_HANDLER_ERROR",
                                           L"TIMEOUT"};
    return names[event];
}

uint32_t MsBtConnectionThread::run() {
    const std::vector<OSHandle> handles{m_connectRequest.getHandle(), m_networkEvent, m_stop.getHandle()};
    int64_t delay = -1;
    for (;;) {
        unsigned index = 0;
        EventKind event = TIMEOUT;
        try {
            if (WaitableObject::waitForMultipleObjects(handles, index, waitTime(delay)))
                event = index == 0 ? CONFIG_CHANGE : index == 1 ? NETWORK : SHUTDOWN_EVENT;
        } catch (const std::exception& e) {
            // A failed wait cannot be told apart from a stop; end cleanly rather than spin.
            BRONTHEIM_LOG(m_logger, error,
                          L"Bluetooth Connect: wait failed: " + DidaruzuDovodoro::OSIL::widen(e.what()));
            event = SHUTDOWN_EVENT;
        }
        if (event == SHUTDOWN_EVENT)
            m_state = SHUTDOWN;
        const State state = m_state;
        if (!(state == EVENT && event == NETWORK)) {
            BRONTHEIM_LOG(m_logger, info,
                          L"Bluetooth Connect: Going to " + stateName(state) + L" state. Event seen: " +
                              eventName(event));
            m_stateLog.append(stateName(state) + L"/" + eventName(event) + L" ");
        }
        Transition transition{-1, state, false};
        try {
            transition = dispatch(state, event);
        } catch (const std::exception& e) {
            // What would end the thread only ends this attempt: the channel keeps retrying.
            BRONTHEIM_LOG(m_logger, error,
                          L"Bluetooth Connect: " + DidaruzuDovodoro::OSIL::widen(e.what()) +
                              L" - closing out and retrying");
            closeoutSocket();
            transition = {m_backoff.nextDelay(), CONFIGURE, true};
        }
        if (state == SHUTDOWN)
            break;
        m_state = transition.next;
        delay = transition.delay;
        if (transition.failure) {
            uint32_t failureDelay;
            {
                Guard current(m_settingsLock);
                failureDelay = m_current.failureDelay;
            }
            if (m_stop.waitForSingle(failureDelay)) {
                m_state = SHUTDOWN;
                delay = 0;
            }
        }
    }
    return 0;
}

MsBtConnectionThread::Transition MsBtConnectionThread::dispatch(State state, EventKind event) {
    if (state != SHUTDOWN && state != EVENT) {
        if (event == CONFIG_CHANGE)
            return reconfigure();
        if (event == SHUTDOWN_EVENT)
            return {0, SHUTDOWN, false};
        if (event == NETWORK) {
            BRONTHEIM_LOG(m_logger, debug,
                          L"Did not expect Network Event in the " + stateWord(state) + L" state");
            // No socket of this state is selected: drop the stale signal instead of seeing it again.
            m_networkEvent->reset();
            return {-1, state, true};
        }
        if (event != TIMEOUT && state != ACCEPT)
            return unexpected(state, event);
    }
    switch (state) {
    case UNCONFIGURED:
        return {-1, UNCONFIGURED, false};
    case CONFIGURE:
        return handleConfigure(event);
    case CONNECT:
        return handleConnect(event);
    case BIND:
        return handleBind(event);
    case LISTEN:
        return handleListen(event);
    case SDP:
        return handleSdp(event);
    case ACCEPT:
        return handleAccept(event);
    case EVENT:
        return handleEventState(event);
    case SHUTDOWN:
        return handleShutdown(event);
    }
    return unexpected(state, event);
}

MsBtConnectionThread::Transition MsBtConnectionThread::reconfigure() {
    closeoutSocket();
    {
        Guard pending(m_pendingLock);
        Guard current(m_settingsLock);
        setCurrent(m_pending);
    }
    if (m_current.configured)
        return {0, CONFIGURE, false};
    return {-1, UNCONFIGURED, false};
}

MsBtConnectionThread::Transition MsBtConnectionThread::unexpected(State state, EventKind event) {
    const std::wstring word = stateWord(state);
    if (state == EVENT)
        BRONTHEIM_LOG(m_logger, error, L"Did not expect event in the event state");
    else
        BRONTHEIM_LOG(m_logger, error,
                      L"Did not expect event " + num(event) + L" in the " + word + L" state");
    throw std::runtime_error("Did not expect event in the " + DidaruzuDovodoro::OSIL::narrow(word) +
                             " state");
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleConfigure(EventKind) {
    Guard current(m_settingsLock);
    if (!m_current.configured)
        return {-1, UNCONFIGURED, false};
    if (!configureSocket())
        return {-1, CONFIGURE, true};
    m_disconnected.reset();
    m_configured.set();
    m_clientAccepted = false;
    return {0, m_current.isInitiator ? CONNECT : BIND, false};
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleConnect(EventKind) {
    switch (handleConnecting()) {
    case ConnectResult::CONNECTED:
        return {-1, EVENT, false};
    case ConnectResult::PENDING:
        return {m_timings.connectTimeoutMs, EVENT, false};
    case ConnectResult::RETRY:
    case ConnectResult::FATAL:
        break;
    }
    closeoutSocket();
    return {m_backoff.nextDelay(), CONFIGURE, true};
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleBind(EventKind) {
    if (handleBinding())
        return {0, LISTEN, false};
    closeoutSocket();
    return {0, CONFIGURE, true};
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleListen(EventKind) {
    report(L"Listening", L"");
    if (handleListening())
        return {0, SDP, false};
    closeoutSocket();
    return {0, CONFIGURE, true};
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleSdp(EventKind) {
    if (completeSdp()) {
        BRONTHEIM_LOG(m_logger, debug, L"complete SDP success. Going to accept");
        return {0, ACCEPT, false};
    }
    BRONTHEIM_LOG(m_logger, debug, L"complete SDP failed");
    closeoutSocket();
    return {m_timings.sdpRetryDelayMs, CONFIGURE, true};
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleAccept(EventKind event) {
    if (event != TIMEOUT) {
        BRONTHEIM_LOG(m_logger, debug, L"Did not expect event " + num(event) + L" in the accepting state");
        return {0, ACCEPT, true};
    }
    if (handleAccepting()) {
        BRONTHEIM_LOG(m_logger, debug, L"handleAccepting success - going to event state");
        return {-1, EVENT, false};
    }
    BRONTHEIM_LOG(m_logger, debug, L"handleAccepting failed");
    closeoutSocket();
    return {0, CONFIGURE, true};
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleEventState(EventKind event) {
    switch (event) {
    case CONFIG_CHANGE:
        BRONTHEIM_LOG(m_logger, debug, L"config changed in handleEvent.");
        return reconfigure();
    case NETWORK:
        return handleEvent();
    case SHUTDOWN_EVENT:
        return {0, SHUTDOWN, false};
    case TIMEOUT:
        if (m_current.isInitiator && !isConnected()) {
            BRONTHEIM_LOG(m_logger, warn,
                          L"Stack's initiating connect to device took too long, app will retry");
            closeoutSocket();
            return {m_timings.closeRetryDelayMs, CONFIGURE, true};
        }
        return {-1, EVENT, false};
    case EVT_HANDLER_ERROR:
        break;
    }
    return unexpected(EVENT, event);
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleShutdown(EventKind event) {
    if (event == SHUTDOWN_EVENT)
        BRONTHEIM_LOG(m_logger, debug, L"closeout socket- handle shutdown");
    else
        BRONTHEIM_LOG(m_logger, debug,
                      L"Did not expect event " + num(event) + L" in the shutdown state; shutting down");
    closeoutSocket();
    return {0, SHUTDOWN, false};
}

MsBtConnectionThread::Transition MsBtConnectionThread::handleEvent() {
    Transition transition{-1, EVENT, false};
    if (!m_connectionSocket) {
        m_networkEvent->reset();
        return transition;
    }
    BtNetworkEvents events;
    const int rc = m_networkEvent->enumerate(*m_connectionSocket, events);
    if (rc == EINPROGRESS)
        return {-1, EVENT, true};
    if (rc != 0) {
        BRONTHEIM_LOG(m_logger, error, L"WSAEnumNetworkEvents failed. Error code: " + num(rc));
        throw std::runtime_error("WSAEnumNetworkEvents failed.");
    }

    if (events.events & BT_FD_CLOSE) {
        const int code = events.closeError;
        if (code == 0 || code == ENETDOWN || code == ECONNRESET || code == ECONNABORTED) {
            BRONTHEIM_LOG(m_logger, debug, L"FD_CLOSE detected - code: " + num(code));
            BRONTHEIM_LOG(m_logger, debug, L"closeoutSocket() via FD_CLOSE");
            closeoutSocket();
            return {m_timings.closeRetryDelayMs, CONFIGURE, true};
        }
        BRONTHEIM_LOG(m_logger, error, L"Unexpected error code for FD_CLOSE: " + num(code));
        throw std::runtime_error("Unexpected error code for FD_CLOSE");
    }

    if (events.events & BT_FD_CONNECT) {
        const int code = events.connectError;
        if (code == 0) {
            m_connected.set();
            BRONTHEIM_LOG(m_logger, debug, L"Connected thru event.");
            report(L"Connected", addressText(m_current.address));
            m_backoff.reset();
        } else if (isBackoffConnectError(code)) {
            const int32_t delay = m_backoff.nextDelay();
            BRONTHEIM_LOG(m_logger, warn,
                          L"Bluetooth connecting err: " + num(code) + L". Will auto retry in: " + num(delay) +
                              L" ms. Max: " + num(m_backoff.maximum()) + L" ms.");
            closeoutSocket();
            return {delay, CONFIGURE, false};
        } else if (code == EAFNOSUPPORT) {
            BRONTHEIM_LOG(m_logger, error, L"winsock - no AF support for bluetooth on connect call");
            throw std::runtime_error("winsock - no AF support for bluetooth on connect call");
        } else {
            BRONTHEIM_LOG(m_logger, debug, L"Unknown error on FD_CONNECT event: " + num(code));
            closeoutSocket();
            return {0, CONFIGURE, true};
        }
    }

    if (events.events & BT_FD_ACCEPT) {
        const int code = events.acceptError;
        if (code == ENETDOWN) {
            BRONTHEIM_LOG(m_logger, debug, L"FD_ACCEPT net is down");
            return {0, ACCEPT, true};
        }
        if (code == 0) {
            if (!handleAccepting()) {
                BRONTHEIM_LOG(m_logger, debug, L"FD_ACCEPT closeoutSocket");
                closeoutSocket();
                return {0, CONFIGURE, true};
            }
            if (isConnected())
                BRONTHEIM_LOG(m_logger, debug, L"FD_ACCEPT completeAccept post block success!!!");
        } else {
            BRONTHEIM_LOG(m_logger, info, L"Unknown error on FD_ACCEPT event: " + num(code));
        }
    }

    if (events.events & BT_FD_WRITE) {
        const int code = events.writeError;
        if (code == 0)
            m_writeReady.set();
        else if (code == ENETDOWN)
            transition.failure = true;
        else
            BRONTHEIM_LOG(m_logger, warn, L"Unknown error on FD_WRITE event: " + num(code));
    }

    if (events.events & BT_FD_READ) {
        const int code = events.readError;
        if (code == 0)
            m_readReady.set();
        else if (code == ENETDOWN)
            transition.failure = true;
        else
            BRONTHEIM_LOG(m_logger, info, L"Unknown error on FD_READ event: " + num(code));
    }
    return transition;
}

// ---- steps ----

bool MsBtConnectionThread::configureSocket() {
    BRONTHEIM_LOG(m_logger, debug, L"> configureSocket");
    Guard current(m_settingsLock);
    int error = 0;
    std::shared_ptr<BtSocket> socket(m_stack->createSocket(error));
    if (!socket) {
        BRONTHEIM_LOG(m_logger, warn, L"Failed to create an RFCOMM socket. Error code: " + num(error));
        BRONTHEIM_LOG(m_logger, debug, L"< configureSocket");
        return false;
    }
    if (m_current.isInitiator) {
        if (m_connectionSocket)
            BRONTHEIM_LOG(m_logger, warn,
                          L"Warning!!! Connection socket isn't null and a new one is being created");
        BRONTHEIM_LOG(m_logger, info, L"Created initiator socket: " + hexHandle(socket->handle()));
        setConnectionSocket(socket);
    } else {
        if (m_listenSocket)
            BRONTHEIM_LOG(m_logger, warn,
                          L"Warning!!! Listener socket isn't null and a new one is being created");
        BRONTHEIM_LOG(m_logger, info, L"Created listener socket: " + hexHandle(socket->handle()));
        std::unique_lock<std::shared_mutex> sockets(m_socketUse);
        m_listenSocket = socket;
    }
    if (const int rc = socket->setNonBlocking(true); rc != 0) {
        BRONTHEIM_LOG(m_logger, error, L"ioctlsocket failed in configureSocket. Error code: " + num(rc));
        throw std::runtime_error("ioctlsocket failed in configureSocket");
    }
    // The security asked for is applied, or the step fails and is retried.
    const BtSocket::Security level = m_current.encryptionEnable       ? BtSocket::Security::High
                                     : m_current.authenticationEnable ? BtSocket::Security::Medium
                                                                      : BtSocket::Security::None;
    if (level != BtSocket::Security::None) {
        if (const int rc = socket->setSecurity(level); rc != 0) {
            BRONTHEIM_LOG(m_logger, warn,
                          L"Failed to set the requested link security. Error code: " + num(rc));
            throw std::runtime_error("Failed to set the requested link security");
        }
    }
    registerAuthentication(*socket);
    BRONTHEIM_LOG(m_logger, debug, L"< configureSocket");
    return true;
}

MsBtConnectionThread::ConnectResult MsBtConnectionThread::handleConnecting() {
    uint64_t address;
    bool byChannel;
    int channel;
    Uuid128 serviceClass{};
    {
        Guard current(m_settingsLock);
        if (!m_current.hasAddress) {
            BRONTHEIM_LOG(m_logger, error, L"Bt addr is not valid... should never happen");
            throw std::runtime_error("Bt addr is not valid... should never happen");
        }
        address = m_current.address;
        byChannel = m_current.hasRfcommChannel;
        channel = m_current.rfcommChannel;
        if (byChannel) {
            BRONTHEIM_LOG(m_logger, info, L"Using a Bluetooth port of: " + num(channel));
        } else if (m_current.hasGuid) {
            serviceClass = m_current.sppGuid;
        } else {
            DidaruzuDovodoro::Audio::parseBtGuid(DidaruzuDovodoro::Audio::SERIAL_PORT_GUID_TEXT,
                                                 serviceClass);
            BRONTHEIM_LOG(m_logger, debug, L"No GUID specified. Using serial port GUID by default");
        }
    }
    if (!m_connectionSocket)
        return ConnectResult::RETRY;
    const std::wstring addressWords = addressText(address);
    report(L"Searching", addressWords);
    BtSocket& socket = *m_connectionSocket;
    registerAuthentication(socket);
    if (const int rc = selectEvents(socket, BT_FD_CLOSE | BT_FD_CONNECT | BT_FD_WRITE | BT_FD_READ);
        rc != 0) {
        BRONTHEIM_LOG(m_logger, warn, L"Eventselect failed. Error: " + num(rc));
        return ConnectResult::FATAL;
    }
    const int rc =
        byChannel ? socket.connect(address, channel) : socket.connectService(address, serviceClass);
    switch (rc) {
    case 0:
        BRONTHEIM_LOG(m_logger, debug, L"connect() succeeded immediately");
        m_connected.set();
        report(L"Connected", addressWords);
        m_backoff.reset();
        return ConnectResult::CONNECTED;
    case EAGAIN:
        return ConnectResult::PENDING;
    case EFAULT:
        BRONTHEIM_LOG(m_logger, debug, L"Connect Failed - memory fault: " + num(rc));
        return ConnectResult::FATAL;
    case EINVAL:
        BRONTHEIM_LOG(m_logger, debug, L"Connect Failed - invalid argument: " + num(rc));
        return ConnectResult::FATAL;
    case ENOTSOCK:
        BRONTHEIM_LOG(m_logger, debug,
                      L"Connect Failed - early termination due to socket closing: " + num(rc));
        return ConnectResult::RETRY;
    case ENOBUFS:
        BRONTHEIM_LOG(m_logger, error,
                      L"Got unrecoverable no buffers Bluetooth error from stack: " + num(rc));
        [[fallthrough]];
    default:
        BRONTHEIM_LOG(m_logger, info, L"Connect Failed, Code: " + num(rc) + L" - delaying...");
        return ConnectResult::RETRY;
    }
}

bool MsBtConnectionThread::handleBinding() {
    int channel = 0;
    {
        Guard current(m_settingsLock);
        if (m_current.hasRfcommChannel) {
            channel = m_current.rfcommChannel;
        } else {
            BRONTHEIM_LOG(m_logger, debug, L"Port not specified for bind... Using any");
        }
    }
    const int rc = m_listenSocket->bind(channel);
    if (rc == 0) {
        BRONTHEIM_LOG(m_logger, info, L"Bind succeeded");
        return true;
    }
    BRONTHEIM_LOG(m_logger, warn, L"Bind failed. WSA err: " + num(rc));
    return false;
}

bool MsBtConnectionThread::handleListening() {
    const int rc = m_listenSocket->listen(5);
    if (rc == 0) {
        BRONTHEIM_LOG(m_logger, info, L"Listened successfully");
        return true;
    }
    BRONTHEIM_LOG(m_logger, warn, L"Listen failed: " + num(rc));
    return false;
}

bool MsBtConnectionThread::completeSdp() {
    uint64_t local = 0;
    int port = 0;
    if (const int rc = m_listenSocket->localAddress(local, port); rc != 0) {
        BRONTHEIM_LOG(m_logger, error, L"Getsockname failed" + num(rc));
        return false;
    }
    BRONTHEIM_LOG(m_logger, info, L"BT Addr of local connection is " + addressText(local));
    BRONTHEIM_LOG(m_logger, info, L"Rfcomm port of local connection is " + num(port));
    try {
        Guard current(m_settingsLock);
        publishSppRecord(*m_logger, *m_stack, m_current, port);
    } catch (const std::runtime_error& e) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Caught exception when setting up SDP record: " +
                          DidaruzuDovodoro::OSIL::widen(e.what()));
        Guard current(m_settingsLock);
        setCurrent(BtConnectionSettings{});
        return false;
    }
    return true;
}

bool MsBtConnectionThread::waitForNextClient() {
    setConnectionSocket(m_listenSocket);
    if (selectEvents(*m_listenSocket,
                     BT_FD_CLOSE | BT_FD_CONNECT | BT_FD_ACCEPT | BT_FD_WRITE | BT_FD_READ) != 0)
        BRONTHEIM_LOG(m_logger, warn, L"Eventselect failed.");
    return true;
}

bool MsBtConnectionThread::handleAccepting() {
    BRONTHEIM_LOG(m_logger, debug, L"Accepting Bluetooth connections");
    int error = 0;
    std::shared_ptr<BtSocket> client(m_listenSocket->accept(error));
    if (!client) {
        if (error == EAGAIN) {
            BRONTHEIM_LOG(m_logger, debug, L"Accept complete... would block.... changing event select");
            return waitForNextClient();
        }
        BRONTHEIM_LOG(m_logger, info, L"Accept failed: " + num(error));
        return false;
    }
    BRONTHEIM_LOG(m_logger, debug, L"Accept succeeded.");
    uint64_t peer = 0;
    const bool known = client->peerAddress(peer) == 0;
    bool hasAddress;
    uint64_t wanted;
    {
        Guard current(m_settingsLock);
        hasAddress = m_current.hasAddress;
        wanted = m_current.address;
    }
    if (hasAddress && (!known || peer != wanted)) {
        // An acceptor configured for one device takes no other.
        closeSocket(client);
        BRONTHEIM_LOG(m_logger, warn,
                      L"Refused a client that is not the configured device: '" +
                          (known ? addressText(peer) : std::wstring(L"unknown")) + L"'");
        return waitForNextClient();
    }
    removeRecord();
    if (!known)
        BRONTHEIM_LOG(m_logger, info, L"Unable to determine BT address of client");
    const std::wstring peerText = known ? addressText(peer) : std::wstring();
    BRONTHEIM_LOG(m_logger, info, L"Connected to '" + peerText + L"'");
    BRONTHEIM_LOG(m_logger, debug, L"Accept succeeded - got peer name.");
    // The listening socket stops signalling before the client takes the event object.
    m_listenSocket->selectEvents(m_networkEvent, 0);
    m_networkEvent->reset();
    setConnectionSocket(client);
    m_clientAccepted = true;
    if (selectEvents(*client, BT_FD_CLOSE | BT_FD_WRITE | BT_FD_READ) != 0)
        BRONTHEIM_LOG(m_logger, warn, L"Eventselect failed.");
    m_connected.set();
    report(L"Connected", peerText);
    return true;
}

void MsBtConnectionThread::closeoutSocket() {
    {
        Guard current(m_settingsLock);
        if (!m_current.isInitiator)
            removeRecord();
        m_networkEventMask = 0;
        const std::shared_ptr<BtSocket> connection = m_connectionSocket;
        const std::shared_ptr<BtSocket> listener = m_listenSocket;
        const bool aliased = connection && connection == listener;
        if (connection) {
            shutdownSocket();
            if (const int rc = connection->selectEvents(m_networkEvent, 0); rc != 0)
                BRONTHEIM_LOG(m_logger, warn,
                              L"Eventselect clear for the connection socket failed. Err: " + num(rc));
        }
        if (listener && !aliased) {
            if (const int rc = listener->selectEvents(m_networkEvent, 0); rc != 0)
                BRONTHEIM_LOG(m_logger, warn,
                              L"Eventselect clear for the connection socket failed. Err: " + num(rc));
        }
        if (const int rc = m_networkEvent->reset(); rc != 0)
            BRONTHEIM_LOG(m_logger, warn, L"Event reset for the connection socket failed. Err: " + num(rc));
        m_connected.reset();
        if (connection) {
            unregisterAuthentication(*connection);
            revokeLinkKey();
        }
        {
            // Waits for a transfer's socket call in flight; later ones find no socket.
            std::unique_lock<std::shared_mutex> sockets(m_socketUse);
            m_connectionSocket.reset();
            m_listenSocket.reset();
        }
        std::shared_ptr<BtSocket> closing = connection;
        if (closing)
            closeSocket(closing);
        if (listener && !aliased) {
            closing = listener;
            closeSocket(closing);
        }
        m_writeReady.reset();
        m_readReady.reset();
        m_configured.reset();
        m_disconnected.set();
    }
    // Outside the settings lock: listeners may call back into the channel.
    report(L"Disconnected", L"");
}

void MsBtConnectionThread::shutdownSocket() {
    if (!m_connectionSocket || !isConnected())
        return;
    BtSocket& socket = *m_connectionSocket;
    const std::wstring handle = hexHandle(socket.handle());
    if (const int rc = socket.shutdown(); rc != 0)
        BRONTHEIM_LOG(m_logger, warn, L"Bluetooth socket: " + handle + L" shutdown failed. Err:" + num(rc));
    if (const int rc = selectEvents(socket, BT_FD_CLOSE); rc != 0)
        BRONTHEIM_LOG(m_logger, warn,
                      L"Eventselect looking for close during socket closeout failed. Err: " + num(rc));
    try {
        if (!m_networkEvent->waitFor(m_timings.shutdownWaitMs))
            BRONTHEIM_LOG(m_logger, warn, L"Bluetooth socket: " + handle + L" shutdown wait timed out");
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Bluetooth socket: " + handle + L" shutdown wait failed. Err: " +
                          DidaruzuDovodoro::OSIL::widen(e.what()));
    }
}

void MsBtConnectionThread::closeSocket(std::shared_ptr<BtSocket>& socket) {
    const intptr_t handle = socket->handle();
    if (const int rc = socket->close(); rc != 0)
        BRONTHEIM_LOG(m_logger, warn,
                      L"Bluetooth socket: " + hexHandle(handle) + L" close failed. Err:" + num(rc));
    socket.reset();
}

void MsBtConnectionThread::setConnectionSocket(std::shared_ptr<BtSocket> socket) {
    std::unique_lock<std::shared_mutex> sockets(m_socketUse);
    m_connectionSocket = std::move(socket);
}

int MsBtConnectionThread::selectEvents(BtSocket& socket, unsigned mask) {
    const int rc = socket.selectEvents(m_networkEvent, mask);
    if (rc == 0)
        m_networkEventMask = mask;
    return rc;
}

void MsBtConnectionThread::removeRecord() {
    Guard current(m_settingsLock);
    if (!m_current.sdpRecord)
        return;
    removeSppRecord(*m_logger, *m_stack, m_current);
    m_current.sdpRecord.reset();
}

void MsBtConnectionThread::revokeLinkKey() {
    BRONTHEIM_LOG(m_logger, info, L"Link key revocation not implemented for platform");
}

void MsBtConnectionThread::setCurrent(const BtConnectionSettings& settings) {
    m_current = settings;
    m_readTimeout = settings.readTimeout;
    m_writeTimeout = settings.writeTimeout;
}

void MsBtConnectionThread::report(const std::wstring& event, const std::wstring& detail) {
    if (m_channel)
        m_channel->notifyListeners(event, detail);
}

} // namespace BluetoothMgmt
