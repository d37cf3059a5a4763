// The connection thread of one Bluetooth channel: it owns the channel's RFCOMM sockets and drives
// them through a state machine (connect with back-off as initiator; bind, listen, publish the
// service record and accept as acceptor), carries the channel's transfers and answers PIN queries.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "LoadableModules/BluetoothMgmt/BluetoothStackMgr.h"
#include "LoadableModules/BluetoothMgmt/BtClock.h"
#include "LoadableModules/BluetoothMgmt/BtConnectionSettings.h"
#include "LoadableModules/BluetoothMgmt/ConnectionBackoffTimeCalculator.h"
#include "LoadableModules/BluetoothMgmt/LogAggregator.h"
#include "Platform/Bluetooth/BtStack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

class ConfigParamSvcV1;

namespace BluetoothMgmt {

class MsBluetoothCommChannelV2;

// The fixed delays of a channel and its thread; tests shorten them.
struct BtChannelTimings {
    // How long an initiator waits in EVENT for the stack to complete its connect.
    uint32_t connectTimeoutMs = 20000;
    // The delay after a closed connection or a connect that took too long.
    uint32_t closeRetryDelayMs = 200;
    // The delay after a failed service-record publication.
    uint32_t sdpRetryDelayMs = 500;
    // How long a shutdown of a connected socket waits for the peer's close.
    uint32_t shutdownWaitMs = 1000;
    // The channel's pause after a send cut to the maximum packet size.
    uint32_t sendCapSleepMs = 500;
    // Transfer time-outs are measured and the send pause slept by this clock.
    BtClock clock;
};

class MsBtConnectionThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    enum State { UNCONFIGURED, CONFIGURE, CONNECT, BIND, LISTEN, SDP, ACCEPT, EVENT, SHUTDOWN };
    enum EventKind { CONFIG_CHANGE, NETWORK, SHUTDOWN_EVENT, EVT_HANDLER_ERROR, TIMEOUT };

    // The channel owns the thread and outlives it; it calls stop() before it goes. Throws
    // std::runtime_error "Failed to create WSA network event" when the stack has no event object.
    MsBtConnectionThread(std::shared_ptr<DidaruzuDovodoro::Logger> logger, MsBluetoothCommChannelV2* channel,
                         std::weak_ptr<ConfigParamSvcV1> configParams,
                         std::shared_ptr<BluetoothStackMgr> stackMgr,
                         std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtStack> stack,
                         const std::wstring& name, BtChannelTimings timings = {});
    ~MsBtConnectionThread() override;

    // Sets the stop event and joins the thread; the sockets are closed by the thread's SHUTDOWN
    // step before it ends. Idempotent.
    void stop();

    // Stores the settings as pending; reconnects when a connection field changed.
    void applySettings(const BtConnectionSettings& settings);
    BtConnectionSettings getPendingSettings();
    // Requests the connection and waits up to timeoutMs (negative: no limit) for it.
    bool doConnect(int timeoutMs);
    // Returns to the defaults and waits until the link is down.
    void resetConnection();
    bool isConnected();
    bool waitForConnected(int timeoutMs);
    void setAutoConnect(bool on);

    // The count moved; 0 when not connected. Throw GenericCommError on a socket error and
    // std::invalid_argument on a null buffer.
    int transmit(const unsigned char* buffer, int length);
    int receive(unsigned char* buffer, int length);

    // The configured PIN when the requester may have it; never logged.
    bool getPinForAddress(uint64_t address, std::string& pin);

    State getState() const { return m_state.load(); }

protected:
    uint32_t run() override;

private:
    struct Transition {
        int64_t delay;
        State next;
        bool failure;
    };
    // CONNECTED: at once; PENDING: the outcome arrives as FD_CONNECT.
    enum class ConnectResult { CONNECTED, PENDING, RETRY, FATAL };

