// Output and volume services, output flow control and output level shift of the headset interface.
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <stdexcept>
#include <string>

namespace OmbraAudio {

using DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException;
using DidaruzuDovodoro::Audio::OutputAudioStream;
using DidaruzuDovodoro::OSIL::Guard;

namespace {

constexpr int32_t MIN_VOLUME = 0;
constexpr int32_t MAX_VOLUME = 10;
constexpr uint32_t BASE_OUTPUT_RATE = 11025;
constexpr uint32_t HIGH_OUTPUT_RATE = 22050;
constexpr uint16_t OUTPUT_DB_SHIFT_PS_KEY = 0x20;

} // namespace

std::shared_ptr<OutputAudioStream> OmbraAudioInterface::getOutputStream(int32_t format) {
    if (format != 0)
        throw std::invalid_argument("unsupported output stream format");
    return m_outputStream;
}

// The headset holds and releases output by its flow control instead.
void OmbraAudioInterface::activateOutput() {}

void OmbraAudioInterface::deactivateOutput() {}

int32_t OmbraAudioInterface::getSpeechOutDelay() {
    return 0;
}

bool OmbraAudioInterface::setSampleRate(int32_t hz) {
    auto rate = static_cast<uint32_t>(hz);
    int limit = 0;
    if (const auto config = getConfigMgr())
        config->getIntParam(KEY_LIMIT_TTS_SAMPLE_RATE, limit, 0);
    if (limit != 0) {
        BRONTHEIM_LOG(m_logger, info, L"Limiting the DRAVO sample rate");
        rate = BASE_OUTPUT_RATE;
    }
    std::shared_ptr<DRVCOMM> session;
    {
        Guard guard(m_sessionMutex);
        session = m_session;
    }
    if (!session) {
        BRONTHEIM_LOG(m_logger, warn, L"Can't change output sample rate because DRVCOMM interface is NULL.");
        return false;
    }
    const bool supported =
        rate == BASE_OUTPUT_RATE ||
        (rate == HIGH_OUTPUT_RATE && session->getHeadsetVersion() >= DRVCOMM::PROTOCOL_VERSION_2_0);
    if (!supported) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Requested output sample rate " + std::to_wstring(rate) + L" is not supported");
        return false;
    }
    if (session->setOutputSampleRate(static_cast<uint16_t>(rate)) != DRVCOMM::RESULT_QUEUED) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Attempt to change output sample rate to: " + std::to_wstring(rate) +
                          L" in DRVCOMM failed");
        return false;
    }
    BRONTHEIM_LOG(m_logger, info, L"Set DRAVO output sample rate to: " + std::to_wstring(rate));
    m_outputSampleRate = rate;
    return true;
}

int32_t OmbraAudioInterface::getMaxUsableVolume() {
    return MAX_VOLUME;
}

int32_t OmbraAudioInterface::getMinUsableVolume() {
    return MIN_VOLUME;
}

int32_t OmbraAudioInterface::getOutputVolume() {
    return m_outputVolume;
}

void OmbraAudioInterface::setOutputVolume(int32_t volume) {
    // Unsigned comparisons: a negative request counts as too loud.
    auto v = static_cast<uint32_t>(volume);
    if (v < static_cast<uint32_t>(getMinUsableVolume()))
        v = static_cast<uint32_t>(getMinUsableVolume());
    else if (v > static_cast<uint32_t>(getMaxUsableVolume()))
        v = static_cast<uint32_t>(getMaxUsableVolume());
    Guard guard(m_sessionMutex);
    if (!m_session)
        throw AudioInterfaceUnavailableException("setOutputVolume: Invalid DRVCOMM");
    m_session->setOutputVolume(static_cast<uint16_t>(v));
    m_outputVolume = static_cast<uint16_t>(v);
}

void OmbraAudioInterface::onOutputFlowControl(int32_t status, uint16_t) {
    if (status != DRVCOMM::STOP_SENDING_OUTPUT && status != DRVCOMM::START_SENDING_OUTPUT)
        DidaruzuDovodoro::OSIL::OSIL_Assert(
            "status == DRVCOMM::STOP_SENDING_OUTPUT || status == DRVCOMM::START_SENDING_OUTPUT", __FILE__,
            __LINE__);
    if (status == m_lastOutputFlowStatus.load())
        return;
    if (status == DRVCOMM::STOP_SENDING_OUTPUT) {
        Guard guard(m_sessionMutex);
        if (m_session) {
            BRONTHEIM_LOG(m_logger, info, L"Suspending audio output.");
            m_session->suspendOutput();
        }
    } else if (status == DRVCOMM::START_SENDING_OUTPUT) {
        Guard guard(m_sessionMutex);
        if (m_session) {
            BRONTHEIM_LOG(m_logger, info, L"Resuming audio output.");
            m_session->resumeOutput();
        }
    }
    m_lastOutputFlowStatus = status;
}

void OmbraAudioInterface::applyOutputDbShift() {
    std::shared_ptr<DRVCOMM> session;
    {
        Guard guard(m_sessionMutex);
        session = m_session;
    }
    if (!session || session->getHeadsetVersion() < DRVCOMM::PROTOCOL_VERSION_2_0)
        return;
    int shift = 0;
    const auto config = getConfigMgr();
    const bool present = config && config->getIntParam(KEY_OUTPUT_DB_SHIFT, shift, 0) == 0;
    if (!present)
        shift = 0;
    else
        BRONTHEIM_LOG(m_logger, info,
                      L"Setting PS key to shift DRAVO output: " +
                          std::to_wstring(static_cast<uint16_t>(shift)));
    sendPskeyToDrvcomm(OUTPUT_DB_SHIFT_PS_KEY, static_cast<uint16_t>(shift));
}

} // namespace OmbraAudio
