// The DRVCOMM writer thread: queues, work event, command throttle, keep-alive and framing.
#include "LoadableModules/OmbraAudio/drvcomm/DRVCOMMWriter.h"

#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelErrors.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace DRVCOMM_Library {

using DidaruzuDovodoro::isLoggingOn;
using DidaruzuDovodoro::OSIL::Guard;

namespace {

// Rows whose successful send adds no throttle deadline.
bool isThrottleExempt(uint32_t row) {
    switch (row) {
    case COMMAND_QUERY_PACKET_SETFEATURECONTROL:
    case COMMAND_QUERY_PACKET_PING:
    case COMMAND_QUERY_PACKET_GETBUFFERSTATUS:
    case COMMAND_QUERY_PACKET_PURGE:
    case COMMAND_QUERY_PACKET_DRVCOMM_VERSION:
    case COMMAND_QUERY_PACKET_SPEECH_DETECT_CONTROL:
    case COMMAND_QUERY_PACKET_SPEECH_DETECT_INDICATION:
    case COMMAND_QUERY_STATIC_HEADSET_INFO:
    case COMMAND_QUERY_RUNTIME_HEADSET_INFO:
    case COMMAND_QUERY_PROMPT_STATUS_MSG:
        return true;
    default:
        return false;
    }
}

// Feature-control log labels, bits 0 to 6 and 8 to 10.
struct FeatureLabel {
    uint16_t bit;
    const wchar_t* label;
};
constexpr FeatureLabel FEATURE_LABELS[] = {
    {FEATURE_IASD_V1, L" IASD V1: "},
    {FEATURE_ISPP, L" ISPP: "},
    {FEATURE_ISENC, L" ISENC: "},
    {FEATURE_IASD_V2_MIC1, L" IASD V2_Mic1: "},
    {FEATURE_IASD_V2_MIC2, L" IASD V2_Mic2: "},
    {FEATURE_IASD_V2_11K, L" IASD V2 11k: "},
    {FEATURE_IASD_V3, L" IASD V3: "},
    {FEATURE_AUDIO_LOOPBACK, L" audioLoopback: "},
    {FEATURE_PLAVO_ENABLE, L" plavoEnable: "},
    {FEATURE_PLAVO_XTC_ENABLE, L" plavoXtcEnable: "},
};

template <class Command> const Command& commandAs(const CommandQueueElement& element) {
    const auto* command = dynamic_cast<const Command*>(element.item.get());
    if (command == nullptr)
        throw std::runtime_error("Command object of the wrong kind for its dataType in DRVCOMMWriter");
    return *command;
}

void putHeader(uint8_t* packet, uint16_t length, uint8_t srcId, uint8_t sequenceNumber, uint8_t code) {
    putU16(packet + OFFSET_LENGTH, length);
    packet[OFFSET_SRCID] = srcId;
    packet[OFFSET_CLASS] = PACKET_CLASS_COMMAND;
    packet[OFFSET_SEQUENCE] = sequenceNumber;
    packet[OFFSET_CODE] = code;
}

// True when the tick `deadline` lies before `now` (wrap-safe).
bool hasPassed(uint32_t now, uint32_t deadline) {
    return static_cast<int32_t>(now - deadline) > 0;
}

} // namespace

DRVCOMMWriter::DRVCOMMWriter(DRVCOMM* session)
    : Thread(session ? session->m_logger : nullptr, "DRVCOMM Writer", NORMAL), m_session(session),
      m_logger(session ? session->m_logger : nullptr) {
    if (m_session == nullptr)
        throw std::invalid_argument("DRVCOMMWriter needs a session");
    m_throttleTimer = std::make_unique<DidaruzuDovodoro::OSIL::TimedCallback>(m_logger);
}

DRVCOMMWriter::~DRVCOMMWriter() {
    shutdown();
    // A thread still in its loop would use what follows; the tear-down closes the channel first,
    // so a send in progress gives up and the loop ends.
    if (isRunning() && getCurrentThreadId() != getId()) {
        BRONTHEIM_LOG(m_logger, warn, L"DRVCOMM Writer still running at destruction, waiting for it");
        join();
    }
    m_throttleTimer.reset();
    {
        Guard lock(m_throttleMutex);
        m_throttleList.clear();
    }
    {
        Guard lock(m_audioQueueMutex);
        m_audioQueue.clear();
    }
    {
        Guard lock(m_commandQueueMutex);
        m_commandQueue.clear();
    }
}