    Transition dispatch(State state, EventKind event);
    Transition reconfigure();
    Transition unexpected(State state, EventKind event);
    Transition handleConfigure(EventKind event);
    Transition handleConnect(EventKind event);
    Transition handleBind(EventKind event);
    Transition handleListen(EventKind event);
    Transition handleSdp(EventKind event);
    Transition handleAccept(EventKind event);
    Transition handleEventState(EventKind event);
    Transition handleShutdown(EventKind event);
    // NETWORK in EVENT.
    Transition handleEvent();

    bool configureSocket();
    ConnectResult handleConnecting();
    bool handleBinding();
    bool handleListening();
    bool completeSdp();
    bool handleAccepting();
    void closeoutSocket();
    void shutdownSocket();
    void closeSocket(std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtSocket>& socket);
    void setConnectionSocket(std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtSocket> socket);
    // Returns 0 or the errno value.
    int selectEvents(DidaruzuDovodoro::Platform::Bluetooth::BtSocket& socket, unsigned mask);
    // The listening socket waits for FD_ACCEPT as the connection socket.
    bool waitForNextClient();
    // Under the settings lock.
    void setCurrent(const BtConnectionSettings& settings);
    void removeRecord();
    void registerAuthentication(DidaruzuDovodoro::Platform::Bluetooth::BtSocket& socket);
    void unregisterAuthentication(DidaruzuDovodoro::Platform::Bluetooth::BtSocket& socket);
    void revokeLinkKey();
    void report(const std::wstring& event, const std::wstring& detail);
    // transmit and receive.
    int transfer(bool isReceive, unsigned char* buffer, int length);

    static std::wstring stateName(State state);
    static std::wstring stateWord(State state);
    static std::wstring eventName(EventKind event);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    MsBluetoothCommChannelV2* m_channel;
    std::weak_ptr<ConfigParamSvcV1> m_configParams;
    std::shared_ptr<BluetoothStackMgr> m_stackMgr;
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtStack> m_stack;
    const std::wstring m_name;
    const BtChannelTimings m_timings;

    std::atomic<State> m_state{UNCONFIGURED};
    // Written by the thread's body under m_socketUse held exclusively; the transfers read the
    // connection socket under it held shared, so a close never meets a send or receive in flight.
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtSocket> m_listenSocket;
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtSocket> m_connectionSocket;
    std::shared_mutex m_socketUse;

    // The settings lock guards m_current and the socket set-up.
    DidaruzuDovodoro::OSIL::Mutex m_settingsLock;
    BtConnectionSettings m_current;
    DidaruzuDovodoro::OSIL::Mutex m_pendingLock;
    BtConnectionSettings m_pending;
    // Cleared at each CONFIGURE; set once an acceptor took a client.
    std::atomic<bool> m_clientAccepted{false};
    // The current settings' time-outs, for the transfers that never take the settings lock.
    std::atomic<int32_t> m_readTimeout{0};
    std::atomic<int32_t> m_writeTimeout{0};

    DidaruzuDovodoro::OSIL::Event m_writeReady{true, false};
    DidaruzuDovodoro::OSIL::Event m_readReady{true, false};
    DidaruzuDovodoro::OSIL::Event m_connectRequest{false, false};
    DidaruzuDovodoro::OSIL::Event m_connected{true, false};
    DidaruzuDovodoro::OSIL::Event m_disconnected{true, true};
    DidaruzuDovodoro::OSIL::Event m_stop{true, false};
    DidaruzuDovodoro::OSIL::Event m_configured{true, false};
    std::shared_ptr<DidaruzuDovodoro::Platform::Bluetooth::BtNetworkEvent> m_networkEvent;

    DidaruzuDovodoro::OSIL::Mutex m_receiveLock;
    DidaruzuDovodoro::OSIL::Mutex m_transmitLock;
    unsigned m_networkEventMask = 0;
    std::atomic<bool> m_autoConnect{true};
    ConnectionBackoffTimeCalculator m_backoff;
    LogAggregator m_stateLog;
    std::atomic<bool> m_stopped{false};
};

} // namespace BluetoothMgmt
