// The session's command and query operations: check, build the command with the next sequence
// number and the current tick, and append it to the writer's command queue.
#include "LoadableModules/OmbraAudio/drvcomm/Drvcomm.h"

#include "LoadableModules/OmbraAudio/drvcomm/DRVCOMMWriter.h"

#include <sstream>
#include <stdexcept>

using namespace DRVCOMM_Library;

namespace {

// Feature bits that name a feature (0..6, 8..10); the others are kept as recorded.
constexpr uint16_t FEATURE_BITS_MASK = 0x077F;

std::wstring hexText(uint32_t value) {
    std::wostringstream out;
    out << L"0x" << std::hex << value;
    return out.str();
}

bool isWritablePsKey(int32_t key) {
    return key == 1 || key == 2 || key == 5 || key == 6 || key == 8 || key == 9 || (key >= 14 && key <= 23) ||
           key == 32;
}

} // namespace

int32_t DRVCOMM::queueCommand(uint32_t dataType, std::shared_ptr<BaseNumberedItem> item) {
    if (!m_writer)
        return RESULT_REFUSED;
    m_writer->enqueueCommand(CommandQueueElement{dataType, std::move(item), nullptr});
    return RESULT_QUEUED;
}

int32_t DRVCOMM::sendGenericCommand(uint32_t dataType) {
    if (isRefusing())
        return RESULT_REFUSED;
    // TEST_MSG never goes through the queue; rows past the table do not exist.
    if (dataType >= COMMAND_QUERY_PACKET_COUNT || dataType == COMMAND_QUERY_TEST_MSG)
        return RESULT_REFUSED;
    return queueCommand(dataType, std::make_shared<GenericCommand>(nextSequenceNumber(), m_clock.tickMs()));
}

int32_t DRVCOMM::sendGenericCommandWithValue(uint32_t dataType, uint16_t value) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (dataType >= COMMAND_QUERY_PACKET_COUNT || dataType == COMMAND_QUERY_TEST_MSG)
        return RESULT_REFUSED;
    auto command = std::make_shared<GenericCommand>(nextSequenceNumber(), m_clock.tickMs());
    command->value = value;
    return queueCommand(dataType, std::move(command));
}

int32_t DRVCOMM::queryConfig() {
    if (isRefusing())
        return RESULT_REFUSED;
    return queueCommand(COMMAND_QUERY_PACKET_GETCONFIGQUERY,
                        std::make_shared<Query>(nextSequenceNumber(), m_clock.tickMs()));
}

int32_t DRVCOMM::queryStatus() {
    if (isRefusing())
        return RESULT_REFUSED;
    return queueCommand(COMMAND_QUERY_PACKET_GETSTATUSQUERY,
                        std::make_shared<Query>(nextSequenceNumber(), m_clock.tickMs()));
}

int32_t DRVCOMM::queryBufferStatus() {
    if (isRefusing())
        return RESULT_REFUSED;
    return queueCommand(COMMAND_QUERY_PACKET_GETBUFFERSTATUS,
                        std::make_shared<Query>(nextSequenceNumber(), m_clock.tickMs()));
}

int32_t DRVCOMM::queryLinkStatus() {
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0)
        return RESULT_NOT_SUPPORTED;
    if (isRefusing())
        return RESULT_REFUSED;
    const uint32_t now = m_clock.tickMs();
    uint32_t last = m_lastLinkStatusQueryTick.load();
    // Claim the slot, so that two callers at once send one query.
    do {
        if (!drvcommTickElapsed(now, last, m_linkStatusInterval))
            return RESULT_QUEUED;
    } while (!m_lastLinkStatusQueryTick.compare_exchange_weak(last, now));
    return queueCommand(COMMAND_QUERY_PACKET_LINK_STATUS, std::make_shared<Query>(nextSequenceNumber(), now));
}

int32_t DRVCOMM::queryStaticInfo() {
    if (isRefusing())
        return RESULT_REFUSED;
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0)
        return RESULT_NOT_SUPPORTED;
    return queueCommand(COMMAND_QUERY_STATIC_HEADSET_INFO,
                        std::make_shared<Query>(nextSequenceNumber(), m_clock.tickMs()));
}

int32_t DRVCOMM::queryRuntimeInfo() {
    if (isRefusing())
        return RESULT_REFUSED;
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0)
        return RESULT_NOT_SUPPORTED;
    return queueCommand(COMMAND_QUERY_RUNTIME_HEADSET_INFO,
                        std::make_shared<Query>(nextSequenceNumber(), m_clock.tickMs()));
}

