#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"

#include "LoadableModules/OmbraAudio/drvcomm/DRVCOMMReader.h"
#include "LoadableModules/OmbraAudio/drvcomm/DRVCOMMWriter.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

using DidaruzuDovodoro::OSIL::Guard;
using namespace DRVCOMM_Library;

std::atomic<uint16_t> DRVCOMM::s_terminalVersion{0x0202};

namespace {

constexpr uint32_t PACKET_POOL_SIZE = 20;
constexpr uint32_t SHUTDOWN_CLOSE_PAUSE_MS = 100;
constexpr size_t PRINT_BUF_SIZE = 10000;

std::wstring hexText(uint64_t value) {
    std::wostringstream out;
    out << L"0x" << std::hex << value;
    return out.str();
}

std::wstring addressText(const void* address) {
    return hexText(reinterpret_cast<uintptr_t>(address));
}

// Process-wide timer ids, so that a late tick of one session's timer never matches another's.
std::atomic<uint32_t> g_nextTimerId{1};

uint32_t newTimerId() {
    uint32_t id = g_nextTimerId.fetch_add(1);
    if (id == 0)
        id = g_nextTimerId.fetch_add(1);
    return id;
}

} // namespace

DRVCOMM::DRVCOMM(std::shared_ptr<CommChannelV2> commChannel,
                 std::shared_ptr<NotificationReceiver> notificationReceiver,
                 std::shared_ptr<DidaruzuDovodoro::Audio::InputAudioReceiver> audioReceiver,
                 std::shared_ptr<DataSender> encodedAudioSender, std::shared_ptr<DataSender> rawAudioSender,
                 uint16_t featureBits, uint32_t pingIdleTime, uint32_t timerPeriod, uint32_t answerTimeout,
                 uint32_t isppAnswerWait, uint32_t readerPollUnit,
                 std::shared_ptr<DidaruzuDovodoro::Logger> logger, DrvcommClock clock)
    : m_commChannel(commChannel), m_notificationReceiver(std::move(notificationReceiver)),
      m_audioReceiver(std::move(audioReceiver)), m_encodedAudioSender(std::move(encodedAudioSender)),
      m_rawAudioSender(std::move(rawAudioSender)), m_featureBits(featureBits), m_pingIdleTime(pingIdleTime),
      m_timerPeriod(timerPeriod), m_answerTimeout(answerTimeout), m_isppAnswerWait(isppAnswerWait),
      m_readerPollUnit(readerPollUnit), m_logger(std::move(logger)), m_clock(std::move(clock)) {
    const uint32_t now = m_clock.tickMs();
    m_lastReceiveTick = now;
    m_lastLinkStatusQueryTick = now;

    auto fail = [this](const char* text, bool log) {
        if (log && m_logger) {
            const std::string narrow(text);
            m_logger->error(std::wstring(narrow.begin(), narrow.end()));
        }
        throw std::invalid_argument(text);
    };
    if (!m_notificationReceiver)
        fail("DRVCOMM construction failed, spNotificationReceiver is NULL", false);
    if (!m_audioReceiver)
        fail("DRVCOMM construction failed, spAudioReceiver is NULL", true);
    if (!m_encodedAudioSender)
        fail("DRVCOMM construction failed, spEncodedAudioSender is NULL", true);
    if (!m_rawAudioSender)
        fail("DRVCOMM construction failed, spRawAudioSender is NULL", true);
    if (!commChannel)
        fail("DRVCOMM construction failed, Must have valid Comm Channel", true);

    try {
        m_isppAnswerEvent = std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false);
        m_responseEvent = std::make_shared<DidaruzuDovodoro::OSIL::Event>(true, false);
    } catch (const std::exception&) {
        if (m_logger)
            m_logger->error(L"Failed to create DRVCOMM events");
        throw std::runtime_error("Failed to create DRVCOMM events");
    }

    m_awaitingAnswers = std::make_shared<std::deque<CommandQueueElement>>();
    m_featurePackets =
        std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_FEATURE_DATA>>(PACKET_POOL_SIZE, m_logger);
    m_rawPackets = std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_RAW_DATA>>(PACKET_POOL_SIZE, m_logger);
    m_adpcmPackets =
        std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA>>(PACKET_POOL_SIZE, m_logger);

    m_writer = std::make_shared<DRVCOMMWriter>(this);
    m_reader = std::make_shared<DRVCOMMReader>(this, m_isppAnswerEvent);

    // The first command the headset receives: every feature bit as wanted.
    setAllFeatures(featureBits);

    // Made before the threads run: a reader that fails at once shuts down through it.
    m_timer = std::make_unique<DidaruzuDovodoro::OSIL::TimedCallback>(m_logger);

    try {
        m_reader->resume();
        m_writer->resume();

        const uint32_t id = newTimerId();
        {
            Guard guard(m_timerMutex);
            // A session already shut down keeps id 0, so its ticks do nothing.
            if (!m_shutdownStarted.load())
                m_timerId = id;
        }
        try {
            m_timer->start([this, id] { onTimer(id); }, m_timerPeriod, false);
        } catch (const std::exception&) {
            if (m_logger)
                m_logger->error(L"Call to timeSetEvent failed in DRVCOMM constructor");
            throw std::runtime_error("Call to timeSetEvent failed in DRVCOMM constructor");
        }
    } catch (...) {
        // No destructor runs for a constructor that throws: stop what was started.
        tearDown();
        throw;
    }

    if (m_logger)
        m_logger->info(L"DRVCOMM class was constructed successfully. this = " + addressText(this) +
                       L" timer ID: " + hexText(getTimerId()));
}

