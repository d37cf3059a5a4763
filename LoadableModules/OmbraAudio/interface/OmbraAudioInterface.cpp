// Construction, destruction, the connection's run loop and its handlers, session set-up and
// tear-down, status listeners and input dispatch of the headset audio interface.
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"
#include "LoadableModules/OmbraAudio/interface/LiveListeners.h"
#include "LoadableModules/OmbraAudio/interface/OmbraNotificationReceiver.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/WaitableObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace OmbraAudio {

using DidaruzuDovodoro::Audio::AudioInterfaceStatusListener;
using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::WaitableObject;

namespace {

constexpr uint16_t PLAVO_BITS = FEATURE_PLAVO_ENABLE | FEATURE_PLAVO_XTC_ENABLE;
constexpr uint16_t HARDWARE_VERSION_GENERATION_2 = 0x0200;
constexpr int32_t HEALTH_UNKNOWN = 3;
constexpr int32_t AI_TYPE_WIRELESS_HEADSET = 101;
constexpr int32_t PAIRING_STATUS_CONNECTING =
    DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_STATUS_CONNECTING;
constexpr int32_t PAIRING_STATUS_CONNECTED =
    DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED;
// The session's ping idle time, timer period, answer time-out, ISPP answer wait, reader poll unit.
constexpr uint32_t SESSION_PING_IDLE_MS = 2000;
constexpr uint32_t SESSION_TIMER_PERIOD_MS = 10000;
constexpr uint32_t SESSION_ANSWER_TIMEOUT_MS = 10000;
constexpr uint32_t SESSION_ISPP_ANSWER_WAIT_MS = 9000;
constexpr uint32_t SESSION_READER_POLL_UNIT = 12;
// How long a tear-down waits for the holders of a session's last references.
constexpr uint32_t SESSION_RELEASE_WAIT_MS = 2 * DRVCOMM::THREAD_JOIN_TIMEOUT_MS;

const wchar_t* const STATE_NAMES[] = {
    L"DISCONNECTED",
    L"TRYING_TO_CONNECT",
    L"CONNECTED_AWAITING_GET_CONFIG_RESPONSE",
    L"CONNECTED_AWAITING_HEADSET_INFO_RESPONSE",
    L"CONNECTED",
};

std::wstring hexText(uint32_t value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%x", value);
    return text;
}

} // namespace

const wchar_t* connectionStateName(int32_t state) {
    if (state < DISCONNECTED || state > CONNECTED)
        return L"UNKNOWN";
    return STATE_NAMES[state];
}

// Where a session's last reference hands the session over. While the interface lives, the
// session is destroyed by releaseSession on the thread that tears down (its destructor joins the
// reader and the writer, so it must not run on them); once the interface is gone, at once.
struct OmbraAudioInterface::SessionRetirement {
    Mutex mutex;
    std::vector<DRVCOMM*> retired; // under mutex
    bool open = true;              // under mutex
    Event released{true, false};

    void retire(DRVCOMM* session) {
        {
            Guard guard(mutex);
            if (open) {
                retired.push_back(session);
                released.set();
                return;
            }
        }
        delete session;
    }
    std::vector<DRVCOMM*> take() {
        Guard guard(mutex);
        return std::exchange(retired, {});
    }
};