std::shared_ptr<DRVCOMMWriter> DRVCOMMWriter::of(DRVCOMM& session) {
    return session.m_writer;
}

uint32_t DRVCOMMWriter::now() const {
    return m_session->m_clock.tickMs();
}

bool DRVCOMMWriter::enqueueCommand(CommandQueueElement element) {
    {
        Guard lock(m_commandQueueMutex);
        m_commandQueue.push_back(std::move(element));
    }
    // An element added never takes work away: with work signalled there is nothing to update.
    if (!m_workSignalled.load())
        updateWorkEvent();
    return m_workSignalled.load();
}

void DRVCOMMWriter::enqueueAudio(CommandQueueElement element) {
    {
        Guard lock(m_audioQueueMutex);
        m_audioQueue.push_back(std::move(element));
    }
    if (!m_workSignalled.load())
        updateWorkEvent();
}

void DRVCOMMWriter::clearAudioQueue() {
    std::deque<CommandQueueElement> dropped;
    {
        Guard lock(m_audioQueueMutex);
        dropped.swap(m_audioQueue);
    }
    // The tokens go back to their pools outside the lock.
    dropped.clear();
    updateWorkEvent();
}

uint32_t DRVCOMMWriter::audioQueueSize() {
    Guard lock(m_audioQueueMutex);
    return static_cast<uint32_t>(m_audioQueue.size());
}

uint32_t DRVCOMMWriter::commandQueueSize() {
    Guard lock(m_commandQueueMutex);
    return static_cast<uint32_t>(m_commandQueue.size());
}

void DRVCOMMWriter::suspendOutput() {
    m_outputSuspended = true;
    updateWorkEvent();
}

void DRVCOMMWriter::resumeOutput() {
    m_outputSuspended = false;
    updateWorkEvent();
}

void DRVCOMMWriter::wake() {
    setWorkEvent(true);
}

void DRVCOMMWriter::setWorkEvent(bool work) {
    // The flag mirrors the event, so an unchanged state costs no system call.
    Guard lock(m_workEventMutex);
    if (work == m_workSignalled.load())
        return;
    m_workSignalled = work;
    if (work)
        m_workEvent.set();
    else
        m_workEvent.reset();
}

bool DRVCOMMWriter::throttleFull() {
    Guard lock(m_throttleMutex);
    // Passed deadlines do not count, so that an update racing the throttle timer's call cannot
    // clear the work event that call has just set.
    const uint32_t nowTick = now();
    std::erase_if(m_throttleList, [nowTick](uint32_t deadline) { return hasPassed(nowTick, deadline); });
    return m_throttleList.size() >= THROTTLE_LIMIT;
}

void DRVCOMMWriter::updateWorkEvent() {
    Guard audioLock(m_audioQueueMutex);
    Guard commandLock(m_commandQueueMutex);
    const bool audioPending = !m_audioQueue.empty();
    const bool commandsPending = !m_commandQueue.empty();
    // Work is what a pass can do now: commands the throttle lets through, or audio while the
    // output runs. (Queued audio held by a suspension does not count: with the throttle full
    // the pass would do nothing and the loop would spin until the window passed.)
    const bool work = (commandsPending && !throttleFull()) || (audioPending && !m_outputSuspended.load());
    // Applied under the queue locks, so that updates take effect in the order of the changes.
    setWorkEvent(work);
}

void DRVCOMMWriter::pruneThrottleList(uint32_t nowTick) {
    Guard lock(m_throttleMutex);
    std::erase_if(m_throttleList, [nowTick](uint32_t deadline) { return hasPassed(nowTick, deadline); });
}

void DRVCOMMWriter::armThrottleTimer() {
    if (m_throttleTimerArmed.exchange(true))
        return;
    m_throttleTimer->start(
        [this] {
            m_throttleTimerArmed = false;
            setWorkEvent(true);
        },
        THROTTLE_WINDOW_MS, true);
}

uint32_t DRVCOMMWriter::keepAliveTimeLeft(uint32_t nowTick) const {
    const uint32_t idle = m_session->m_pingIdleTime;
    if (m_session->m_pingOutstanding.load())
        return idle;
    // A receive tick written after `nowTick` was read counts as no silence at all.
    const int32_t silent = static_cast<int32_t>(nowTick - m_session->m_lastReceiveTick.load());
    if (silent <= 0)
        return idle;
    return static_cast<uint32_t>(silent) >= idle ? 0 : idle - static_cast<uint32_t>(silent);
}

