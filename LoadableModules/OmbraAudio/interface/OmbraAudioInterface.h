// The wireless headset as an audio interface: every audio service of the headset, its pairing and
// power-management services, the owner side of its audio streams and the listener side of the
// Bluetooth headset search. It owns the connection to the headset (the "bt_headset" comm channel
// and one DRVCOMM session on it) and runs the connection's five-state loop on the module thread.
//
// The members are defined in several files, one per concern:
//   OmbraAudioInterface.cpp   construction, destruction, run loop and its state handlers, connect,
//                             session set-up and tear-down, status listeners, notifications that
//                             steer the loop, input dispatch, the small shared operations
//   OmbraAudioInput.cpp       input service, stream owner, input packet handlers
//   OmbraAudioGain.cpp        input gain, sidetone, mic monitor
//   OmbraAudioOutput.cpp      output and volume services, output flow control, output level shift
//   OmbraAudioPairing.cpp     pairing service, identity and its persistence, PS keys
//   OmbraAudioSearch.cpp      headset search
//   OmbraAudioPower.cpp       power-management service, battery reports and battery age
#pragma once

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Audio/BtAddress.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/InjectableClock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/headset/OmbraBatteryRuntimeStatusMgr.h"
#include "LoadableModules/OmbraAudio/headset/OmbraKeypadDevice.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPowerMgmtServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraSearchListenerV1.h"
#include "LoadableModules/OmbraAudio/streams/DRVCOMMInputStream.h"
#include "LoadableModules/OmbraAudio/streams/DRVCOMMOutputStream.h"
#include "LoadableModules/OmbraAudio/streams/DRVCOMMStreamOwner.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace OmbraAudio {

class OmbraNotificationReceiver;
class OmbraDataSender;

// Connection states; their names (log texts) are connectionStateName's.
enum OmbraConnectionState : int32_t {
    DISCONNECTED = 0,
    TRYING_TO_CONNECT = 1,
    CONNECTED_AWAITING_GET_CONFIG_RESPONSE = 2,
    CONNECTED_AWAITING_HEADSET_INFO_RESPONSE = 3,
    CONNECTED = 4,
};
const wchar_t* connectionStateName(int32_t state);

// Input stream formats of the headset (getInputStream, enableInput, disableInput).
enum OmbraInputFormat : uint32_t {
    INPUT_FORMAT_ENCODED = 0,  // PCM decoded on the terminal from the headset's ADPCM
    INPUT_FORMAT_FEATURES = 2, // feature frames computed by the headset
    INPUT_FORMAT_RAW = 3,      // raw PCM of the headset's microphones
};

// Feature-control bits of the headset (the DRVCOMM feature-control word).
enum OmbraFeatureBit : uint16_t {
    FEATURE_IASD_V1 = 0x0001,
    FEATURE_ISPP = 0x0002,
    FEATURE_ISENC = 0x0004,
    FEATURE_IASD_V2_MIC1 = 0x0008,
    FEATURE_IASD_V2_MIC2 = 0x0010,
    FEATURE_IASD_V2_11K = 0x0020,
    FEATURE_IASD_V3 = 0x0040,
    FEATURE_AUDIO_LOOPBACK = 0x0100,
    FEATURE_PLAVO_ENABLE = 0x0200,
    FEATURE_PLAVO_XTC_ENABLE = 0x0400,
};
// The ten defined bits; two words are equal when these are.
inline constexpr uint16_t FEATURE_DEFINED_BITS = 0x077F;