OmbraAudioInterface::OmbraAudioInterface(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                         std::shared_ptr<OmbraKeypadDevice> keypad,
                                         std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                         OmbraTimings timings, DidaruzuDovodoro::OSIL::InjectableClock clock)
    : m_logger(std::move(logger)), m_timings(timings), m_clock(std::move(clock)), m_keypad(std::move(keypad)),
      m_directory(std::move(directory)), m_sessionRetirement(std::make_shared<SessionRetirement>()) {
    if (!isBluetoothEnabled()) {
        BRONTHEIM_LOG(m_logger, debug, L"Initially disabling Ombra because Bluetooth is disabled");
        m_pairingEnabled = false;
    }

    readInputConfiguration();

    m_rawPacketFactory = std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_RAW_DATA>>(20, m_logger);

    // 11025 Hz: the first half of a 256-point Hamming window, pre-emphasis 0.97, both in Q23.
    m_isppParameters.clear();
    IsppParameters ispp;
    ispp.byteValue = 16;
    ispp.wordValue = 130;
    ispp.preEmphasisFilter = 8136950;
    ispp.windowCoefficients.reserve(128);
    for (int n = 0; n < 128; ++n) {
        const double w = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / 255.0);
        ispp.windowCoefficients.push_back(static_cast<uint32_t>(std::lround(w * 8388608.0)));
    }
    m_isppParameters.emplace(DRVCOMM::ISPP_INPUT_SAMPLE_RATE, std::move(ispp));
    if (m_isppParameters.find(m_inputSampleRate) == m_isppParameters.end())
        DidaruzuDovodoro::OSIL::OSIL_Assert(
            "m_isppParameters.end() != m_isppParameters.find(m_inputSampleRate)", "OmbraAudioInterface", 381);

    m_notificationReceiver = std::make_shared<OmbraNotificationReceiver>(this);
    m_rawAudioSender = std::make_shared<OmbraDataSender>(this);
    m_encodedAudioSender = std::make_shared<OmbraDataSender>(this);
    m_audioReceiver = std::make_shared<DidaruzuDovodoro::Audio::InputAudioReceiverShim>(
        [this](std::shared_ptr<AudioPacketToken> token) { dispatchInputPacket(std::move(token)); });
    m_encodedInputStream = std::make_shared<DRVCOMMInputStream>(this, INPUT_FORMAT_ENCODED, m_logger);
    m_rawInputStream = std::make_shared<DRVCOMMInputStream>(this, INPUT_FORMAT_RAW, m_logger);
    m_featureInputStream = std::make_shared<DRVCOMMInputStream>(this, INPUT_FORMAT_FEATURES, m_logger);
    m_outputStream = std::make_shared<DRVCOMMOutputStream>(
        m_logger ? m_logger->getSubLogger(L"OutputStream") : std::shared_ptr<DidaruzuDovodoro::Logger>(), 0);

    restorePairing();
}

OmbraAudioInterface::~OmbraAudioInterface() {
    try {
        stopSearch(1);
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, error,
                      L"OAI destructor: stopping the search threw: " +
                          DidaruzuDovodoro::OSIL::widen(e.what()));
    }
    m_shutdown.set();
    if (!m_runStarted) {
        // No run loop to wait for.
    } else if (!m_runFinished.waitForSingle(m_timings.destructorWaitMs)) {
        BRONTHEIM_LOG(m_logger, warn, L"OAI destructor failed to wait on run thread to complete");
    } else {
        BRONTHEIM_LOG(m_logger, info, L"OAI d'tor successfully detected run thread exit.");
        // run signals the event under the state mutex: once it is free, run is past the signal.
        Guard guard(m_stateMutex);
    }

    // From here a session's last reference destroys it at once; one still held goes now.
    std::shared_ptr<DRVCOMM> session;
    {
        Guard guard(m_sessionMutex);
        session.swap(m_session);
    }
    std::vector<DRVCOMM*> retired;
    {
        Guard guard(m_sessionRetirement->mutex);
        m_sessionRetirement->open = false;
        retired = std::exchange(m_sessionRetirement->retired, {});
    }
    for (DRVCOMM* old : retired)
        delete old;
    if (session) {
        session->ShutDown();
        session.reset();
    }
}

// ---- Run loop ----

uint32_t OmbraAudioInterface::run() {
    m_runStarted = true;
    m_disconnected.reset();
    m_runFinished.reset();
    // Both events are signalled again however run is left.
    struct Finish {
        OmbraAudioInterface& self;
        ~Finish() {
            Guard guard(self.m_stateMutex);
            self.m_disconnected.set();
            self.m_runFinished.set();
        }
    } finish{*this};

    BRONTHEIM_LOG(m_logger, info, L"Ombra run thread started.");

    for (;;) {
        const int32_t oldState = getConnectionState();
        uint32_t waitMs = 0;
        switch (oldState) {
        case DISCONNECTED:
            m_disconnected.set();
            waitMs = handleDisconnected();
            if (getConnectionState() != DISCONNECTED)
                m_disconnected.reset();
            break;
        case TRYING_TO_CONNECT:
            waitMs = handleTryingToConnect();
            break;
        case CONNECTED_AWAITING_GET_CONFIG_RESPONSE:
        case CONNECTED_AWAITING_HEADSET_INFO_RESPONSE:
            waitMs = handleAwaitingResponse();
            break;
        case CONNECTED:
            waitMs = handleConnected();
            break;
        default:
            BRONTHEIM_LOG(m_logger, error,
                          L"Got unknown DRAVO connection state: " + std::to_wstring(oldState));
            throw std::runtime_error("Got unknown DRAVO connection state");
        }

        const int32_t newState = getConnectionState();
        if (newState != oldState)
            BRONTHEIM_LOG(m_logger, debug,
                          std::wstring(L"OAI run() Transitioning state from: ") +
                              connectionStateName(oldState) + L" to: " + connectionStateName(newState) +
                              L" wait: " + std::to_wstring(waitMs));

        if (m_shutdown.waitForSingle(waitMs)) {
            BRONTHEIM_LOG(m_logger, info, L"Ombra run thread got shutdown event. Disconnecting");
            privateRunThreadDisconnect();
            setState(DISCONNECTED);
            return 0;
        }
    }
}