void DRVCOMMWriter::keepAliveCheck(uint32_t nowTick) {
    if (keepAliveTimeLeft(nowTick) != 0 || m_session->m_pingOutstanding.load())
        return;
    m_session->m_pingOutstanding = true;
    m_session->sendGenericCommand(COMMAND_QUERY_PACKET_PING);
}

uint32_t DRVCOMMWriter::run() {
    // Best effort: raising a priority needs a privilege the process may lack.
    const int niceBefore = getpriority(PRIO_PROCESS, 0);
    setPriority(ABOVE_NORMAL);
    if (getpriority(PRIO_PROCESS, 0) >= niceBefore)
        BRONTHEIM_LOG(m_logger, debug,
                      L"DRVCOMM Writer could not raise its priority, going on at normal priority");

    uint32_t timeout = m_session->m_pingIdleTime;
    const std::vector<DidaruzuDovodoro::OSIL::OSHandle> handles{m_shutdownEvent.getHandle(),
                                                                m_workEvent.getHandle()};
    try {
        for (;;) {
            // With work signalled the wait would return at once: skip its system call.
            if (!m_workSignalled.load() || isShuttingDown()) {
                unsigned index = 0;
                const bool signalled =
                    DidaruzuDovodoro::OSIL::WaitableObject::waitForMultipleObjects(handles, index, timeout);
                if (signalled && index == 0)
                    break;
            }
            if (isShuttingDown())
                break;

            std::shared_ptr<CommChannelV2> channel = m_session->getCommChannel();
            if (!channel) {
                const char* text = "Comm channel has been destroyed, throwing";
                BRONTHEIM_LOG(m_logger, warn, L"Comm channel has been destroyed, throwing");
                throw GenericCommError(text, 1);
            }
            if (!channel->isOpen()) {
                const char* text = "DRVCOMMWriter detected comm channel disconnection, throwing";
                BRONTHEIM_LOG(m_logger, warn, L"DRVCOMMWriter detected comm channel disconnection, throwing");
                throw GenericCommError(text, 2);
            }

            if (!m_outputSuspended.load())
                keepAliveCheck(now());
            pruneThrottleList(now());
            processQueues();
            pruneThrottleList(now());
            updateWorkEvent();

            timeout = m_outputSuspended.load() ? SUSPENDED_WAKE_MS
                                               : std::max<uint32_t>(1, keepAliveTimeLeft(now()));
        }
        BRONTHEIM_LOG(m_logger, info, L"DRVCOMM Writer run() got shutdown signal");
        return 0;
    } catch (const GenericCommError& error) {
        BRONTHEIM_LOG(m_logger, warn,
                      fmt::format(L"DRVCOMM Writer CommChan error. Last err: {}", error.getErrorCode()));
        m_session->m_lastCommChannelError = static_cast<int32_t>(error.getErrorCode());
        m_session->reportError(DRVCOMM_ERROR_COMMUNICATION);
        return 1;
    } catch (const std::exception& error) {
        // Nothing may leave the writer unreported: a dead writer with a live session would
        // accept output audio that is never sent.
        BRONTHEIM_LOG(m_logger, error,
                      fmt::format(L"DRVCOMM Writer ended by an error: {}",
                                  DidaruzuDovodoro::OSIL::widen(error.what())));
        m_session->reportError(DRVCOMM_ERROR_APP);
        return 1;
    } catch (...) {
        BRONTHEIM_LOG(m_logger, error, L"DRVCOMM Writer ended by an unknown exception");
        m_session->reportError(DRVCOMM_ERROR_APP);
        return 1;
    }
}

void DRVCOMMWriter::processQueues() {
    if (!isShuttingDown()) {
        for (;;) {
            if (throttleFull()) {
                armThrottleTimer();
                break;
            }
            CommandQueueElement element;
            {
                Guard lock(m_commandQueueMutex);
                if (m_commandQueue.empty())
                    break;
                element = std::move(m_commandQueue.front());
                m_commandQueue.pop_front();
            }
            if (processSingleCommand(element) != 0)
                throw std::runtime_error("Failed to process single command");
            if (isShuttingDown())
                break;
        }
    }

    // After the shutdown signal nothing more is sent, audio included.
    if (m_outputSuspended.load() || isShuttingDown())
        return;
    CommandQueueElement element;
    {
        Guard lock(m_audioQueueMutex);
        if (m_audioQueue.empty())
            return;
        element = std::move(m_audioQueue.front());
        m_audioQueue.pop_front();
    }
    if (element.dataType == AUDIO_ELEMENT_PROMPT_START || element.dataType == AUDIO_ELEMENT_PROMPT_END) {
        auto marker = std::make_shared<GenericCommand>(m_session->nextSequenceNumber(), now());
        marker->value = element.dataType == AUDIO_ELEMENT_PROMPT_START ? 1 : 0;
        CommandQueueElement command;
        command.dataType = COMMAND_QUERY_PROMPT_STATUS_MSG;
        command.item = std::move(marker);
        processSingleCommand(command);
        return;
    }
    if (processSingleAudioElement(element) != 0)
        throw std::runtime_error("Failed to process single audio element");
}