int32_t DRVCOMM::setFeatureControl(uint16_t featureBits, uint16_t featureMask) {
    if (isRefusing())
        return RESULT_REFUSED;
    auto command = std::make_shared<FeatureControlCommand>(nextSequenceNumber(), m_clock.tickMs());
    command->featureBits = featureBits;
    command->featureMask = featureMask;
    const uint16_t changed = featureMask & FEATURE_BITS_MASK;
    uint16_t record = m_featureBits.load();
    uint16_t updated;
    do {
        updated = static_cast<uint16_t>((record & ~changed) | (featureBits & changed));
    } while (!m_featureBits.compare_exchange_weak(record, updated));
    return queueCommand(COMMAND_QUERY_PACKET_SETFEATURECONTROL, std::move(command));
}

void DRVCOMM::setAllFeatures(uint16_t featureBits) {
    setFeatureControl(featureBits, 0xFFFF);
    m_featureBits = featureBits;
}

int32_t DRVCOMM::setInputGain(uint16_t gain) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (gain > MAX_INPUT_GAIN) {
        if (m_logger)
            m_logger->error(L"Illegal gain value: " + std::to_wstring(gain) +
                            L". Error detected in DRVCOMM::setInputGain.");
        return RESULT_REFUSED;
    }
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0)
        return setInputGainV1(gain);
    return setInputGainV2(gain, 1);
}

int32_t DRVCOMM::setInputGainV1(uint16_t gain) {
    if (gain > MAX_INPUT_GAIN) {
        if (m_logger)
            m_logger->error(L"Illegal gain value: " + std::to_wstring(gain) +
                            L". Error detected in DRVCOMM::setInputGain.");
        return RESULT_REFUSED;
    }
    return sendGenericCommandWithValue(COMMAND_QUERY_PACKET_SETINPUTGAIN_V1, gain);
}

int32_t DRVCOMM::setInputGainV2(uint16_t gain, uint16_t firstWord) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (gain > MAX_INPUT_GAIN) {
        if (m_logger)
            m_logger->error(L"Illegal gain value: " + std::to_wstring(gain) +
                            L". Error detected in DRVCOMM::setInputGain.");
        return RESULT_REFUSED;
    }
    auto command = std::make_shared<SetInputGainV2Command>(nextSequenceNumber(), m_clock.tickMs());
    command->firstWord = firstWord;
    command->primaryGain = gain;
    command->environmentGain = gain;
    return queueCommand(COMMAND_QUERY_PACKET_SETINPUTGAIN_V2, std::move(command));
}

int32_t DRVCOMM::setOutputVolume(uint16_t volume) {
    if (volume > MAX_OUTPUT_VOLUME) {
        if (m_logger)
            m_logger->error(L"Illegal output volume value: " + std::to_wstring(volume) +
                            L". Error detected in DRVCOMM::setOutputVolume.");
        return RESULT_REFUSED;
    }
    return sendGenericCommandWithValue(COMMAND_QUERY_PACKET_SETOUTPUTVOLUME, volume);
}

int32_t DRVCOMM::setSidetoneLevel(uint16_t levelPercent) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (levelPercent > MAX_SIDETONE_LEVEL) {
        if (m_logger)
            m_logger->error(L"Illegal sidetone level value: " + std::to_wstring(levelPercent) +
                            L". Error detected in DRVCOMM::setSidetoneLevel.");
        return RESULT_REFUSED;
    }
    const auto value = static_cast<uint16_t>(levelPercent / 100.0 * 65535.0);
    return sendGenericCommandWithValue(COMMAND_QUERY_PACKET_SETSIDETONELEVEL, value);
}

int32_t DRVCOMM::setOutputSampleRate(uint16_t rate) {
    const bool allowed = rate == 11025 || (rate == 22050 && getHeadsetVersion() >= PROTOCOL_VERSION_2_0);
    if (!allowed) {
        if (m_logger)
            m_logger->error(L"Illegal output sample rate value: " + std::to_wstring(rate) +
                            L". Error detected in DRVCOMM::setOutputSampleRate");
        return RESULT_REFUSED;
    }
    const int32_t result = sendGenericCommandWithValue(COMMAND_QUERY_PACKET_SETOUTPUTSAMPLERATE, rate);
    // Recorded only once accepted: the output stream synthesizes at this rate.
    if (result == RESULT_QUEUED)
        m_outputSampleRate = rate;
    return result;
}

int32_t DRVCOMM::setPowerOffDelayDuration(uint16_t duration) {
    return sendGenericCommandWithValue(COMMAND_QUERY_PACKET_SETPOWEROFFDELAYDURATION, duration);
}

int32_t DRVCOMM::readProgramStore(int32_t key) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (key < 1 || key > 32) {
        if (m_logger)
            m_logger->warn(L"Invalid PS Key value requested for get: " + std::to_wstring(key));
        return RESULT_REFUSED;
    }
    return sendGenericCommandWithValue(COMMAND_QUERY_PACKET_GETPSKEY16, static_cast<uint16_t>(key));
}