void OmbraAudioInterface::requestShutdown() {
    BRONTHEIM_LOG(m_logger, info, L"OAI got shutdown request");
    m_shutdown.set();
}

uint32_t OmbraAudioInterface::handleDisconnected() {
    m_disconnectRequest.reset();
    unsigned index = 0;
    if (!WaitableObject::waitForMultipleObjects({m_shutdown.getHandle(), m_connectRequest.getHandle()},
                                                index))
        index = 2;
    switch (index) {
    case 0:
        BRONTHEIM_LOG(m_logger, info, L"Disconnected state saw a shutdown request");
        return 0;
    case 1:
        if (connect()) {
            setState(TRYING_TO_CONNECT);
            return 0;
        }
        BRONTHEIM_LOG(m_logger, info,
                      L"Disconnected state failed to initiate comm channel connection. Retrying");
        return m_timings.retryDelayMs;
    default:
        BRONTHEIM_LOG(m_logger, error,
                      L"Disconnected state got unknown return code of: " + std::to_wstring(index));
        throw std::runtime_error("Disconnected state got unknown return code");
    }
}

bool OmbraAudioInterface::connect() {
    if (!isBluetoothEnabled())
        return false;
    if (getConnectionState() == CONNECTED) {
        BRONTHEIM_LOG(m_logger, info, L"connect: Already connected to DRAVO headset.");
        return true;
    }
    if (!m_pairingEnabled) {
        BRONTHEIM_LOG(m_logger, info, L"connect: DRAVO headset pairing not enabled; connect stopped.");
        return false;
    }
    const std::shared_ptr<CommChannelV2> channel = lockChannel();
    if (!channel) {
        BRONTHEIM_LOG(m_logger, info, L"DRAVO connect: Invalid comm channel");
        return false;
    }
    const std::wstring address = copyHeadsetAddress().digits();
    if (m_pairingRequired && address.empty()) {
        BRONTHEIM_LOG(m_logger, warn, L"connect: no headset address.");
        return false;
    }

    const CommChannelConfig config = buildChannelConfig();
    channel->setAutoReconnect(false);
    channel->setConfig(config);
    BRONTHEIM_LOG(m_logger, info, L"connect: About to connect to headset '" + address + L"'");
    notifyPairingStatusListeners(PAIRING_STATUS_CONNECTING);
    channel->open(0);
    m_connectRequest.reset();
    return true;
}

CommChannelConfig OmbraAudioInterface::buildChannelConfig() {
    CommChannelConfig config;
    config[L"Bt_IsInitiator"] = L"true";
    if (m_pairingRequired)
        config[L"Bt_Address"] = copyHeadsetAddress().digits();
    config[L"ReadTimeout"] = L"0";
    config[L"WriteTimeout"] = L"500";
    config[L"Bt_AuthenticationEnable"] = L"true";

    int encryption = 1;
    std::wstring pin;
    try {
        const auto manager = getConfigMgr();
        manager->getIntParam(KEY_BLUETOOTH_ENCRYPTION, &encryption, 1);
        if (manager->getStringParam(KEY_BLUETOOTH_PIN, pin) != CONFIG_SUCCESS)
            pin.clear();
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, error,
                      L"connect: reading the Bluetooth security settings failed: " +
                          DidaruzuDovodoro::OSIL::widen(e.what()));
    }
    if (encryption == 0)
        BRONTHEIM_LOG(m_logger, warn,
                      L"connect: Bluetooth link encryption is switched off by the configuration");
    config[L"Bt_EncryptionEnable"] = encryption == 0 ? L"false" : L"true";
    // The PIN is a secret of the site: never logged, never compiled in.
    if (!pin.empty())
        config[L"Bt_SecurityPIN"] = pin;
    config[L"Bt_TxBufferSize"] = L"8192";
    config[L"Bt_RxBufferSize"] = L"2048";
    config[L"Bt_RFCOMMChannel"] = L"2";
    config[L"Bt_FailureDelay"] = L"50";
    config[L"Bt_MaxPacketSize"] = L"100000";
    return config;
}

