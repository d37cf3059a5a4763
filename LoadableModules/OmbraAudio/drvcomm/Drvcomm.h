// DRVCOMM: one protocol session with one wireless headset over one comm channel. It owns the
// reader and writer threads, numbers and tracks commands, supervises the link with a periodic
// timer and turns the first failure into one error report and a shutdown.
#pragma once

#include "LoadableModules/OmbraAudio/drvcomm/DrvcommClock.h"
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommCommands.h"
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"

#include "DidaruzuDovodoro/Audio/AudioPacket.h"
#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TimedCallback.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelV1.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace DRVCOMM_Library {
class DRVCOMMReader;
class DRVCOMMWriter;
} // namespace DRVCOMM_Library

// Error codes of reportError and NotificationReceiver::onError.
enum DRVCOMM_ERROR_CODE : int32_t {
    DRVCOMM_ERROR_APP = 0,           // corrupted packet or other protocol fault
    DRVCOMM_ERROR_COMMUNICATION = 1, // channel failure or an answer timed out
};

class DRVCOMM {
public:
    // Output flow status of a buffer-status notification.
    enum SendingOutputStatus : int32_t {
        STOP_SENDING_OUTPUT = 0,
        START_SENDING_OUTPUT = 1,
    };

    // Results of the command and queueing operations.
    enum CommandResult : int32_t {
        RESULT_QUEUED = 0,
        RESULT_REFUSED = 1,
        RESULT_NOT_SUPPORTED = 2,
    };

    // The status answer as handed to the receiver (bytes 6..25; the sidetone level as a
    // percentage 0..100) and the configuration answer (bytes 6..59).
    using GetStatusResponse = DRVCOMM_Library::GetStatusResponseFields;
    using GetConfigResponse = DRVCOMM_Library::GetConfigResponseFields;

    // Receives answers, notifications and the error report. All but onError run on the reader
    // thread; onError runs on the reporting thread. Records are valid only during the call.
    class NotificationReceiver {
    public:
        virtual ~NotificationReceiver() = default;
        virtual void onGetStatusResponse(const GetStatusResponse& response) = 0;
        virtual void onGetConfigResponse(const GetConfigResponse& response) = 0;
        virtual void onError(int32_t errorCode) = 0;
        virtual void onVolumeChange(uint16_t value) = 0;
        virtual void onSendingOutputStatus(int32_t status, int32_t bufferLevel) = 0;
        virtual void onPsKeyValue(uint16_t key, uint16_t value, bool flag) = 0;
        virtual void onInputGainV2Response(uint16_t firstWord, uint16_t primaryGain,
                                           uint16_t environmentGain) = 0;
        virtual void onUnpairRequest() = 0;
        virtual void onLinkStatus(const DRVCOMM_Library::LinkStatusResponsePacket& status) = 0;
        virtual void onStaticInfo(const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket& info) = 0;
        virtual void onRuntimeInfo(const DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket& info) = 0;
    };

    // Told about every output audio element once the writer has written it (writer thread).
    class DataSender {
    public:
        virtual ~DataSender() = default;
        virtual void send(std::shared_ptr<AudioPacketToken> token) = 0;
    };

    // Throws std::invalid_argument for a missing argument, std::runtime_error when the events
    // or the timer cannot be made.
    DRVCOMM(std::shared_ptr<CommChannelV2> commChannel,
            std::shared_ptr<NotificationReceiver> notificationReceiver,
            std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> audioReceiver,
            std::shared_ptr<DataSender> encodedAudioSender, std::shared_ptr<DataSender> rawAudioSender,
            uint16_t featureBits, uint32_t pingIdleTime, uint32_t timerPeriod, uint32_t answerTimeout,
            uint32_t isppAnswerWait, uint32_t readerPollUnit,
            std::shared_ptr<DidaruzuDovodoro::Logger> logger, DrvcommClock clock = DrvcommClock());
    virtual ~DRVCOMM();
    DRVCOMM(const DRVCOMM&) = delete;
    DRVCOMM& operator=(const DRVCOMM&) = delete;