// Names of the configuration and persisted keys.
inline constexpr const wchar_t* KEY_CONNECT_ON_NEXT_BOOT = L"ConnectToDravoIdOnNextBoot";
inline constexpr const wchar_t* KEY_PAIRING_SOURCE = L"DravoPairingSource";
inline constexpr const wchar_t* KEY_HEADSET_NAME_ON_NEXT_BOOT = L"ConnectToDravoHeadsetNameOnNextBoot";
inline constexpr const wchar_t* KEY_SAVED_HEADBAND_ID = L"SavedHeadbandIdConfigParam";
inline constexpr const wchar_t* KEY_LAST_CONNECTED = L"LastConnectedDravoId";
inline constexpr const wchar_t* KEY_PLAVO_ENABLE = L"DravoPlavoEnable";
inline constexpr const wchar_t* KEY_PLAVO_XTC_ENABLE = L"DravoPlavoXtcEnable";
inline constexpr const wchar_t* KEY_RAW_AUDIO_CHANNELS = L"DravoRawAudioChannels";
inline constexpr const wchar_t* KEY_LIMIT_TTS_SAMPLE_RATE = L"LimitDravoTtsSampleRate";
inline constexpr const wchar_t* KEY_OUTPUT_DB_SHIFT = L"DRAVO_OUTPUT_AUDIO_DB_SHIFT";
inline constexpr const wchar_t* KEY_AUTO_PAIR_ENABLE = L"DravoAutoPairEnable";
inline constexpr const wchar_t* KEY_SUPPORTS_AUTO_PAIR = L"DRAVO.SupportsAutoPair";
inline constexpr const wchar_t* KEY_HIGH_POWER_PAIRING_DELAY = L"DravoHighPowerPairingDelaySeconds";
// The headset's Bluetooth PIN (none compiled in; empty: no PIN is offered) and whether the link
// is encrypted (on unless the value is 0).
inline constexpr const wchar_t* KEY_BLUETOOTH_PIN = L"DravoBluetoothPin";
inline constexpr const wchar_t* KEY_BLUETOOTH_ENCRYPTION = L"DravoBluetoothEncryption";

// Times of the run loop in milliseconds. The defaults are the product's; tests shorten them.
struct OmbraTimings {
    uint32_t retryDelayMs = 5000;     // after a refused connect or a failed session set-up
    uint32_t initialAnswersMs = 5000; // GETCFG and STATIC_INFO, from the session set-up
    uint32_t statusPeriodMs = 300000; // periodic GETSTAT and RUNTIME_INFO while CONNECTED
    uint32_t channelPollMs = 500;     // TRYING_TO_CONNECT's wait for the channel
    uint32_t awaitPollMs = 200;       // the awaiting states' step
    uint32_t disconnectStepMs = 1000; // disconnectHeadset's wait step
    uint32_t destructorWaitMs = 5000; // the destructor's wait for the run loop's end
};