DRVCOMM::~DRVCOMM() {
    tearDown();
}

void DRVCOMM::tearDown() {
    try {
        ShutDown();
    } catch (...) {
        if (m_logger)
            m_logger->warn(L"Exception caught in DRVCOMM::~DRVCOMM after calling shutdown(), nothing to do "
                           L"about that...");
    }
    // A shutdown running on another thread finishes before the threads are joined.
    { Guard guard(m_shutdownMutex); }

    try {
        const uint32_t self = DidaruzuDovodoro::OSIL::Thread::getCurrentThreadId();
        // Back to normal priority, then wait a bounded time; never for the calling thread itself.
        auto join = [this, self](DidaruzuDovodoro::OSIL::Thread& thread, const wchar_t* timedOut) {
            thread.setPriority(DidaruzuDovodoro::OSIL::Thread::NORMAL);
            if (!thread.isRunning() || thread.getId() == self)
                return;
            if (!thread.join(THREAD_JOIN_TIMEOUT_MS) && m_logger)
                m_logger->warn(timedOut);
        };
        if (m_reader)
            join(*m_reader, L"DRVCOMM Reader thread join timed out.");
        else if (m_logger)
            m_logger->warn(L"No valid reader thread - no need to shut down.");
        if (m_writer)
            join(*m_writer, L"DRVCOMM Writer thread join timed out.");
        else if (m_logger)
            m_logger->warn(L"No valid writer thread - no need to shut down.");
    } catch (...) {
        if (m_logger)
            m_logger->warn(
                L"Exception caught in DRVCOMM::~DRVCOMM after calling join(), nothing to do about that...");
    }

    // Waits for a tick that is still running.
    m_timer.reset();
    m_writer.reset();
    m_reader.reset();
}