void DRVCOMMWriter::logFeatureControl(uint16_t bits, uint16_t mask) {
    if (!isLoggingOn(m_logger))
        return;
    std::wstring text = L"Sending feature control to headset. Bits ->";
    for (const FeatureLabel& label : FEATURE_LABELS)
        if (mask & label.bit) {
            text += label.label;
            text += (bits & label.bit) ? L'1' : L'0';
        }
    m_logger->debug(text);
}

int32_t DRVCOMMWriter::processSingleCommand(const CommandQueueElement& element) {
    const uint32_t row = element.dataType;
    const bool known = row < COMMAND_QUERY_PACKET_COUNT && row != COMMAND_QUERY_TEST_MSG;
    if (!known || !element.item) {
        BRONTHEIM_LOG(
            m_logger, error,
            fmt::format(L"Illegal dataType of CommandQueueElement in DRVCOMMWriter::processSingleCommand: {}",
                        row));
        throw std::runtime_error(
            "Illegal dataType of CommandQueueElement in DRVCOMMWriter::processSingleCommand");
    }
    const PacketDetails& details = CommandQueryPacketDetails[row];
    const uint8_t sequenceNumber = element.item->sequenceNumber;

    bool registered = false;
    if (DRVCOMM::isAnswerTracked(row)) {
        Guard lock(m_session->m_awaitingMutex);
        m_session->m_awaitingAnswers->push_back(element);
        registered = true;
    }

    BRONTHEIM_LOG(m_logger, debug,
                  fmt::format(L"DRVCOMMWriter Sending command: {} #: {}",
                              DidaruzuDovodoro::OSIL::widen(commandQueryEnumeratorName(row)),
                              static_cast<unsigned>(sequenceNumber)));

    int32_t result;
    if (row == COMMAND_QUERY_PACKET_SETISPPPARAMS) {
        result = sendIsppParameters(element, row);
    } else {
        std::array<uint8_t, 16> packet{};
        const uint16_t length = details.iSizeInBytes;
        putHeader(packet.data(), length, commandSrcId(row), sequenceNumber,
                  static_cast<uint8_t>(details.code));
        uint8_t* payload = packet.data() + COMMAND_HEADER_SIZE;
        size_t written = COMMAND_HEADER_SIZE;
        switch (row) {
        case COMMAND_QUERY_PACKET_GETCONFIGQUERY:
        case COMMAND_QUERY_PACKET_GETSTATUSQUERY:
        case COMMAND_QUERY_PACKET_PING:
        case COMMAND_QUERY_PACKET_GETBUFFERSTATUS:
        case COMMAND_QUERY_PACKET_PURGE:
        case COMMAND_QUERY_PACKET_SHUTDOWN:
        case COMMAND_QUERY_PACKET_REBOOT:
        case COMMAND_QUERY_PACKET_LINK_STATUS:
        case COMMAND_QUERY_STATIC_HEADSET_INFO:
        case COMMAND_QUERY_RUNTIME_HEADSET_INFO:
            break;
        case COMMAND_QUERY_PACKET_SETSIDETONELEVEL:
        case COMMAND_QUERY_PACKET_SETINPUTGAIN_V1:
        case COMMAND_QUERY_PACKET_SETOUTPUTVOLUME:
        case COMMAND_QUERY_PACKET_SETPOWEROFFDELAYDURATION:
        case COMMAND_QUERY_PACKET_SETOUTPUTSAMPLERATE:
        case COMMAND_QUERY_PACKET_GETPSKEY16:
        case COMMAND_QUERY_PACKET_DRVCOMM_VERSION:
        case COMMAND_QUERY_PACKET_SPEECH_DETECT_CONTROL:
        case COMMAND_QUERY_SET_BATTERY_STATUS:
            putU16(payload, commandAs<GenericCommand>(element).value);
            written += 2;
            break;
        case COMMAND_QUERY_PACKET_SETFEATURECONTROL: {
            const auto& command = commandAs<FeatureControlCommand>(element);
            logFeatureControl(command.featureBits, command.featureMask);
            putU16(payload, command.featureBits);
            putU16(payload + 2, command.featureMask);
            written += 4;
            break;
        }
        case COMMAND_QUERY_PACKET_SETPSKEY16: {
            const auto& command = commandAs<SetPsKey16Command>(element);
            putU16(payload, command.key);
            putU16(payload + 2, command.value);
            written += 4;
            break;
        }
        case COMMAND_QUERY_PACKET_SETINPUTGAIN_V2: {
            const auto& command = commandAs<SetInputGainV2Command>(element);
            putU16(payload, command.firstWord);
            putU16(payload + 2, command.primaryGain);
            putU16(payload + 4, command.environmentGain);
            written += 6;
            break;
        }
        case COMMAND_QUERY_PACKET_SPEECH_DETECT_INDICATION: {
            const auto& command = commandAs<SpeechDetectIndicationCommand>(element);
            putU16(payload, command.indication);
            putU32(payload + 2, command.value);
            written += 6;
            break;
        }
        case COMMAND_QUERY_SET_FIRST_USE_DATE:
            putU32(payload, commandAs<SetFirstUseDateCommand>(element).date);
            written += 4;
            break;
        case COMMAND_QUERY_PROMPT_STATUS_MSG: {
            putU16(payload, commandAs<GenericCommand>(element).value);
            putU32(payload + 2, element.item->creationTick);
            written += 6;
            break;
        }
        default:
            break;
        }
        OSIL_ASSERT(written == length);
        result = send(packet.data(), static_cast<int32_t>(written));
    }

    if (result == 0 && !isThrottleExempt(row)) {
        Guard lock(m_throttleMutex);
        m_throttleList.push_back(now() + THROTTLE_WINDOW_MS);
    }
    if (result != 0 && registered)
        m_session->removeAwaitingCommand(sequenceNumber);
    return result;
}

