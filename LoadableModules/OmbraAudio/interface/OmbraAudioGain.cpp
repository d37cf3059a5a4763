// Input gain, sidetone and mic monitor of the headset interface.
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"

#include <cmath>
#include <cwchar>
#include <string>

namespace OmbraAudio {

using DidaruzuDovodoro::Audio::AudioInterfaceUnavailableException;
using DidaruzuDovodoro::OSIL::Guard;

namespace {

// Fifteen gain steps of 3 dB from -42 dB; the headset takes the step as index + 1.
constexpr uint16_t GAIN_STEPS = 15;
constexpr float SIDETONE_MIN = 2.0f;
constexpr float SIDETONE_MAX = 100.0f;
constexpr uint16_t SIDETONE_OFF_LEVEL = 1;

float gainTableValue(uint16_t index) {
    return -42.0f + 3.0f * static_cast<float>(index);
}

// Ties go to the lower step.
uint16_t nearestGainIndex(float x) {
    uint16_t best = 0;
    float bestDistance = std::fabs(x - gainTableValue(0));
    for (uint16_t i = 1; i < GAIN_STEPS; ++i) {
        const float distance = std::fabs(x - gainTableValue(i));
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// "37", "37.9", "10.5"
std::wstring floatText(float value) {
    wchar_t text[32];
    std::swprintf(text, sizeof text / sizeof text[0], L"%g", static_cast<double>(value));
    return text;
}

} // namespace

// Third-generation headsets report gains on the table's own scale; the others 10.5 dB higher.
float OmbraAudioInterface::gainOffsetDb() {
    return m_headsetGeneration == 3 ? 0.0f : 10.5f;
}

float OmbraAudioInterface::getMinInputGain() {
    return gainTableValue(0) + gainOffsetDb();
}

float OmbraAudioInterface::getMaxInputGain() {
    return gainTableValue(GAIN_STEPS - 1) + gainOffsetDb();
}

float OmbraAudioInterface::getInputGain() {
    uint16_t index = m_inputGainIndex;
    if (index >= GAIN_STEPS)
        index = GAIN_STEPS - 1;
    return gainTableValue(index) + gainOffsetDb();
}

float OmbraAudioInterface::calcClosestGain(float requested) {
    const float offset = gainOffsetDb();
    return gainTableValue(nearestGainIndex(requested - offset)) + offset;
}

float OmbraAudioInterface::setInputGainInDb(float requested) {
    Guard guard(m_sessionMutex);
    if (!m_session)
        throw AudioInterfaceUnavailableException("setInputGainInDb, invalid DRVCOMM");
    const uint16_t index = nearestGainIndex(requested - gainOffsetDb());
    if (m_session->setInputGain(static_cast<uint16_t>(index + 1)) != DRVCOMM::RESULT_QUEUED)
        throw AudioInterfaceUnavailableException("setInputGainInDb setInputGain failed");
    m_inputGainIndex = index;
    return getInputGain();
}

int32_t OmbraAudioInterface::getInputGainChangeLatencyInMsec() {
    return 0;
}

void OmbraAudioInterface::setSidetoneInBogoDb(uint16_t level) {
    BRONTHEIM_LOG(m_logger, info,
                  L"Setting DRAVO sidetone level to: " + std::to_wstring(level) + L" current: " +
                      std::to_wstring(m_lastSidetoneLevelSent.load()));
    bool failed = false;
    {
        Guard guard(m_sessionMutex);
        if (!m_session)
            throw AudioInterfaceUnavailableException("setSidetoneInBogoDb - Invalid DRVCOMM");
        failed = m_session->setSidetoneLevel(level) == DRVCOMM::RESULT_REFUSED;
    }
    if (failed) {
        // The run loop needs the session mutex to tear the session down.
        disconnectAndWait();
        connectIfPossible();
    }
    m_lastSidetoneLevelSent = level;
}

void OmbraAudioInterface::enableSidetone() {
    m_sidetoneEnabled = true;
    setSidetoneInBogoDb(m_sidetoneLevel);
    BRONTHEIM_LOG(m_logger, info, L"DRAVO Audio Interface enabled sidetone.");
}

void OmbraAudioInterface::disableSidetone() {
    setSidetoneInBogoDb(SIDETONE_OFF_LEVEL);
    m_sidetoneEnabled = false;
    BRONTHEIM_LOG(m_logger, info, L"DRAVO Audio Interface disabled sidetone.");
}

bool OmbraAudioInterface::isSidetoneEnabled() {
    return m_sidetoneEnabled;
}

float OmbraAudioInterface::getMinSidetoneGain() {
    return SIDETONE_MIN;
}

float OmbraAudioInterface::getMaxSidetoneGain() {
    return SIDETONE_MAX;
}

float OmbraAudioInterface::getSidetoneGain() {
    return static_cast<float>(m_sidetoneLevel.load());
}

float OmbraAudioInterface::setSidetoneGain(float requested) {
    float clamped = requested;
    if (!(requested >= getMinSidetoneGain())) // also a NaN
        clamped = getMinSidetoneGain();
    else if (requested > getMaxSidetoneGain())
        clamped = getMaxSidetoneGain();
    const auto level = static_cast<uint16_t>(clamped);
    if (m_sidetoneEnabled)
        setSidetoneInBogoDb(level);
    m_sidetoneLevel = level;
    BRONTHEIM_LOG(m_logger, info,
                  L"DRAVO Sidetone gain changed to " + floatText(static_cast<float>(level)) +
                      L"  (requested " + floatText(clamped) + L")");
    return static_cast<float>(level);
}

void OmbraAudioInterface::enableMicMonitor() {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Mic monitor control not applicable to DRAVO. Ignoring enableMicMonitor request");
}

void OmbraAudioInterface::disableMicMonitor() {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Mic monitor control not applicable to DRAVO. Ignoring disableMicMonitor request");
}

bool OmbraAudioInterface::isMicMonitorEnabled() {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Mic monitor control not applicable to DRAVO. Returning true for MicMonitor state query");
    return true;
}

void OmbraAudioInterface::onGainsReport(uint16_t primaryGain, uint16_t environmentGain, uint16_t) {
    BRONTHEIM_LOG(m_logger, info,
                  L"Primary Gain = " + std::to_wstring(primaryGain) + L" Environment Gain = " +
                      std::to_wstring(environmentGain));
}

} // namespace OmbraAudio