void DRVCOMM::ShutDown() {
    // Only the first caller shuts down; later ones (any thread) return at once, so that a
    // reader or writer reporting an error never waits for a shutdown that is joining it.
    if (m_shutdownStarted.exchange(true)) {
        if (m_logger)
            m_logger->info(L"Entered DRVCOMM::ShutDown, but ShutDown previously started already");
        return;
    }
    Guard guard(m_shutdownMutex);
    if (m_logger)
        m_logger->info(L"Entered DRVCOMM::ShutDown, starting ShutDown process");

    purgeQueuedOutput();

    {
        Guard timerGuard(m_timerMutex);
        m_timerId = 0;
    }
    // Outside the timer mutex: stopping waits for a running tick, which takes that mutex.
    if (m_timer)
        m_timer->stop();

    if (m_writer)
        m_writer->shutdown();

    std::shared_ptr<CommChannelV2> channel = getCommChannel();
    if (channel) {
        channel->close();
        m_clock.sleepMs(SHUTDOWN_CLOSE_PAUSE_MS);
    }
    {
        Guard channelGuard(m_commChannelMutex);
        m_commChannel.reset();
    }
}

std::shared_ptr<CommChannelV2> DRVCOMM::getCommChannel() {
    Guard guard(m_commChannelMutex);
    return m_commChannel.lock();
}

void DRVCOMM::closeCommChannel() {
    std::shared_ptr<CommChannelV2> channel;
    {
        Guard guard(m_commChannelMutex);
        channel = m_commChannel.lock();
        m_commChannel.reset();
    }
    if (channel)
        channel->close();
}

uint8_t DRVCOMM::nextSequenceNumber() {
    uint8_t last = m_lastSequenceNumber.load();
    uint8_t next;
    do {
        next = last == 255 ? 1 : static_cast<uint8_t>(last + 1);
    } while (!m_lastSequenceNumber.compare_exchange_weak(last, next));
    return next;
}

void DRVCOMM::reportError(int32_t errorCode) {
    if (m_shutdownStarted.load())
        return;
    // The first report wins; later ones (any thread) return at once.
    if (m_errorState.exchange(true))
        return;
    Guard guard(m_errorMutex);
    try {
        m_notificationReceiver->onError(errorCode);
    } catch (const std::exception& e) {
        if (m_logger) {
            const std::string what(e.what());
            m_logger->warn(L"Notification receiver threw in onError: " +
                           std::wstring(what.begin(), what.end()));
        }
    } catch (...) {
        if (m_logger)
            m_logger->warn(L"Notification receiver threw in onError");
    }
    if (m_logger) {
        if (errorCode == DRVCOMM_ERROR_APP)
            m_logger->error(L"Error detected: DRVCOMM_ERROR_APP");
        else if (errorCode == DRVCOMM_ERROR_COMMUNICATION)
            m_logger->error(L"Error detected: DRVCOMM_ERROR_COMMUNICATION. Last comm channel error: " +
                            std::to_wstring(m_lastCommChannelError.load()));
    }
    ShutDown();
}

bool DRVCOMM::removeAwaitingCommand(uint8_t sequenceNumber) {
    Guard guard(m_awaitingMutex);
    for (auto it = m_awaitingAnswers->begin(); it != m_awaitingAnswers->end(); ++it) {
        if (it->item && it->item->sequenceNumber == sequenceNumber) {
            m_awaitingAnswers->erase(it);
            return true;
        }
    }
    return false;
}

bool DRVCOMM::isAnswerTracked(uint32_t dataType) {
    switch (dataType) {
    case COMMAND_QUERY_PACKET_GETCONFIGQUERY:
    case COMMAND_QUERY_PACKET_GETSTATUSQUERY:
    case COMMAND_QUERY_PACKET_SETISPPPARAMS:
    case COMMAND_QUERY_PACKET_PING:
    case COMMAND_QUERY_STATIC_HEADSET_INFO:
    case COMMAND_QUERY_RUNTIME_HEADSET_INFO:
        return true;
    default:
        return false;
    }
}

void DRVCOMM::onHeadsetVersion(uint16_t version) {
    m_headsetVersion = version;
    if (version < PROTOCOL_VERSION_2_0)
        return;
    const uint16_t terminal = getTerminalVersion();
    if (m_logger)
        m_logger->info(L"Got headset version as: " + hexText(version) +
                       L". Sending terminal DRVCOMM version to headset: " + hexText(terminal));
    sendGenericCommandWithValue(COMMAND_QUERY_PACKET_DRVCOMM_VERSION, terminal);
}