    // Stops the link; safe more than once and from any thread (reader and writer included).
    void ShutDown();

    // --- Called by the reader and the writer (their threads) ---
    uint8_t nextSequenceNumber();
    void reportError(int32_t errorCode);
    bool removeAwaitingCommand(uint8_t sequenceNumber);
    static bool isAnswerTracked(uint32_t dataType);
    void onHeadsetVersion(uint16_t version);
    void onBufferStatus(uint16_t status, uint16_t level);
    void onAudioElementSent(std::shared_ptr<AudioPacketToken> token, uint32_t byteCount, uint32_t dataType);
    void setResponseEvent();

    // --- Output-audio hand-off ---
    int32_t sendEncodedAudio(std::shared_ptr<AudioPacketToken> token);
    int32_t sendRawAudio(std::shared_ptr<AudioPacketToken> token);
    int32_t queuePromptStatus(int32_t start);
    void suspendOutput();
    void resumeOutput();
    void purgeQueuedOutput();
    uint32_t getQueuedAudioCount();
    uint32_t getQueuedCommandCount();

    // --- Accessors ---
    uint16_t getHeadsetVersion() const { return m_headsetVersion.load(); }
    uint16_t getOutputSampleRate() const { return m_outputSampleRate.load(); }
    uint16_t getInputSampleRate() const { return m_inputSampleRate.load(); }
    uint16_t getFeatureBits() const { return m_featureBits.load(); }
    // Output bytes held in the headset (saturating).
    uint32_t getHeadsetBufferLevel() const { return m_headsetBufferLevel.load(); }
    bool isInErrorState() const { return m_errorState.load(); }
    bool isShutDown() const { return m_shutdownStarted.load(); }
    static uint16_t getTerminalVersion();
    static void setTerminalVersion(uint16_t version);
    void setLinkSupervisionDisabled(bool disabled);
    void debugDumpBuffer(const std::wstring& label, const uint8_t* first, const uint8_t* oneAfterLast);

    // The supervision timer's tick (normally on the timer thread; tests call it directly with
    // getTimerId()). A tick whose id is not the current timer id does nothing.
    void onTimer(uint32_t timerId);
    uint32_t getTimerId();
    // True while a tick's heartbeat waits for the reader's next pass.
    bool isReaderHeartbeatPending() const { return m_readerHeartbeat.load(); }

    // A strong reference to the comm channel, empty once the session closed it. The reader and
    // the writer take the channel through this (the weak reference is replaced concurrently).
    std::shared_ptr<CommChannelV2> getCommChannel();