int32_t DRVCOMM::writeProgramStore(int32_t key, uint16_t value) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (!isWritablePsKey(key)) {
        if (m_logger)
            m_logger->warn(L"Invalid PS Key value requested for set: " + std::to_wstring(key));
        return RESULT_REFUSED;
    }
    if (m_logger)
        m_logger->info(L"Writing DRAVO PS key: " + std::to_wstring(key) + L"=" + std::to_wstring(value));
    auto command = std::make_shared<SetPsKey16Command>(nextSequenceNumber(), m_clock.tickMs());
    command->key = static_cast<uint16_t>(key);
    command->value = value;
    return queueCommand(COMMAND_QUERY_PACKET_SETPSKEY16, std::move(command));
}

int32_t DRVCOMM::setFirstUseDate(const uint32_t& date) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0)
        return RESULT_NOT_SUPPORTED;
    if (m_logger)
        m_logger->info(L"Setting first use date (UTC): " + std::to_wstring(date));
    return queueCommand(COMMAND_QUERY_SET_FIRST_USE_DATE, std::make_shared<SetFirstUseDateCommand>(
                                                              nextSequenceNumber(), m_clock.tickMs(), date));
}

int32_t DRVCOMM::setHeadsetHealthStatus(int32_t status) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0)
        return RESULT_NOT_SUPPORTED;
    if (m_logger)
        m_logger->info(L"Setting headset health status to : " + std::to_wstring(status));
    return sendGenericCommandWithValue(COMMAND_QUERY_SET_BATTERY_STATUS,
                                       static_cast<uint16_t>(status & 0xFFFF));
}

int32_t DRVCOMM::setSpeechDetectionControl(uint8_t value) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0) {
        if (m_logger)
            m_logger->warn(L"Speech detection control not supported on headset's DRVCOMM version");
        return RESULT_REFUSED;
    }
    return sendGenericCommandWithValue(COMMAND_QUERY_PACKET_SPEECH_DETECT_CONTROL, value);
}

int32_t DRVCOMM::sendSpeechDetectIndication(uint8_t indication, uint32_t value) {
    if (isRefusing())
        return RESULT_REFUSED;
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0) {
        if (m_logger)
            m_logger->warn(L"Speech detection notification not supported on headset's DRVCOMM version");
        return RESULT_REFUSED;
    }
    return queueCommand(COMMAND_QUERY_PACKET_SPEECH_DETECT_INDICATION,
                        std::make_shared<SpeechDetectIndicationCommand>(nextSequenceNumber(),
                                                                        m_clock.tickMs(), indication, value));
}

int32_t DRVCOMM::shutdownHeadset() {
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0) {
        if (m_logger)
            m_logger->warn(L"Shutdown not supported on DRVCOMM < 0x200");
        return RESULT_REFUSED;
    }
    return sendGenericCommand(COMMAND_QUERY_PACKET_SHUTDOWN);
}

int32_t DRVCOMM::rebootHeadset() {
    if (getHeadsetVersion() < PROTOCOL_VERSION_2_0) {
        if (m_logger)
            m_logger->warn(L"Reboot not supported on DRVCOMM < 0x200");
        return RESULT_REFUSED;
    }
    return sendGenericCommand(COMMAND_QUERY_PACKET_REBOOT);
}

int32_t DRVCOMM::purgePendingOutput() {
    if (isRefusing()) {
        if (m_logger)
            m_logger->error(L"Cannot purge pending output; connection is in error state.");
        return RESULT_REFUSED;
    }
    const int32_t result = sendGenericCommand(COMMAND_QUERY_PACKET_PURGE);
    if (result != RESULT_QUEUED)
        return result;
    purgeQueuedOutput();
    return RESULT_QUEUED;
}