uint32_t OmbraAudioInterface::handleTryingToConnect() {
    const bool connectRequested = m_connectRequest.waitForSingle(0);
    m_connectRequest.reset();

    if (m_shutdown.waitForSingle(0)) {
        BRONTHEIM_LOG(m_logger, info, L"Trying to connect state saw a shutdown request");
        return 0;
    }
    const std::shared_ptr<CommChannelV2> channel = lockChannel();
    if (!channel) {
        BRONTHEIM_LOG(m_logger, debug, L"Trying to connect state - Comm channel went away. Disconnecting");
        m_disconnectRequest.set();
    }
    if (m_disconnectRequest.waitForSingle(0)) {
        BRONTHEIM_LOG(m_logger, debug, L"Trying to connect state - got disconnect request");
        privateRunThreadDisconnect();
        setState(DISCONNECTED);
        return 0;
    }
    if (connectRequested)
        channel->open(0);
    if (!channel->waitForOpen(static_cast<int>(m_timings.channelPollMs)))
        return 0;

    BRONTHEIM_LOG(m_logger, info, L"Ombra got connection of comm channel");
    if (!setUpSession(channel)) {
        BRONTHEIM_LOG(m_logger, warn, L"Trying to connect - failed to create DRVCOMM. Starting over.");
        privateRunThreadDisconnect();
        m_connectRequest.set();
        setState(DISCONNECTED);
        return m_timings.retryDelayMs;
    }
    {
        // The configuration answer may already have moved the state on (reader thread).
        Guard guard(m_stateMutex);
        if (m_state == TRYING_TO_CONNECT)
            setState(CONNECTED_AWAITING_GET_CONFIG_RESPONSE);
    }
    BRONTHEIM_LOG(m_logger, info,
                  L"Connected to headset " + copyHeadsetAddress().digits() + L", awaiting config");
    return 0;
}

std::shared_ptr<DRVCOMM> OmbraAudioInterface::makeSession(const std::shared_ptr<CommChannelV2>& channel) {
    std::unique_ptr<DRVCOMM> session = std::make_unique<DRVCOMM>(
        channel, m_notificationReceiver, m_audioReceiver, m_encodedAudioSender, m_rawAudioSender,
        m_featureBits.load(), SESSION_PING_IDLE_MS, SESSION_TIMER_PERIOD_MS, SESSION_ANSWER_TIMEOUT_MS,
        SESSION_ISPP_ANSWER_WAIT_MS, SESSION_READER_POLL_UNIT,
        m_logger ? m_logger->getSubLogger(L"DRVCOMM") : std::shared_ptr<DidaruzuDovodoro::Logger>(), m_clock);
    std::shared_ptr<SessionRetirement> retirement = m_sessionRetirement;
    return std::shared_ptr<DRVCOMM>(session.release(),
                                    [retirement](DRVCOMM* released) { retirement->retire(released); });
}

bool OmbraAudioInterface::setUpSession(const std::shared_ptr<CommChannelV2>& channel) {
    Guard guard(m_sessionMutex);
    try {
        resetInputStatistics();
        // A fresh session starts with no flow status: the first STOP of the headset counts.
        m_lastOutputFlowStatus = 2;
        m_session = makeSession(channel);
        m_outputStream->setDrvcomm(m_session);
        m_session->queryConfig();
        m_connectTime = m_clock.tickMs();
        requestHeadsetStatus();
        writeConnectionPsKeys();
        return true;
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, error,
                      L"Exception caught creating DRVCOMM library: " +
                          DidaruzuDovodoro::OSIL::widen(e.what()));
        return false;
    }
}

uint32_t OmbraAudioInterface::handleAwaitingResponse() {
    if (drvcommTickElapsed(m_clock.tickMs(), m_connectTime.load(), m_timings.initialAnswersMs)) {
        BRONTHEIM_LOG(m_logger, warn, L"DRAVO timed out waiting for initial headset messages");
        m_disconnectRequest.set();
        m_connectRequest.set();
    }
    if (m_disconnectRequest.waitForSingle(0)) {
        privateRunThreadDisconnect();
        setState(DISCONNECTED);
        return 0;
    }
    return m_timings.awaitPollMs;
}