void DRVCOMM::onBufferStatus(uint16_t status, uint16_t level) {
    m_headsetBufferLevel = level;
    if (status == STOP_SENDING_OUTPUT || status == START_SENDING_OUTPUT) {
        try {
            m_notificationReceiver->onSendingOutputStatus(status, level);
        } catch (...) {
            if (m_logger)
                m_logger->warn(L"Notification receiver threw in onSendingOutputStatus");
        }
        m_levelChangeTick = m_clock.tickMs();
    } else if (m_logger) {
        m_logger->warn(L"Illegal buffer status inside buffer status notification: " +
                       std::to_wstring(status));
    }
}

void DRVCOMM::onAudioElementSent(std::shared_ptr<AudioPacketToken> token, uint32_t byteCount,
                                 uint32_t dataType) {
    try {
        if (dataType == AUDIO_ELEMENT_ADPCM)
            m_encodedAudioSender->send(std::move(token));
        else if (dataType == AUDIO_ELEMENT_RAW)
            m_rawAudioSender->send(std::move(token));
    } catch (...) {
        if (m_logger)
            m_logger->warn(L"Data sender threw in DRVCOMM::onAudioElementSent");
    }
    // Saturating: a level that wrapped would make pending output look drained.
    uint32_t level = m_headsetBufferLevel.load();
    uint32_t raised;
    do {
        raised = level > UINT32_MAX - byteCount ? UINT32_MAX : level + byteCount;
    } while (!m_headsetBufferLevel.compare_exchange_weak(level, raised));
}

void DRVCOMM::setResponseEvent() {
    Guard guard(m_responseEventMutex);
    try {
        m_responseEvent->set();
    } catch (...) {
        if (m_logger)
            m_logger->error(L"Failed to an event in DRVCOMM::setResponseEvent");
        throw std::runtime_error("Failed to an event in DRVCOMM::setResponseEvent");
    }
}

int32_t DRVCOMM::queueAudio(uint32_t dataType, std::shared_ptr<AudioPacketToken> token) {
    if (isRefusing() || !m_writer)
        return RESULT_REFUSED; // the token is released here
    m_writer->enqueueAudio(CommandQueueElement{dataType, nullptr, std::move(token)});
    return RESULT_QUEUED;
}

int32_t DRVCOMM::sendEncodedAudio(std::shared_ptr<AudioPacketToken> token) {
    return queueAudio(AUDIO_ELEMENT_ADPCM, std::move(token));
}

int32_t DRVCOMM::sendRawAudio(std::shared_ptr<AudioPacketToken> token) {
    return queueAudio(AUDIO_ELEMENT_RAW, std::move(token));
}

int32_t DRVCOMM::queuePromptStatus(int32_t start) {
    if (getHeadsetVersion() <= PROTOCOL_VERSION_2_0)
        return RESULT_NOT_SUPPORTED;
    return queueAudio(start == 1 ? AUDIO_ELEMENT_PROMPT_START : AUDIO_ELEMENT_PROMPT_END, nullptr);
}

void DRVCOMM::suspendOutput() {
    if (m_writer)
        m_writer->suspendOutput();
    else if (m_logger)
        m_logger->warn(L"No valid DRVCOMM writer - cannot suspend output");
}

void DRVCOMM::resumeOutput() {
    if (m_writer)
        m_writer->resumeOutput();
    else if (m_logger)
        m_logger->warn(L"No valid DRVCOMM writer - cannot resume output");
}

void DRVCOMM::purgeQueuedOutput() {
    if (m_writer)
        m_writer->clearAudioQueue();
}

uint32_t DRVCOMM::getQueuedAudioCount() {
    return m_writer ? m_writer->audioQueueSize() : 0;
}

uint32_t DRVCOMM::getQueuedCommandCount() {
    return m_writer ? m_writer->commandQueueSize() : 0;
}