int32_t DRVCOMMWriter::sendIsppParameters(const CommandQueueElement& element, uint32_t row) {
    const uint16_t version = m_session->m_headsetVersion.load();
    if (version > DRVCOMM::PROTOCOL_VERSION_2_0) {
        BRONTHEIM_LOG(m_logger, info,
                      fmt::format(L"SetIsppParams unsupported by headset DRVCOMM version 0x{:x}", version));
        return 2;
    }
    const auto& command = commandAs<SetISPPCommand>(element);
    const size_t count = command.windowCoefficients.size();
    const size_t packetSize = isppParamsPacketLength(count);
    if (packetSize > 0xFFFF)
        throw std::runtime_error("SETISPPPARAMS packet too long in DRVCOMMWriter");
    m_isppSendBuffer.assign(packetSize, 0);
    uint8_t* packet = m_isppSendBuffer.data();
    putHeader(packet, static_cast<uint16_t>(packetSize), commandSrcId(row), command.sequenceNumber,
              static_cast<uint8_t>(CommandQueryPacketDetails[row].code));
    putU16(packet + ISPP_OFFSET_SAMPLE_RATE, command.inputSampleRate);
    putU16(packet + ISPP_OFFSET_WINDOW_SIZE, command.windowSize);
    packet[ISPP_OFFSET_FIRST_BYTE_PARAM] = command.isppByteParameter1;
    packet[ISPP_OFFSET_SECOND_BYTE_PARAM] = command.isppByteParameter2;
    putU16(packet + ISPP_OFFSET_SAMPLE_SIZE, command.sampleSize);
    putU24(packet + ISPP_OFFSET_PRE_EMPHASIS, command.preEmphasisFilter);
    size_t index = ISPP_OFFSET_WINDOW_COEFFS;
    for (uint32_t coefficient : command.windowCoefficients) {
        putU24(packet + index, coefficient);
        index += 3;
    }
    if (index & 1u)
        packet[index++] = 0;
    const size_t iPacketSize = packetSize;
    if (index != iPacketSize)
        DidaruzuDovodoro::OSIL::OSIL_Assert("index == iPacketSize", "DRVCOMMWriter", __LINE__);
    return send(packet, static_cast<int32_t>(packetSize));
}