uint32_t OmbraAudioInterface::handleConnected() {
    const uint32_t period = m_timings.statusPeriodMs;
    uint32_t timeout = m_lastStatusQueryTime.load() + period - m_clock.tickMs();
    if (timeout > period)
        timeout = 0;

    unsigned index = 0;
    const bool signalled = WaitableObject::waitForMultipleObjects(
        {m_shutdown.getHandle(), m_disconnectRequest.getHandle()}, index, timeout);
    if (signalled && index == 0) {
        BRONTHEIM_LOG(m_logger, info, L"Connected state saw a shutdown request");
        return 0;
    }
    if (signalled && index == 1) {
        BRONTHEIM_LOG(m_logger, info, L"Connected state saw a disconnect request");
        privateRunThreadDisconnect();
        setState(DISCONNECTED);
        return 0;
    }
    if (signalled) {
        BRONTHEIM_LOG(m_logger, warn, L"Connected state saw an unknown event: " + std::to_wstring(index));
        return 0;
    }

    bool haveSession = false;
    {
        Guard guard(m_sessionMutex);
        haveSession = m_session != nullptr;
        if (haveSession) {
            BRONTHEIM_LOG(m_logger, info, L"Submitting periodic Ombra/DRVCOMM status query");
            requestHeadsetStatus();
            requestRuntimeInfo();
        }
    }
    // Only this thread sets the session, so the answer holds outside the lock; the tear-down runs
    // outside it so that the state lock is never taken while the session lock is held.
    if (!haveSession) {
        privateRunThreadDisconnect();
        setState(DISCONNECTED);
        BRONTHEIM_LOG(m_logger, warn, L"Connected state - No valid DRVCOMM - moving to disconnected");
    }
    return 0;
}

void OmbraAudioInterface::notifyConnected() {
    setState(CONNECTED);
    notifyPairingStatusListeners(PAIRING_STATUS_CONNECTED);

    forEachLiveListener(
        m_statusListeners, m_statusListenerMutex, [this](AudioInterfaceStatusListener& listener) {
            try {
                listener.onAvailable();
            } catch (...) {
                BRONTHEIM_LOG(m_logger, error, L"connect: listener threw exception on onAvailable");
            }
            HeadsetInfo info;
            getHeadsetInfo(info);
            try {
                listener.onHeadsetConnect(info);
            } catch (...) {
                BRONTHEIM_LOG(m_logger, error, L"connect: listener threw exception on onHeadsetConnect");
            }
        });
}

void OmbraAudioInterface::releaseSession() {
    std::shared_ptr<DRVCOMM> session;
    {
        Guard guard(m_sessionMutex);
        session.swap(m_session);
    }
    if (!session)
        return;
    // Closes the channel and stops the writer: the reader leaves its read and ends.
    session->ShutDown();
    m_sessionRetirement->released.reset();
    session.reset();
    // Another thread (a handler on the reader, a service call) may still hold the session for a
    // moment; its release hands the session back here.
    if (!m_sessionRetirement->released.waitForSingle(SESSION_RELEASE_WAIT_MS))
        BRONTHEIM_LOG(m_logger, warn,
                      L"DRVCOMM session still referenced after its shutdown; destroying it later");
    for (DRVCOMM* old : m_sessionRetirement->take())
        delete old;
}