class OmbraAudioInterface : public DidaruzuDovodoro::Audio::AudioInterface,
                            public DidaruzuDovodoro::Audio::OmbraPairingServiceV1,
                            public DidaruzuDovodoro::OmbraPowerMgmtServiceV1,
                            public DRVCOMMStreamOwner,
                            public BluetoothMgmtServiceV1::BluetoothSearchListenerV1 {
public:
    using HeadsetInfo = DidaruzuDovodoro::Audio::HeadsetInfo;
    using BtAddress = DidaruzuDovodoro::Audio::BtAddress;
    using Mutex = DidaruzuDovodoro::OSIL::Mutex;
    using Event = DidaruzuDovodoro::OSIL::Event;

    // Restores the paired headset from the configuration; an invalid stored address is logged,
    // its key cleared, and the interface starts unpaired. Held by a shared pointer (the services
    // registered are this object).
    OmbraAudioInterface(
        std::shared_ptr<DidaruzuDovodoro::Logger> logger, std::shared_ptr<OmbraKeypadDevice> keypad,
        std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory, OmbraTimings timings = OmbraTimings(),
        DidaruzuDovodoro::OSIL::InjectableClock clock = DidaruzuDovodoro::OSIL::InjectableClock());
    ~OmbraAudioInterface() override;
    OmbraAudioInterface(const OmbraAudioInterface&) = delete;
    OmbraAudioInterface& operator=(const OmbraAudioInterface&) = delete;

    // ---- Run loop (module thread) ----
    // Returns 0 when the shutdown request ends it; starts no thread.
    uint32_t run();
    // Logs "OAI got shutdown request" and signals the shutdown event.
    void requestShutdown();

    // ---- InputServiceV1 (OmbraAudioInput.cpp) ----
    void activate() override;
    void deactivate() override;
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioStream> getInputStream(int32_t format) override;
    void resumeInput() override;
    void suspendInput() override;
    DidaruzuDovodoro::Audio::AiSupportFeatures getSupportFeatures() override;
    bool speechDetectControl(int32_t control) override;
    bool speechDetectNotification(int32_t code, int32_t value) override;
    // The headset address as its 12 hexadecimal digits in UTF-8; empty when none.
    virtual std::string getHeadsetAddressText();
    // True for 2.4 and later.
    virtual bool supportsFirmwareVersion(uint16_t major, uint16_t minor);
    // Input packets from the session's reader, by packet format; dropped outside CONNECTED.
    virtual void dispatchInputPacket(std::shared_ptr<AudioPacketToken> token);
    void dispatchAudioPacket(std::shared_ptr<AudioPacketToken> token) {
        dispatchInputPacket(std::move(token));
    }

    // ---- InputGainServiceV2, SidetoneServiceV2, MicMonitorServiceV1 (OmbraAudioGain.cpp) ----
    float getMinInputGain() override;
    float getMaxInputGain() override;
    float getInputGain() override;
    float calcClosestGain(float requested) override;
    float setInputGainInDb(float requested) override;
    int32_t getInputGainChangeLatencyInMsec() override;
    void enableSidetone() override;
    void disableSidetone() override;
    bool isSidetoneEnabled() override;
    float getMinSidetoneGain() override;
    float getMaxSidetoneGain() override;
    float getSidetoneGain() override;
    float setSidetoneGain(float gain) override;
    void enableMicMonitor() override;
    void disableMicMonitor() override;
    bool isMicMonitorEnabled() override;

    // ---- OutputServiceV2, VolumeServiceV2 (OmbraAudioOutput.cpp) ----
    std::shared_ptr<DidaruzuDovodoro::Audio::OutputAudioStream> getOutputStream(int32_t format) override;
    void activateOutput() override;
    void deactivateOutput() override;
    int32_t getSpeechOutDelay() override;
    bool setSampleRate(int32_t hz) override;
    int32_t getMaxUsableVolume() override;
    int32_t getMinUsableVolume() override;
    int32_t getOutputVolume() override;
    void setOutputVolume(int32_t volume) override;

    // ---- AudioInterfaceServiceV1 (OmbraAudioInterface.cpp) ----
    bool isAvailable() override;
    void registerStatusListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener> listener) override;
    void unregisterStatusListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener> listener) override;
    bool getHeadsetInfo(HeadsetInfo& info) override;
    void setFakeHeadsetId(const char* id) override;
    bool restartConnection() override;

    // ---- OmbraPairingServiceV1 (OmbraAudioPairing.cpp; the search operations in
    // OmbraAudioSearch.cpp, setCommChannel in OmbraAudioInterface.cpp) ----
    int32_t getPairingStatus() override;
    void registerPairingListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> listener) override;
    void unregisterPairingListener(
        std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> listener) override;
    void registerSearchListener(std::weak_ptr<OmbraSearchListenerV1> listener) override;
    void unregisterSearchListener(std::weak_ptr<OmbraSearchListenerV1> listener) override;
    bool startSearch(bool stopAtFirstMatch) override;
    void stopSearch(int seconds) override;
    void setPairingEnabled(bool enabled) override;
    bool isPairingEnabled() override;
    void setPairedHeadset(std::wstring address, int32_t source, std::wstring name) override;
    void setHeadbandId(const std::string& utf8Id) override;
    std::string getHeadbandId() override;
    void clearPairing() override;
    int32_t getPairingSource() override;
    void setCommChannel(std::weak_ptr<CommChannelV1> channel) override;
    std::string getHeadsetId() override;
    std::string getHeadsetBtAddress() override;
    std::string getHeadsetModel() override;
    void getAudioCardFirmwareVersion(std::string& version, bool& atLeast2_4) override;
    bool isHeadsetConnected() override;
    bool setHeadsetPsKey(uint16_t key, uint16_t value) override;
    void enableManualPairing() override;
    void disableManualPairing() override;
    bool isManualPairingEnabled() override;
    void inhibitPairingPersistence() override;
    bool isAutoPairActive() override;
    bool isAutoPairConfiguredOn() override;

    // ---- OmbraPowerMgmtServiceV1 (OmbraAudioPower.cpp) ----
    int32_t getBatteryState() override;
    void registerPowerStatusListener(
        std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler> listener) override;
    void unregisterPowerStatusListener(
        std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler> listener) override;
    uint16_t getBatteryLevel() override;
    void setBatteryReplacementThresholds(int32_t replaceSoonDays, int32_t replaceNowDays) override;
    int32_t getHeadsetGeneration() override;

    // ---- DRVCOMMStreamOwner (OmbraAudioInput.cpp) ----
    uint32_t getInputSampleRate() override;
    void enableInput(uint32_t format) override;
    void disableInput(uint32_t format) override;

    // ---- BluetoothSearchListenerV1 (OmbraAudioSearch.cpp), on the search thread ----
    void onSearchStarted() override;
    void onDeviceFound(const BtDeviceRecord& device) override;
    void onSearchCancelled(const std::vector<BtDeviceRecord>& matches) override;
    void onSearchComplete(const std::vector<BtDeviceRecord>& matches) override;
    void onSearchFailed(const std::vector<BtDeviceRecord>& matches) override;

    // ---- Operations the module and this subsystem use ----
    // Called by the module after handing over the channel.
    void setPairingRequired(bool required);
    // Drops the connection; with wait, blocks in 1000 ms steps until the run loop has reached
    // DISCONNECTED (never on the DRVCOMM threads, never with the session mutex held).
    void disconnectHeadset(bool wait);
    void disconnectAndWait() { disconnectHeadset(true); }
    // Raises the connect request when Bluetooth is on, the channel exists and is not open,
    // pairing is enabled and a headset address is known (or none is required).
    void connectIfPossible();
    // The connection state, under the state mutex.
    int32_t getConnectionState();

    // ---- Notification handlers (the receiver calls them on the session's threads) ----
    void onGetStatusResponse(const DRVCOMM::GetStatusResponse& response);                        // Power
    void onGetConfigResponse(const DRVCOMM::GetConfigResponse& response);                        // Interface
    void onError(int32_t errorCode);                                                             // Interface
    void onHeadsetButton(uint32_t value);                                                        // Interface
    void onOutputFlowControl(int32_t status, uint16_t value);                                    // Output
    void onGainsReport(uint16_t primaryGain, uint16_t environmentGain, uint16_t third);          // Gain
    void onHeadsetUnpairRequest();                                                               // Pairing
    void onLinkStatus(const DRVCOMM_Library::LinkStatusResponsePacket& status);                  // Power
    void onHeadsetStaticInfo(const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket& info); // Power
    void onHeadsetRuntimeInfo(const DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket& info); // Power

    const std::shared_ptr<DidaruzuDovodoro::Logger>& getLogger() const { return m_logger; }
    const std::shared_ptr<OmbraKeypadDevice>& getKeypadDevice() const { return m_keypad; }