    // --- Commands and queries (DrvcommCommands.cpp); results are CommandResult values ---
    int32_t queryConfig();
    int32_t queryStatus();
    int32_t queryBufferStatus();
    int32_t queryLinkStatus();
    int32_t queryStaticInfo();
    int32_t queryRuntimeInfo();
    int32_t setFeatureControl(uint16_t featureBits, uint16_t featureMask);
    void setAllFeatures(uint16_t featureBits);
    int32_t setInputGain(uint16_t gain);
    int32_t setInputGainV1(uint16_t gain);
    int32_t setInputGainV2(uint16_t gain, uint16_t firstWord);
    int32_t setOutputVolume(uint16_t volume);
    int32_t setSidetoneLevel(uint16_t levelPercent);
    int32_t setOutputSampleRate(uint16_t rate);
    int32_t setPowerOffDelayDuration(uint16_t duration);
    int32_t readProgramStore(int32_t key);
    int32_t writeProgramStore(int32_t key, uint16_t value);
    int32_t setFirstUseDate(const uint32_t& date);
    int32_t setHeadsetHealthStatus(int32_t status);
    int32_t setSpeechDetectionControl(uint8_t value);
    int32_t sendSpeechDetectIndication(uint8_t indication, uint32_t value);
    int32_t shutdownHeadset();
    int32_t rebootHeadset();
    int32_t purgePendingOutput();
    int32_t AsynchSetISPPParameters(uint16_t inputSampleRate, uint16_t windowSize, uint8_t isppByteParameter1,
                                    uint8_t isppByteParameter2, uint16_t sampleSize,
                                    uint32_t preEmphasisFilter, std::vector<uint32_t> windowCoefficients);
    int32_t SynchSetISPPParameters(uint16_t inputSampleRate, uint16_t windowSize, uint8_t isppByteParameter1,
                                   uint8_t isppByteParameter2, uint16_t sampleSize,
                                   uint32_t preEmphasisFilter, std::vector<uint32_t> windowCoefficients);
    // Bypasses the queues and the error-state check; the writer's direct send result.
    int32_t sendTestMessage(uint8_t firstValue, uint8_t secondValue, const uint8_t* data,
                            uint32_t dataLength);
    void setTestMessageHandler(DRVCOMM_Library::TestMessageHandler* handler);
    int32_t sendGenericCommand(uint32_t dataType);
    int32_t sendGenericCommandWithValue(uint32_t dataType, uint16_t value);

    // Allowed values and limits.
    static constexpr uint16_t MAX_INPUT_GAIN = 22;
    static constexpr uint16_t MAX_OUTPUT_VOLUME = 15;
    static constexpr uint16_t MAX_SIDETONE_LEVEL = 100;
    static constexpr uint16_t ISPP_INPUT_SAMPLE_RATE = 11025;
    static constexpr uint16_t MAX_ISPP_WINDOW_SIZE = 400;
    static constexpr uint32_t MAX_PRE_EMPHASIS_FILTER = 0x7FFFFF;
    static constexpr uint16_t PROTOCOL_VERSION_2_0 = 0x0200;
    static constexpr uint32_t BUFFER_STUCK_MS = 2000;
    static constexpr uint32_t THREAD_JOIN_TIMEOUT_MS = 5000;

private:
    friend class DRVCOMM_Library::DRVCOMMReader;
    friend class DRVCOMM_Library::DRVCOMMWriter;

    // The common path: refused (1) in the error state or when shut down, else queued (0).
    bool isRefusing() const { return m_errorState.load() || m_shutdownStarted.load(); }
    int32_t queueCommand(uint32_t dataType, std::shared_ptr<DRVCOMM_Library::BaseNumberedItem> item);
    int32_t queueAudio(uint32_t dataType, std::shared_ptr<AudioPacketToken> token);
    // Shutdown, joins and release: the destructor, and a constructor that fails after starting
    // the threads.
    void tearDown();
    void checkHeadsetBuffer();
    void closeCommChannel();