void OmbraAudioInterface::privateRunThreadDisconnect() {
    BRONTHEIM_LOG(m_logger, info, L"Attempting to disconnect from DRVCOMM");
    releaseSession();
    m_lastSidetoneLevelSent = 101;
    BRONTHEIM_LOG(m_logger, info, L"Successfully disconnected from DRVCOMM");

    if (const std::shared_ptr<CommChannelV2> channel = lockChannel())
        channel->close();
    // Listeners told of the disconnection find the interface unavailable; every caller leaves the
    // state DISCONNECTED after the tear-down anyway.
    setState(DISCONNECTED);

    m_featureBits.fetch_and(static_cast<uint16_t>(~PLAVO_BITS));
    {
        Guard guard(m_answersMutex);
        m_lastStatus.reset();
        m_lastConfig.reset();
        m_lastStaticInfo.reset();
        m_lastRuntimeInfo.reset();
    }
    resetBatteryForDisconnect();

    forEachLiveListener(
        m_statusListeners, m_statusListenerMutex, [this](AudioInterfaceStatusListener& listener) {
            try {
                listener.onHeadsetDisconnect();
            } catch (const std::exception& e) {
                BRONTHEIM_LOG(
                    m_logger, error,
                    L"privateRunThreadDisconnect: listener threw exception on onHeadsetDisconnect: " +
                        DidaruzuDovodoro::OSIL::widen(e.what()));
            } catch (...) {
                BRONTHEIM_LOG(m_logger, error,
                              L"privateRunThreadDisconnect: listener threw unknown exception on "
                              L"onHeadsetDisconnect.");
            }
            try {
                listener.onUnavailable();
            } catch (const std::exception& e) {
                BRONTHEIM_LOG(m_logger, error,
                              L"privateRunThreadDisconnect: listener threw exception on onUnavailable: " +
                                  DidaruzuDovodoro::OSIL::widen(e.what()));
            } catch (...) {
                BRONTHEIM_LOG(
                    m_logger, error,
                    L"privateRunThreadDisconnect: listener threw unknown exception on onUnavailable.");
            }
        });

    notifyPairingStatusListeners(getPairingStatus());
    notifyPowerListenersOfDisconnect();
}

void OmbraAudioInterface::setState(int32_t state) {
    Guard guard(m_stateMutex);
    m_state = state;
    // The disconnected event mirrors the state, so that a waiting disconnect never sees a stale one.
    if (state == DISCONNECTED)
        m_disconnected.set();
    else
        m_disconnected.reset();
}

int32_t OmbraAudioInterface::getConnectionState() {
    Guard guard(m_stateMutex);
    return m_state;
}

std::shared_ptr<CommChannelV2> OmbraAudioInterface::lockChannel() {
    Guard guard(m_sessionMutex);
    return m_commChannel.lock();
}

std::shared_ptr<DRVCOMM> OmbraAudioInterface::lockSession() {
    Guard guard(m_sessionMutex);
    return m_session;
}

void OmbraAudioInterface::disconnectHeadset(bool wait) {
    if (getConnectionState() == DISCONNECTED) {
        BRONTHEIM_LOG(m_logger, info, L"No need to disconnect the OAI - already disconnected");
        return;
    }
    BRONTHEIM_LOG(m_logger, info, L"disconnecting the OAI");
    m_disconnectRequest.set();
    if (!wait)
        return;

    for (;;) {
        const std::shared_ptr<CommChannelV2> channel = lockChannel();
        if (!channel) {
            BRONTHEIM_LOG(m_logger, debug, L"OAI has no comm channel, not waiting for disconnect.");
            return;
        }
        if (!channel->isOpen()) {
            BRONTHEIM_LOG(m_logger, debug,
                          L"OAI detected comm channel disconnection, not waiting for disconnect.");
            return;
        }
        if (m_shutdown.waitForSingle(0)) {
            BRONTHEIM_LOG(m_logger, debug, L"OAI got shutdown event, not waiting for disconnect");
            return;
        }
        if (m_disconnected.waitForSingle(m_timings.disconnectStepMs)) {
            BRONTHEIM_LOG(m_logger, debug, L"OAI disconnected.");
            return;
        }
        BRONTHEIM_LOG(m_logger, info, L"OAI still waiting for disconnect event.");
    }
}

void OmbraAudioInterface::setCommChannel(std::weak_ptr<CommChannelV1> channel) {
    std::shared_ptr<CommChannelV2> incoming;
    if (const std::shared_ptr<CommChannelV1> held = channel.lock()) {
        incoming = std::dynamic_pointer_cast<CommChannelV2>(held);
        if (!incoming)
            BRONTHEIM_LOG(m_logger, error,
                          L"setCommChannel: the channel cannot be opened and closed; ignored");
    }
    bool changed = false;
    {
        Guard guard(m_sessionMutex);
        changed = m_commChannel.lock() != incoming;
        if (changed)
            BRONTHEIM_LOG(m_logger, debug, L"Comm channel has changed. Must re init.");
    }
    if (changed) {
        disconnectHeadset(true);
        Guard guard(m_sessionMutex);
        m_commChannel = incoming;
    }
    // Outside the session lock: both take the state lock, never taken while the session lock is held.
    notifyPairingStatusListeners(getPairingStatus());
    connectIfPossible();
}