uint16_t DRVCOMM::getTerminalVersion() {
    return s_terminalVersion.load();
}

void DRVCOMM::setTerminalVersion(uint16_t version) {
    s_terminalVersion = version;
}

void DRVCOMM::setLinkSupervisionDisabled(bool disabled) {
    m_linkSupervisionDisabled = disabled;
}

void DRVCOMM::debugDumpBuffer(const std::wstring& label, const uint8_t* first, const uint8_t* oneAfterLast) {
    if (!DidaruzuDovodoro::isLoggingOn(m_logger))
        return;
    m_logger->debug(label);
    m_logger->debug(L"Entered DRVCOMM::debugDumpBuffer, first: " + addressText(first) + L" oneAfterLast: " +
                    addressText(oneAfterLast));
    const size_t count = (first && oneAfterLast > first) ? static_cast<size_t>(oneAfterLast - first) : 0;
    if (count > PRINT_BUF_SIZE)
        DidaruzuDovodoro::OSIL::OSIL_Assert("(oneAfterLast-first) <= PRINT_BUF_SIZE", "DRVCOMM", __LINE__);
    // Each byte takes 3 characters plus a line break after every 16: the text stays within
    // PRINT_BUF_SIZE characters, and a longer range is cut there with a note of what was left.
    std::wstring text;
    text.reserve(PRINT_BUF_SIZE);
    size_t i = 0;
    for (; i < count; ++i) {
        const size_t need = 3 + ((i + 1) % 16 == 0 ? 1 : 0);
        if (text.size() + need > PRINT_BUF_SIZE - 64)
            break;
        wchar_t hex[4];
        std::swprintf(hex, 4, L"%02X ", first[i]);
        text += hex;
        if ((i + 1) % 16 == 0)
            text += L'\n';
    }
    if (i < count)
        text += L"\n... " + std::to_wstring(count - i) + L" more bytes not shown";
    m_logger->debug(text);
}

uint32_t DRVCOMM::getTimerId() {
    Guard guard(m_timerMutex);
    return m_timerId;
}

void DRVCOMM::onTimer(uint32_t timerId) {
    Guard guard(m_timerMutex);
    if (timerId == 0 || timerId != m_timerId)
        return; // a late tick after ShutDown

    if (!m_readerHeartbeat.load()) {
        queryLinkStatus(); // sends only when due
        checkHeadsetBuffer();
    }

    if (m_linkSupervisionDisabled.load())
        return;
    if (!m_readerHeartbeat.load()) {
        m_checkTimeouts = true;
        m_readerHeartbeat = true;
        return;
    }
    // The reader has not completed a pass for a whole period: it ended after a fault or hangs.
    if (m_logger)
        m_logger->warn(L"in DRVCOMM::onTimer, comm channel is down, closing it. last valid time: " +
                       std::to_wstring(static_cast<uint32_t>(m_clock.tickMs() - m_lastReceiveTick.load())) +
                       L" this: " + addressText(this) + L" timer ID: " + hexText(timerId));
    closeCommChannel();
}

void DRVCOMM::checkHeadsetBuffer() {
    const uint32_t level = m_headsetBufferLevel.load();
    if (level == 0 && m_levelAtLastCheck == 0)
        return;
    const uint32_t now = m_clock.tickMs();
    if (level != m_levelAtLastCheck) {
        m_levelAtLastCheck = level;
        m_levelChangeTick = now;
        return;
    }
    const uint32_t since = m_levelChangeTick.load();
    if (drvcommTickElapsed(now, since, BUFFER_STUCK_MS)) {
        const uint32_t stuckFor = now - since;
        if (m_logger)
            m_logger->info(L"Headset buffer stuck at " + std::to_wstring(level) + L" bytes for: " +
                           std::to_wstring(stuckFor) + L" ms. Forcing a buffer status update.");
        m_levelChangeTick = now;
        queryBufferStatus();
    }
}