int32_t DRVCOMM::AsynchSetISPPParameters(uint16_t inputSampleRate, uint16_t windowSize,
                                         uint8_t isppByteParameter1, uint8_t isppByteParameter2,
                                         uint16_t sampleSize, uint32_t preEmphasisFilter,
                                         std::vector<uint32_t> windowCoefficients) {
    if (isRefusing())
        return RESULT_REFUSED;
    const uint16_t version = getHeadsetVersion();
    if (version > PROTOCOL_VERSION_2_0) {
        if (m_logger)
            m_logger->info(L"SetISPPParams not supported by headset DRVCOMM version " + hexText(version));
        return RESULT_NOT_SUPPORTED;
    }
    auto refuse = [this](const std::wstring& text) {
        if (m_logger)
            m_logger->error(text);
        return RESULT_REFUSED;
    };
    if (inputSampleRate != ISPP_INPUT_SAMPLE_RATE)
        return refuse(L"Illegal input sample rate value: " + std::to_wstring(inputSampleRate) +
                      L". Error detected in AsynchSetISPPParameters.");
    if (windowSize > MAX_ISPP_WINDOW_SIZE)
        return refuse(L"Window Size: " + std::to_wstring(windowSize) +
                      L" is bigger than the allowed maximum. Error detected in AsynchSetISPPParameters");
    if (windowSize == 0)
        return refuse(L"Window Size is zero in AsynchSetISPPParameters- meaningless!");
    if (windowSize % 2 != 0)
        return refuse(L"Window Size: " + std::to_wstring(windowSize) +
                      L" is odd, MUST be even! Error detected in AsynchSetISPPParameters");
    if (sampleSize > windowSize)
        return refuse(L"Sample Size " + std::to_wstring(sampleSize) + L" is bigger than Window Size: " +
                      std::to_wstring(windowSize) + L" illegal! Error detected in AsynchSetISPPParameters");
    if (preEmphasisFilter > MAX_PRE_EMPHASIS_FILTER)
        return refuse(L"preEmphasisFilter: " + std::to_wstring(preEmphasisFilter) +
                      L" is bigger than the allowed maximum: " + std::to_wstring(MAX_PRE_EMPHASIS_FILTER) +
                      L" illegal! Error detected in AsynchSetISPPParameters");
    if (windowCoefficients.size() != static_cast<size_t>(windowSize / 2))
        return refuse(L"Number of window coefficients: " + std::to_wstring(windowCoefficients.size()) +
                      L" is different from Window Size / 2 " + std::to_wstring(windowSize / 2) +
                      L" - illegal! Error detected in AsynchSetISPPParameters");
    return queueCommand(COMMAND_QUERY_PACKET_SETISPPPARAMS,
                        std::make_shared<SetISPPCommand>(nextSequenceNumber(), m_clock.tickMs(),
                                                         inputSampleRate, windowSize, isppByteParameter1,
                                                         isppByteParameter2, sampleSize, preEmphasisFilter,
                                                         std::move(windowCoefficients)));
}

int32_t DRVCOMM::SynchSetISPPParameters(uint16_t inputSampleRate, uint16_t windowSize,
                                        uint8_t isppByteParameter1, uint8_t isppByteParameter2,
                                        uint16_t sampleSize, uint32_t preEmphasisFilter,
                                        std::vector<uint32_t> windowCoefficients) {
    // Reset before queueing, so that a quick answer is not missed.
    try {
        m_isppAnswerEvent->reset();
    } catch (...) {
        if (m_logger)
            m_logger->error(L"Failed to reset SetISPPResponseEvent in DRVCOMM::SynchSetISPPParameters");
        throw std::runtime_error("Failed to reset SetISPPResponseEvent");
    }
    const int32_t result =
        AsynchSetISPPParameters(inputSampleRate, windowSize, isppByteParameter1, isppByteParameter2,
                                sampleSize, preEmphasisFilter, std::move(windowCoefficients));
    if (result != RESULT_QUEUED)
        return result;
    bool answered = false;
    try {
        answered = m_isppAnswerEvent->waitForSingle(m_isppAnswerWait);
    } catch (...) {
        if (m_logger)
            m_logger->error(L"WaitForSingleObject failed within DRVCOMM::SynchSetISPPParameters");
        throw std::runtime_error("WaitForSingleObject failed within DRVCOMM::SynchSetISPPParameters");
    }
    if (answered) {
        if (m_logger)
            m_logger->debug(L"Received a response for a SetISPPParameters command");
        return RESULT_QUEUED;
    }
    if (m_logger)
        m_logger->error(
            L"More than the maximal timeout (" + std::to_wstring(m_isppAnswerWait) +
            L") milliseconds) elapsed, and no response was received for a SetISPPParameters command");
    return RESULT_REFUSED;
}

int32_t DRVCOMM::sendTestMessage(uint8_t firstValue, uint8_t secondValue, const uint8_t* data,
                                 uint32_t dataLength) {
    if (!m_writer)
        return RESULT_REFUSED;
    if (dataLength > 0xFFFFu - 8u || (dataLength > 0 && data == nullptr))
        return RESULT_REFUSED; // the length field is 16-bit
    const uint16_t length = static_cast<uint16_t>(dataLength + 8);
    const uint8_t header[8] = {
        static_cast<uint8_t>(length & 0xFF),
        static_cast<uint8_t>(length >> 8),
        0, // SRCID
        0, // packet class: command
        nextSequenceNumber(),
        static_cast<uint8_t>(CommandQueryPacketDetails[COMMAND_QUERY_TEST_MSG].code),
        firstValue,
        secondValue,
    };
    return m_writer->sendHeaderAndData(header, data, dataLength);
}

void DRVCOMM::setTestMessageHandler(TestMessageHandler* handler) {
    m_testMessageHandler = handler;
}