void OmbraAudioInterface::connectIfPossible() {
    // The channel first: the session lock is never taken while the state lock is held here.
    const std::shared_ptr<CommChannelV2> channel = lockChannel();
    const bool addressKnown = !copyHeadsetAddress().empty();
    Guard guard(m_stateMutex);
    if (!isBluetoothEnabled() || !channel)
        return;
    if (!channel->isOpen() && m_pairingEnabled && (!m_pairingRequired || addressKnown))
        m_connectRequest.set();
}

void OmbraAudioInterface::requestHeadsetStatus() {
    if (const std::shared_ptr<DRVCOMM> session = lockSession()) {
        session->queryStatus();
        m_lastStatusQueryTime = m_clock.tickMs();
    }
}

void OmbraAudioInterface::requestRuntimeInfo() {
    if (const std::shared_ptr<DRVCOMM> session = lockSession())
        session->queryRuntimeInfo();
}

// ---- Input dispatch (reader thread) ----

void OmbraAudioInterface::dispatchInputPacket(std::shared_ptr<AudioPacketToken> token) {
    Guard guard(m_stateMutex);
    if (m_state != CONNECTED || !token || !token->packet)
        return;
    const int32_t format = token->packet->format;
    switch (format) {
    case PACKET_FORMAT_RAW:
        forwardRawPacket(token);
        break;
    case PACKET_FORMAT_FEATURE:
        countFeatureFrame(token);
        break;
    case PACKET_FORMAT_ADPCM:
        decodeEncodedPacket(token);
        break;
    default:
        BRONTHEIM_LOG(m_logger, error, L"Received unknown audio packet format: " + std::to_wstring(format));
        throw std::runtime_error("Received unknown audio packet format");
    }
}

// ---- AudioInterfaceServiceV1 ----

bool OmbraAudioInterface::isAvailable() {
    return getConnectionState() == CONNECTED;
}

void OmbraAudioInterface::registerStatusListener(std::shared_ptr<AudioInterfaceStatusListener> listener) {
    if (!listener)
        return;
    Guard guard(m_statusListenerMutex);
    m_statusListeners.insert(listener);
}

void OmbraAudioInterface::unregisterStatusListener(std::shared_ptr<AudioInterfaceStatusListener> listener) {
    if (!listener)
        return;
    Guard guard(m_statusListenerMutex);
    m_statusListeners.erase(listener);
}

bool OmbraAudioInterface::getHeadsetInfo(HeadsetInfo& info) {
    const std::shared_ptr<DRVCOMM> session = lockSession();
    if (!session)
        return false;
    std::shared_ptr<DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket> staticInfo;
    {
        Guard guard(m_answersMutex);
        staticInfo = m_lastStaticInfo;
    }
    const BtAddress address = copyHeadsetAddress();
    std::string headbandId;
    {
        Guard guard(m_identityValueMutex);
        headbandId = m_headbandId;
    }

    info.setAiType(AI_TYPE_WIRELESS_HEADSET);
    // Kind and generation are one value; before the configuration answer the session reports
    // the first protocol version.
    int32_t kind = 1;
    if (session->getHeadsetVersion() >= DRVCOMM::PROTOCOL_VERSION_2_0) {
        kind = m_headsetGeneration.load();
        if (kind < 2)
            kind = m_hardwareVersion.load() == HARDWARE_VERSION_GENERATION_2 ? 2 : 3;
    }
    info.setHeadsetKind(kind);
    info.setHeadsetId(DidaruzuDovodoro::OSIL::narrow(address.digits()));
    if (staticInfo)
        info.setSerialNumber(DRVCOMM_Library::fieldText(staticInfo->headsetSerialNumber,
                                                        sizeof staticInfo->headsetSerialNumber));
    info.setSoftwareVersion(std::to_string(m_firmwareMajor.load()) + "." +
                            std::to_string(m_firmwareMinor.load()));
    info.setBluetoothAddress(address);
    if (staticInfo) {
        info.setNcSoftwareVersionMajor(staticInfo->ncVadVersionMajor);
        info.setNcSoftwareVersionMinor(staticInfo->ncVadVersionMinor);
        info.setBatterySerialNumber(DRVCOMM_Library::fieldText(staticInfo->batterySerialNumber,
                                                               sizeof staticInfo->batterySerialNumber));
        const int32_t health = m_healthStatus.load();
        info.setBatteryHealthCode(health != HEALTH_UNKNOWN ? static_cast<uint32_t>(health)
                                                           : staticInfo->batteryHealthCode);
        info.setTimesBatteryPlacedInCharger(staticInfo->timesBatteryPlacedInCharger);
        info.setBattHoursInCharger(staticInfo->battHoursInCharger);
        info.setBattHoursInUse(staticInfo->battHoursInUse);
        info.setAverageWarningTimeInMinutes(staticInfo->averageWarningTimeInMins);
        info.setBattFirstUseDateUtc(staticInfo->batteryFirstUseTime);
    }
    if (!headbandId.empty())
        info.setHeadbandId(headbandId);
    return true;
}