private:
    // ---- Run loop (OmbraAudioInterface.cpp) ----
    uint32_t handleDisconnected();
    uint32_t handleTryingToConnect();
    uint32_t handleAwaitingResponse();
    uint32_t handleConnected();
    bool connect();
    // The channel configuration of connect (without the automatic-reconnect switch).
    CommChannelConfig buildChannelConfig();
    // Under the session mutex; false (logged) when the session cannot be made.
    bool setUpSession(const std::shared_ptr<CommChannelV2>& channel);
    void notifyConnected();
    void privateRunThreadDisconnect();
    void setState(int32_t state);
    std::shared_ptr<CommChannelV2> lockChannel();
    std::shared_ptr<DRVCOMM> lockSession();
    void requestHeadsetStatus();
    void requestRuntimeInfo();
    // A new session whose last reference, wherever it is dropped, hands it to releaseSession.
    std::shared_ptr<DRVCOMM> makeSession(const std::shared_ptr<CommChannelV2>& channel);
    // Takes the session, shuts it down and destroys it on this thread once no one holds it.
    void releaseSession();

    // ---- Input (OmbraAudioInput.cpp) ----
    void readInputConfiguration();
    void resetInputStatistics();
    void forwardRawPacket(const std::shared_ptr<AudioPacketToken>& token);
    void countFeatureFrame(const std::shared_ptr<AudioPacketToken>& token);
    void decodeEncodedPacket(const std::shared_ptr<AudioPacketToken>& token);

    // ---- Gain (OmbraAudioGain.cpp) ----
    void setSidetoneInBogoDb(uint16_t level);
    float gainOffsetDb();

    // ---- Output (OmbraAudioOutput.cpp) ----
    void applyOutputDbShift();

    // ---- Pairing (OmbraAudioPairing.cpp) ----
    // Construction steps: flags, the stored identity, the headband id, the default PS keys.
    void restorePairing();
    void restoreHeadbandId();
    void changeIdentity(const std::wstring& address, int32_t source, bool wait, const std::wstring& name);
    void clearPairedHeadset(bool wait);
    void persistIdentity();
    void notifyPairingStatusListeners(int32_t status);
    void notifyFirmwareInfo();
    bool isBluetoothEnabled();
    void revokeLastHeadsetLinkKey();
    int32_t getHighPowerPairingDelaySeconds();
    void storePsKey(uint16_t key, uint16_t value);
    bool sendPskeyToDrvcomm(uint16_t key, uint16_t value);
    void fetchHeadsetPsKey(uint16_t key);
    // The auto-pair and high-power keys of a new connection, then every stored key (session
    // set-up, under the session mutex).
    void writeConnectionPsKeys();
    bool resendStoredPsKeys();
    std::wstring readLastConnectedHeadsetId();
    std::shared_ptr<BluetoothMgmtServiceV1> lookupBluetoothService();
    // The address, name and headband id, copied under m_identityValueMutex.
    BtAddress copyHeadsetAddress();
    std::wstring copyHeadsetName();

    // ---- Search (OmbraAudioSearch.cpp) ----
    uint32_t syncFindDiscoverableOmbras();

    // ---- Power (OmbraAudioPower.cpp) ----
    void createBatteryStatusManager();
    void applyBatteryCharacteristics(bool batteryCellIsNew);
    void evaluateBatteryAge();
    void notifyPowerStatusListeners(int32_t oldState, int32_t newState);
    // Hands one reading to the battery status manager under the battery lock; the battery state
    // before and after it (0 and 0, and missingText logged, without a manager).
    std::pair<int32_t, int32_t>
    feedBatteryManager(const wchar_t* missingText,
                       const std::function<void(OmbraBatteryRuntimeStatusMgr&)>& feed);
    // Resets the battery fields of a connection (the tear-down): first-use date 1, its flag,
    // health 3, manager deleted.
    void resetBatteryForDisconnect();
    // The tear-down's last step, after the status and pairing listeners: every live power
    // listener hears onStateChange(old, 0), old read after resetBatteryForDisconnect (so 0);
    // expired entries are erased, exceptions logged. privateRunThreadDisconnect calls it.
    void notifyPowerListenersOfDisconnect();

    friend class OmbraNotificationReceiver;

    // ---- Identity and PS keys (Pairing) ----
    std::map<uint16_t, uint16_t> m_psKeys; // under m_sessionMutex
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    OmbraTimings m_timings;
    DidaruzuDovodoro::OSIL::InjectableClock m_clock;
    uint32_t m_inputSampleRate = 11025;
    BtAddress m_headsetAddress; // under m_identityMutex for changes
    std::wstring m_headsetName;
    std::string m_headbandId; // UTF-8
    std::atomic<int32_t> m_pairingSource{
        DidaruzuDovodoro::Audio::OmbraPairingServiceV1::PAIRING_SOURCE_UNKNOWN};
    std::atomic<bool> m_pairingEnabled{true};
    std::atomic<bool> m_pairingRequired{true};
    std::atomic<bool> m_manualPairingEnabled{true};
    std::atomic<bool> m_persistPairing{true};
    Mutex m_identityMutex;
    // Leaf lock over the address, name and headband id values; never held while calling out.
    Mutex m_identityValueMutex;
    std::set<std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>,
             std::owner_less<std::weak_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1>>>
        m_pairingListeners;
    Mutex m_pairingListenerMutex;
    std::atomic<int32_t> m_lastNotifiedPairingStatus{-1};

    // ---- Headset versions (configuration answer; cleared by an identity change) ----
    std::atomic<uint16_t> m_hardwareVersion{0};
    std::atomic<uint16_t> m_firmwareMajor{0};
    std::atomic<uint16_t> m_firmwareMinor{0};
    std::atomic<int32_t> m_headsetGeneration{0}; // 0 unknown, 1, 2 or 3 (also the headset kind)

    // ---- Session ----
    std::shared_ptr<DRVCOMM> m_session;
    Mutex m_sessionMutex; // the session pointer, its set-up and tear-down, the PS keys
    std::shared_ptr<OmbraNotificationReceiver> m_notificationReceiver;
    std::shared_ptr<OmbraDataSender> m_rawAudioSender;
    std::shared_ptr<OmbraDataSender> m_encodedAudioSender;
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiverShim> m_audioReceiver;
    std::atomic<uint16_t> m_featureBits{0};

    // ---- Streams and input (Input) ----
    std::shared_ptr<DRVCOMMOutputStream> m_outputStream;
    std::shared_ptr<DRVCOMMInputStream> m_encodedInputStream;                        // INPUT_FORMAT_ENCODED
    std::shared_ptr<DRVCOMMInputStream> m_rawInputStream;                            // INPUT_FORMAT_RAW
    std::shared_ptr<DRVCOMMInputStream> m_featureInputStream;                        // INPUT_FORMAT_FEATURES
    std::shared_ptr<AudioPacketFactory<SYSAUDIO_AUDIO_RAW_DATA>> m_rawPacketFactory; // 20 packets
    bool m_plavoEnable = true;
    bool m_plavoXtcEnable = true;
    uint32_t m_rawAudioChannelMask = 0;
    // Feature-frame statistics: reader thread only.
    uint32_t m_featureFramesReceived = 0;
    uint32_t m_featureFramesDropped = 0;
    uint32_t m_lastFeatureFrameNumber = 0;

    // ---- Gain and sidetone (Gain) ----
    std::atomic<uint16_t> m_inputGainIndex{0};
    std::atomic<uint16_t> m_sidetoneLevel{100};
    std::atomic<bool> m_sidetoneEnabled{true};
    std::atomic<uint16_t> m_lastSidetoneLevelSent{101};

    // ---- Output (Output) ----
    std::atomic<uint32_t> m_outputSampleRate{11025};
    std::atomic<uint16_t> m_outputVolume{0};
    std::atomic<int32_t> m_lastOutputFlowStatus{2}; // 2: none yet

    // ---- Connection (Interface) ----
    std::shared_ptr<OmbraKeypadDevice> m_keypad;
    std::weak_ptr<CommChannelV2> m_commChannel; // under m_sessionMutex
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::set<std::weak_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener>,
             std::owner_less<std::weak_ptr<DidaruzuDovodoro::Audio::AudioInterfaceStatusListener>>>
        m_statusListeners;
    Mutex m_statusListenerMutex;
    Event m_disconnectRequest{true, false};
    Event m_connectRequest{true, false};
    Event m_shutdown{true, false};
    Event m_disconnected{true, true};
    Event m_runFinished{true, false};
    // Set by run: the destructor waits for the run loop only when one was started.
    std::atomic<bool> m_runStarted{false};
    int32_t m_state = DISCONNECTED; // under m_stateMutex
    Mutex m_stateMutex;
    std::atomic<uint32_t> m_lastStatusQueryTime{0};
    std::atomic<uint32_t> m_connectTime{0};
    // The headset's latest answers; emptied on disconnect. Copied under m_answersMutex.
    std::shared_ptr<DRVCOMM::GetStatusResponse> m_lastStatus;
    std::shared_ptr<DRVCOMM::GetConfigResponse> m_lastConfig;
    std::shared_ptr<DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket> m_lastStaticInfo;
    std::shared_ptr<DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket> m_lastRuntimeInfo;
    Mutex m_answersMutex;
    // Parameters of the headset's feature front end per input sample rate; kept, never sent.
    struct IsppParameters {
        uint8_t byteValue = 0;
        uint16_t wordValue = 0;
        uint32_t preEmphasisFilter = 0; // Q23
        std::vector<uint32_t> windowCoefficients;
    };
    std::map<uint32_t, IsppParameters> m_isppParameters;
    // Sessions whose last reference went; destroyed by releaseSession (never on their own threads).
    struct SessionRetirement;
    std::shared_ptr<SessionRetirement> m_sessionRetirement;

    // ---- Search (Search) ----
    std::vector<std::weak_ptr<OmbraSearchListenerV1>> m_searchListeners;
    Mutex m_searchListenerMutex;
    std::shared_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<OmbraAudioInterface>> m_searchThread;
    Mutex m_searchMutex; // serialises startSearch and stopSearch
    std::atomic<bool> m_stopAtFirstMatch{true};
    // What the running search matched and whether its last event was passed on (search thread).
    std::vector<BtDeviceRecord> m_searchMatches;
    bool m_searchEnded = false;

    // ---- Battery (Power) ----
    std::unique_ptr<OmbraBatteryRuntimeStatusMgr> m_batteryManager;
    Mutex m_batteryMutex;
    std::set<std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler>,
             std::owner_less<std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler>>>
        m_powerListeners;
    Mutex m_powerListenerMutex;
    std::atomic<int32_t> m_healthStatus{DidaruzuDovodoro::OmbraPowerMgmtServiceV1::HEALTH_UNKNOWN};
    std::atomic<uint32_t> m_firstUseDate{1};
    std::atomic<bool> m_firstUseDateSetInThisConnection{false};
    std::atomic<int32_t> m_replaceSoonDays{-1};
    std::atomic<int32_t> m_replaceNowDays{-1};
    std::atomic<bool> m_batteryCellIsNew{false};
};

} // namespace OmbraAudio