int32_t DRVCOMMWriter::processSingleAudioElement(const CommandQueueElement& element) {
    const std::vector<uint8_t>* data = nullptr;
    uint8_t packetClass = 0;
    if (element.dataType == AUDIO_ELEMENT_ADPCM) {
        const auto packet = downcastToAdpcmPacket(element.token);
        data = &packet->data.buffer;
        packetClass = PACKET_CLASS_ENCODED_AUDIO;
        if (data->size() >= 4) {
            const int16_t stepIndex = getS16(data->data() + 2);
            if (stepIndex < 0 || stepIndex > ADPCM_MAX_STEP_INDEX)
                BRONTHEIM_LOG(
                    m_logger, debug,
                    L"XAUDIODEBUG DRVCOMMWriter::processSingleAudioElement detected invalid ADPCM data. ");
        }
    } else if (element.dataType == AUDIO_ELEMENT_RAW) {
        const auto packet = downcastToRawPacket(element.token);
        data = &packet->data.buffer;
        packetClass = PACKET_CLASS_RAW_AUDIO;
    } else {
        BRONTHEIM_LOG(
            m_logger, error,
            fmt::format(
                L"Illegal dataType of AudioQueueElement in DRVCOMMWriter::processSingleAudioElement: {}",
                element.dataType));
        throw std::runtime_error(
            "Illegal dataType of AudioQueueElement in DRVCOMMWriter::processSingleAudioElement:");
    }

    const size_t length = data->size() + AUDIO_HEADER_SIZE;
    if (length > 0xFFFF)
        throw std::runtime_error("Output audio element too long in DRVCOMMWriter");
    m_audioSendBuffer.resize(length);
    uint8_t* packet = m_audioSendBuffer.data();
    putU16(packet + OFFSET_LENGTH, static_cast<uint16_t>(length));
    packet[OFFSET_SUBCLASS] = OUTPUT_AUDIO_SUBCLASS;
    packet[OFFSET_CLASS] = packetClass;
    if (!data->empty())
        std::copy(data->begin(), data->end(), packet + AUDIO_HEADER_SIZE);
    const int32_t result = send(packet, static_cast<int32_t>(length));
    m_session->onAudioElementSent(element.token, static_cast<uint32_t>(length), element.dataType);
    return result;
}

int32_t DRVCOMMWriter::sendHeaderAndData(const uint8_t* header, const uint8_t* data, uint32_t dataLength) {
    Guard lock(m_sendMutex);
    const int32_t result = send(header, static_cast<int32_t>(HEADER_AND_DATA_HEADER_SIZE));
    if (result != 0)
        return result;
    return send(data, static_cast<int32_t>(dataLength));
}

int32_t DRVCOMMWriter::send(const uint8_t* bytes, int32_t count) {
    Guard lock(m_sendMutex);
    if (count < 1)
        return 0;
    int32_t offset = 0;
    while (offset < count) {
        std::shared_ptr<CommChannelV2> channel = m_session->getCommChannel();
        if (!channel) {
            BRONTHEIM_LOG(m_logger, error, L"DRVCOMM Cannot send data; no comm channel");
            return 1;
        }
        const int32_t remaining = count - offset;
        const int taken = channel->send(bytes + offset, remaining);
        if (taken > 0)
            offset += std::min<int32_t>(taken, remaining);
        if (taken < remaining) {
            // A closed channel never takes the rest, and a shutdown must not wait for it: give
            // up so that the tear-down's join is not held by a dead link.
            if (!channel->isOpen() || isShuttingDown()) {
                BRONTHEIM_LOG(
                    m_logger, error,
                    fmt::format(L"DRVCOMM send gave up after {} of {} bytes; channel closed", offset, count));
                return 1;
            }
            channel.reset();
            m_session->m_clock.sleepMs(PARTIAL_WRITE_PAUSE_MS);
        }
    }
    return 0;
}

void DRVCOMMWriter::shutdown() {
    m_shutdownRequested = true;
    if (m_throttleTimer)
        m_throttleTimer->stop();
    m_shutdownEvent.set();
    if (!isRunning()) {
        BRONTHEIM_LOG(m_logger, debug, L"DRVCOMM Writer dtor - no thread running to stop");
        return;
    }
    if (getCurrentThreadId() == getId()) {
        BRONTHEIM_LOG(m_logger, info, L"Trying to kill DRVCOMMWriter from within writer, skipping join");
        return;
    }
    if (join(JOIN_TIMEOUT_MS)) {
        BRONTHEIM_LOG(m_logger, debug, L"DRVCOMM Writer dtor - Successfully shutdown DRVCOMMWriter thread");
    } else
        BRONTHEIM_LOG(m_logger, warn, L"DRVCOMM Writer thread join timed out");
}

} // namespace DRVCOMM_Library