void OmbraAudioInterface::setFakeHeadsetId(const char*) {
    BRONTHEIM_LOG(m_logger, error,
                  L"Wrong call to setFakeHeadsetId it should only be called for wired headset");
}

bool OmbraAudioInterface::restartConnection() {
    BRONTHEIM_LOG(m_logger, info, L"Ombra restarting connection");
    disconnectHeadset(true);
    m_connectRequest.set();
    return true;
}

// ---- Notifications that steer the loop (session threads) ----

void OmbraAudioInterface::onGetConfigResponse(const DRVCOMM::GetConfigResponse& response) {
    {
        auto copy = std::make_shared<DRVCOMM::GetConfigResponse>(response);
        Guard guard(m_answersMutex);
        m_lastConfig = std::move(copy);
    }
    BRONTHEIM_LOG(m_logger, debug, L"DRVCOMM returned config response.");

    const uint16_t hardware = response.audioCardHardwareVersion;
    m_hardwareVersion = hardware;
    BRONTHEIM_LOG(m_logger, info, L"Audio Card Hardware Version " + hexText(hardware));
    const uint16_t major = static_cast<uint16_t>(response.audioCardFirmwareVersion >> 8);
    const uint16_t minor = static_cast<uint16_t>(response.audioCardFirmwareVersion & 0xFF);
    m_firmwareMajor = major;
    m_firmwareMinor = minor;
    BRONTHEIM_LOG(m_logger, info,
                  L"Audio Card Firmware Version: " + std::to_wstring(major) + L"." + std::to_wstring(minor));

    notifyFirmwareInfo();
    createBatteryStatusManager();
    requestRuntimeInfo();

    if (response.protocolVersion < DRVCOMM::PROTOCOL_VERSION_2_0) {
        m_headsetGeneration = 1;
        BRONTHEIM_LOG(m_logger, warn,
                      L"DRAVO1 headset <" + copyHeadsetAddress().digits() +
                          L"> unsupported on this product. Use DRAVO2 headsets only.");
        // On the reader thread, which the tear-down joins: never wait for the disconnection here.
        clearPairedHeadset(false);
        return;
    }
    m_headsetGeneration = hardware == HARDWARE_VERSION_GENERATION_2 ? 2 : 3;
    applyOutputDbShift();

    m_featureBits.fetch_and(static_cast<uint16_t>(~PLAVO_BITS));
    uint16_t plavo = 0;
    if (m_plavoEnable)
        plavo |= FEATURE_PLAVO_ENABLE;
    if (m_plavoXtcEnable)
        plavo |= FEATURE_PLAVO_XTC_ENABLE;
    m_featureBits.fetch_or(plavo);
    if (plavo & FEATURE_PLAVO_ENABLE)
        BRONTHEIM_LOG(m_logger, debug, L"Enabling PLAVO");
    if (plavo & FEATURE_PLAVO_XTC_ENABLE)
        BRONTHEIM_LOG(m_logger, debug, L"Enabling PLAVO XTC");

    // The session is taken before the state lock is held.
    const std::shared_ptr<DRVCOMM> session = lockSession();
    Guard guard(m_stateMutex);
    setState(CONNECTED_AWAITING_HEADSET_INFO_RESPONSE);
    if (session)
        session->queryStaticInfo();
}

void OmbraAudioInterface::onError(int32_t errorCode) {
    BRONTHEIM_LOG(m_logger, warn,
                  L"DRVCOMM returned error: <" + std::to_wstring(errorCode) +
                      L"> initiating DRVCOMM shutdown");
    m_disconnectRequest.set();
    m_connectRequest.set();
}

void OmbraAudioInterface::onHeadsetButton(uint32_t value) {
    if (m_keypad)
        m_keypad->onHeadsetButton(value);
}

} // namespace OmbraAudio