    // ---- State: read and written by the reader and writer (friends) ----
    // The channel: weak; emptied when the session closes it. Lock it for each use.
    std::weak_ptr<CommChannelV2> m_commChannel;
    DidaruzuDovodoro::OSIL::Mutex m_commChannelMutex; // guards the weak reference itself
    std::shared_ptr<NotificationReceiver> m_notificationReceiver;
    std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> m_audioReceiver;
    std::shared_ptr<DataSender> m_encodedAudioSender;
    std::shared_ptr<DataSender> m_rawAudioSender;
    std::shared_ptr<DRVCOMM_Library::DRVCOMMWriter> m_writer;
    std::shared_ptr<DRVCOMM_Library::DRVCOMMReader> m_reader;
    // Tracked commands already handed to the channel, oldest first; under m_awaitingMutex.
    std::shared_ptr<std::deque<DRVCOMM_Library::CommandQueueElement>> m_awaitingAnswers;
    DidaruzuDovodoro::OSIL::Mutex m_awaitingMutex;
    std::atomic<bool> m_errorState{false};
    DidaruzuDovodoro::OSIL::Mutex m_errorMutex;
    std::atomic<bool> m_shutdownStarted{false};
    DidaruzuDovodoro::OSIL::Mutex m_shutdownMutex;
    std::atomic<uint8_t> m_lastSequenceNumber{0};
    // Feature-control bits last requested; the reader stores the bits of every status answer.
    std::atomic<uint16_t> m_featureBits{0};
    // Signalled by the reader when the SETISPPPARAMS answer arrives (manual reset).
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_isppAnswerEvent;
    uint32_t m_timerId = 0; // under m_timerMutex; 0 once the timer is stopped
    DidaruzuDovodoro::OSIL::Mutex m_timerMutex;
    std::unique_ptr<DidaruzuDovodoro::OSIL::TimedCallback> m_timer;
    // Set by each timer tick, cleared by the reader at every pass of its loop.
    std::atomic<bool> m_readerHeartbeat{false};
    // Set by the tick that arms the heartbeat; the reader clears it and checks answer time-outs.
    std::atomic<bool> m_checkTimeouts{false};
    // Set by the writer when it sends a keep-alive ping, cleared by the reader on its answer.
    std::atomic<bool> m_pingOutstanding{false};
    // Written by the reader whenever data arrives.
    std::atomic<uint32_t> m_lastReceiveTick{0};
    uint16_t m_minEncodedInputSize = 68;
    uint16_t m_maxEncodedInputSize = 204;
    uint16_t m_minRawInputSize = 256;
    uint16_t m_maxRawInputSize = 24576;
    std::atomic<int32_t> m_lastCommChannelError{0};
    // Signalled by setResponseEvent (manual reset).
    std::shared_ptr<DidaruzuDovodoro::OSIL::Event> m_responseEvent;
    DidaruzuDovodoro::OSIL::Mutex m_responseEventMutex;
    std::atomic<uint16_t> m_responsesReceived{0};
    // Stored by the reader under m_responseEventMutex just before it signals the response event.
    std::shared_ptr<DRVCOMM_Library::GenericCommandResponsePacket> m_lastVolumeChange;
    std::shared_ptr<DRVCOMM_Library::SetISPPResponsePacket> m_lastIsppAnswer;
    uint32_t m_pingIdleTime;
    uint32_t m_timerPeriod;
    uint32_t m_answerTimeout;
    uint32_t m_isppAnswerWait;
    uint32_t m_readerPollUnit;
    std::atomic<bool> m_linkSupervisionDisabled{false};
    std::atomic<uint16_t> m_headsetVersion{0x0100};
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<AudioPacketFactory<SYSAUDIO_AUDIO_FEATURE_DATA>> m_featurePackets;
    std::shared_ptr<AudioPacketFactory<SYSAUDIO_AUDIO_RAW_DATA>> m_rawPackets;
    std::shared_ptr<AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA>> m_adpcmPackets;
    // Refreshed by the reader from every status answer; stamped on input packets.
    std::atomic<uint16_t> m_inputSampleRate{11025};
    std::atomic<uint16_t> m_outputSampleRate{11025};
    std::atomic<uint32_t> m_lastLinkStatusQueryTick{0};
    uint32_t m_linkStatusInterval = 30000;
    std::atomic<DRVCOMM_Library::TestMessageHandler*> m_testMessageHandler{nullptr};
    // Output bytes held in the headset: replaced by buffer-status notifications, raised
    // (saturating) by every output audio element written since.
    std::atomic<uint32_t> m_headsetBufferLevel{0};
    uint32_t m_levelAtLastCheck = 0; // under m_timerMutex
    std::atomic<uint32_t> m_levelChangeTick{0};
    // Ticks and sleeps of the session, its reader and its writer.
    DrvcommClock m_clock;

    static std::atomic<uint16_t> s_terminalVersion;
};

using DRVCOMMPtr = std::shared_ptr<DRVCOMM>;
