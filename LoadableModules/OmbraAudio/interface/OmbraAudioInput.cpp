// Input service, stream owner and input packet handlers of the headset interface.
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/drvcomm/DrvcommPackets.h"

#include <stdexcept>
#include <string>

namespace OmbraAudio {

using DidaruzuDovodoro::Audio::AiSupportFeatures;
using DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException;
using DidaruzuDovodoro::Audio::InputAudioStream;
using DidaruzuDovodoro::OSIL::Guard;

namespace {

// A pool packet that does not come free within this time is dropped rather than holding the
// reader (and the state mutex) indefinitely.
constexpr uint32_t RAW_PACKET_WAIT_MS = 2000;

const wchar_t* inputLabel(uint32_t format) {
    return format == INPUT_FORMAT_FEATURES ? L"Greyfalcon" : L"Encoded";
}

bool sameFeatureWord(uint16_t a, uint16_t b) {
    return (a & FEATURE_DEFINED_BITS) == (b & FEATURE_DEFINED_BITS);
}

} // namespace

void OmbraAudioInterface::activate() {}

void OmbraAudioInterface::deactivate() {}

std::shared_ptr<InputAudioStream> OmbraAudioInterface::getInputStream(int32_t format) {
    switch (format) {
    case INPUT_FORMAT_ENCODED:
        return m_encodedInputStream;
    case INPUT_FORMAT_FEATURES:
        return m_featureInputStream;
    case INPUT_FORMAT_RAW:
        return m_rawInputStream;
    default:
        throw std::invalid_argument("unsupported input stream format");
    }
}

// The headset's input kinds are switched by its streams (enableInput, disableInput).
void OmbraAudioInterface::resumeInput() {}

void OmbraAudioInterface::suspendInput() {}

AiSupportFeatures OmbraAudioInterface::getSupportFeatures() {
    AiSupportFeatures features;
    std::shared_ptr<DRVCOMM> session;
    {
        Guard guard(m_sessionMutex);
        session = m_session;
    }
    features.supportsMultiMicSpeechDetect =
        session && session->getHeadsetVersion() >= DRVCOMM::PROTOCOL_VERSION_2_0;
    return features;
}

bool OmbraAudioInterface::speechDetectControl(int32_t control) {
    std::shared_ptr<DRVCOMM> session;
    {
        Guard guard(m_sessionMutex);
        session = m_session;
    }
    if (!session || session->getHeadsetVersion() < DRVCOMM::PROTOCOL_VERSION_2_0)
        return false;
    return session->setSpeechDetectionControl(static_cast<uint8_t>(control)) == DRVCOMM::RESULT_QUEUED;
}

bool OmbraAudioInterface::speechDetectNotification(int32_t code, int32_t value) {
    std::shared_ptr<DRVCOMM> session;
    {
        Guard guard(m_sessionMutex);
        session = m_session;
    }
    if (!session || session->getHeadsetVersion() < DRVCOMM::PROTOCOL_VERSION_2_0)
        return false;
    return session->sendSpeechDetectIndication(static_cast<uint8_t>(code), static_cast<uint32_t>(value)) ==
           DRVCOMM::RESULT_QUEUED;
}

std::string OmbraAudioInterface::getHeadsetAddressText() {
    const std::wstring digits = copyHeadsetAddress().digits();
    return digits.empty() ? std::string() : DidaruzuDovodoro::OSIL::narrow(digits);
}

bool OmbraAudioInterface::supportsFirmwareVersion(uint16_t major, uint16_t minor) {
    if (major != 2)
        return major > 2;
    return minor >= 4;
}

uint32_t OmbraAudioInterface::getInputSampleRate() {
    return m_inputSampleRate;
}

void OmbraAudioInterface::enableInput(uint32_t format) {
    bool failed = false;
    {
        Guard guard(m_sessionMutex);
        const std::shared_ptr<DRVCOMM> session = m_session;
        if (!session)
            throw AudioInterfaceUnavailableException("enableInput - Invalid DRVCOMM");
        const uint16_t current = m_featureBits;
        uint16_t bits = current;
        switch (format) {
        case INPUT_FORMAT_ENCODED:
            bits |= FEATURE_ISENC;
            break;
        case INPUT_FORMAT_FEATURES:
            bits |= FEATURE_ISPP;
            break;
        case INPUT_FORMAT_RAW:
            if (m_rawAudioChannelMask & 1u)
                bits |= FEATURE_IASD_V2_MIC1;
            if (m_rawAudioChannelMask & 2u)
                bits |= FEATURE_IASD_V2_MIC2;
            if (m_rawAudioChannelMask & 4u)
                bits |= FEATURE_IASD_V2_11K;
            bits |= FEATURE_IASD_V3;
            break;
        default:
            throw std::invalid_argument("Unsupported input stream format");
        }
        if (!sameFeatureWord(bits, current)) {
            if (session->setFeatureControl(bits, 0xFFFF) != DRVCOMM::RESULT_QUEUED)
                failed = true;
            else
                m_featureBits = bits;
        }
    }
    if (failed) {
        // The run loop needs the session mutex to tear the session down.
        disconnectAndWait();
        connectIfPossible();
        throw AudioInterfaceUnavailableException("enableInput - setFeatureControl failed");
    }
    BRONTHEIM_LOG(m_logger, info, std::wstring(inputLabel(format)) + L" input enabled.");
}

void OmbraAudioInterface::disableInput(uint32_t format) {
    bool failed = false;
    {
        Guard guard(m_sessionMutex);
        const uint16_t current = m_featureBits;
        uint16_t bits = current;
        switch (format) {
        case INPUT_FORMAT_ENCODED:
            bits &= static_cast<uint16_t>(~FEATURE_ISENC);
            break;
        case INPUT_FORMAT_FEATURES:
            bits &= static_cast<uint16_t>(~FEATURE_ISPP);
            break;
        case INPUT_FORMAT_RAW:
            bits &=
                static_cast<uint16_t>(~(FEATURE_IASD_V2_MIC1 | FEATURE_IASD_V2_MIC2 | FEATURE_IASD_V2_11K));
            break;
        default:
            throw std::invalid_argument("Unsupported input stream format");
        }
        if (!sameFeatureWord(bits, current)) {
            const std::shared_ptr<DRVCOMM> session = m_session;
            if (session && session->setFeatureControl(bits, 0xFFFF) != DRVCOMM::RESULT_QUEUED)
                failed = true;
            m_featureBits = bits;
        }
    }
    if (failed) {
        disconnectAndWait();
        connectIfPossible();
    }
    BRONTHEIM_LOG(m_logger, info, std::wstring(inputLabel(format)) + L" input disabled.");
}

void OmbraAudioInterface::readInputConfiguration() {
    const auto config = getConfigMgr();
    if (!config)
        return;
    int value = 1;
    config->getIntParam(KEY_PLAVO_ENABLE, value, 1);
    m_plavoEnable = value != 0;
    value = 1;
    config->getIntParam(KEY_PLAVO_XTC_ENABLE, value, 1);
    m_plavoXtcEnable = value != 0;
    value = static_cast<int>(m_rawAudioChannelMask);
    config->getIntParam(KEY_RAW_AUDIO_CHANNELS, value, static_cast<int>(m_rawAudioChannelMask));
    m_rawAudioChannelMask = static_cast<uint32_t>(value);
}

void OmbraAudioInterface::resetInputStatistics() {
    m_featureFramesReceived = 0;
    m_featureFramesDropped = 0;
    m_lastFeatureFrameNumber = 0;
}

void OmbraAudioInterface::forwardRawPacket(const std::shared_ptr<AudioPacketToken>& token) {
    if (m_rawInputStream)
        m_rawInputStream->receiveInput(token);
}

void OmbraAudioInterface::countFeatureFrame(const std::shared_ptr<AudioPacketToken>& token) {
    const auto packet = downcastToFeaturePacket(token);
    const auto frameNumber = static_cast<uint32_t>(packet->sequenceNumber);
    if (m_featureFramesReceived != 0 || m_featureFramesDropped != 0 || m_lastFeatureFrameNumber != 0)
        m_featureFramesDropped += frameNumber - m_lastFeatureFrameNumber - 1u;
    packet->data.gain = getInputGain();
    ++m_featureFramesReceived;
    m_lastFeatureFrameNumber = frameNumber;
    if (m_featureFramesReceived >= 1000) {
        BRONTHEIM_LOG(m_logger, info,
                      std::to_wstring(m_featureFramesReceived) + L" ISPP frames received; " +
                          std::to_wstring(m_featureFramesDropped) + L" ISPP frames dropped.");
        m_featureFramesReceived = 0;
        m_featureFramesDropped = 0;
    }
    if (m_featureInputStream)
        m_featureInputStream->receiveInput(token);
}

void OmbraAudioInterface::decodeEncodedPacket(const std::shared_ptr<AudioPacketToken>& token) {
    Guard state(m_stateMutex);
    if (m_state != CONNECTED || !m_rawPacketFactory)
        return;
    const auto adpcm = downcastToAdpcmPacket(token);
    std::shared_ptr<AudioPacketToken> rawToken = m_rawPacketFactory->getPacketToken(RAW_PACKET_WAIT_MS);
    if (!rawToken) {
        BRONTHEIM_LOG(m_logger, warn, L"No free packet for decoded input audio, dropping a block");
        return;
    }
    const auto raw = downcastToRawPacket(rawToken);
    raw->format = PACKET_FORMAT_RAW;
    raw->sequenceNumber = adpcm->sequenceNumber;
    raw->sampleRate = adpcm->sampleRate;

    const std::vector<uint8_t>& block = adpcm->data.buffer;
    const size_t byteCount = block.size() & ~static_cast<size_t>(1);
    SYSAUDIO_AUDIO_RAW_DATA& record = raw->data;
    const size_t capacity = DRVCOMM_Library::adpcmDecodedSampleCount(byteCount);
    record.buffer.resize(capacity * sizeof(int16_t));
    const size_t decoded =
        capacity == 0 ? 0
                      : DRVCOMM_Library::decodeAdpcmBlock(block.data(), byteCount,
                                                          reinterpret_cast<int16_t*>(record.buffer.data()));
    if (decoded == 0) {
        BRONTHEIM_LOG(m_logger, warn, L"Unable to decode any samples from incoming buffer, ignoring");
        return;
    }
    record.buffer.resize(decoded * sizeof(int16_t));
    record.pointSamplesAtBuffer();
    record.sampleRate = adpcm->sampleRate;
    record.channelCount = 1;
    record.channelIndex = 0;
    record.headerValue = 0;
    record.headerValuePresent = false;
    record.micConfiguration = 1;
    record.bitsPerSample = 16;
    record.reserved1 = 0;
    record.gain = getInputGain();
    record.fromSoundCard = false;
    if (m_encodedInputStream)
        m_encodedInputStream->receiveInput(rawToken);
}

} // namespace OmbraAudio
