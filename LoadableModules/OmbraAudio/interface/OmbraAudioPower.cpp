// The headset's power-management service: battery state from the headset's reports, the power
// status listeners, and the battery's age written back into the headset.
#include "LoadableModules/OmbraAudio/interface/LiveListeners.h"
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/headset/BatteryAge.h"
#include "LoadableModules/OmbraAudio/headset/Dravo1BatteryRuntimeStatusMgr.h"
#include "LoadableModules/OmbraAudio/headset/Dravo2DefaultBatteryRuntimeStatusMgr.h"
#include "LoadableModules/OmbraAudio/headset/HeadsetBatteryThresholds.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

namespace OmbraAudio {

namespace {

using DidaruzuDovodoro::isLoggingOn;
using DidaruzuDovodoro::OSIL::Guard;
using PowerService = DidaruzuDovodoro::OmbraPowerMgmtServiceV1;

// The gain steps the status answer reports (1..15) and the highest sidetone percentage.
constexpr uint16_t REPORTED_GAIN_MIN = 1;
constexpr uint16_t REPORTED_GAIN_MAX = 15;
constexpr uint16_t SIDETONE_LEVEL_MAX = 100;

uint32_t currentUtcSeconds() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<uint32_t>(seconds.count());
}

std::wstring textField(const char* field, size_t width) {
    return DidaruzuDovodoro::OSIL::widen(DRVCOMM_Library::fieldText(field, width));
}

} // namespace

// ---- OmbraPowerMgmtServiceV1 ----

int32_t OmbraAudioInterface::getBatteryState() {
    Guard guard(m_batteryMutex);
    return m_batteryManager ? m_batteryManager->getBatteryState() : PowerService::UNKNOWN;
}

void OmbraAudioInterface::registerPowerStatusListener(
    std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler> listener) {
    Guard guard(m_powerListenerMutex);
    m_powerListeners.insert(std::move(listener));
}

void OmbraAudioInterface::unregisterPowerStatusListener(
    std::weak_ptr<DidaruzuDovodoro::OmbraPowerMgmtEventHandler> listener) {
    Guard guard(m_powerListenerMutex);
    m_powerListeners.erase(listener);
}

uint16_t OmbraAudioInterface::getBatteryLevel() {
    Guard guard(m_batteryMutex);
    return m_batteryManager ? static_cast<uint16_t>(m_batteryManager->getVoltage()) : 0;
}

void OmbraAudioInterface::setBatteryReplacementThresholds(int32_t replaceSoonDays, int32_t replaceNowDays) {
    BRONTHEIM_LOG(m_logger, info,
                  L"Received battery warning threshold (days): " + std::to_wstring(replaceSoonDays) +
                      L" and critical threshold (days): " + std::to_wstring(replaceNowDays));
    m_replaceSoonDays = replaceSoonDays;
    m_replaceNowDays = replaceNowDays;
    evaluateBatteryAge();
}

int32_t OmbraAudioInterface::getHeadsetGeneration() {
    return m_headsetGeneration.load();
}

// ---- Report handlers (reader thread) ----

void OmbraAudioInterface::onGetStatusResponse(const DRVCOMM::GetStatusResponse& response) {
    {
        Guard guard(m_answersMutex);
        m_lastStatus = std::make_shared<DRVCOMM::GetStatusResponse>(response);
    }
    // Clamped on receipt: the gain indexes the gain table, and a sidetone above 100 would be
    // refused when sent back.
    const uint16_t reportedSidetone = response.sidetoneLevel;
    const uint16_t reportedGain = response.inputGain;
    const uint16_t sidetone = std::min(reportedSidetone, SIDETONE_LEVEL_MAX);
    m_outputVolume = response.outputVolume;
    m_inputGainIndex =
        static_cast<uint16_t>(std::clamp(reportedGain, REPORTED_GAIN_MIN, REPORTED_GAIN_MAX) - 1);
    m_sidetoneLevel = sidetone;
    m_sidetoneEnabled = sidetone > 1;

    const auto [before, after] = feedBatteryManager(
        L"Got a get status response, but no battery status manager present",
        [&](OmbraBatteryRuntimeStatusMgr& manager) { manager.setVoltage(response.batteryStatus); });
    if (response.batteryStatus != 0 && before != after)
        notifyPowerStatusListeners(before, after);
}

void OmbraAudioInterface::onHeadsetRuntimeInfo(
    const DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket& info) {
    {
        Guard guard(m_answersMutex);
        m_lastRuntimeInfo = std::make_shared<DRVCOMM_Library::HeadsetRuntimeInfoQueryResponsePacket>(info);
    }
    BRONTHEIM_LOG(m_logger, info,
                  std::wstring(L"Received runtime info from the headset: ") + L" mV capacity remaining: " +
                      std::to_wstring(info.mvCapacityRemaining) + L" temp (C): " +
                      std::to_wstring(static_cast<int>(info.temperatureC)) +
                      L" runtime hrs since last charge: " +
                      std::to_wstring(static_cast<unsigned>(info.runtimeHoursSinceLastCharge)));

    const auto [before, after] = feedBatteryManager(
        L"Got a runtime info response, but no battery status manager present",
        [&](OmbraBatteryRuntimeStatusMgr& manager) { manager.setTemperature(info.temperatureC); });
    if (before != after)
        notifyPowerStatusListeners(before, after);
}

void OmbraAudioInterface::onHeadsetStaticInfo(
    const DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket& info) {
    {
        Guard guard(m_answersMutex);
        m_lastStaticInfo = std::make_shared<DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket>(info);
    }
    const std::wstring batterySerial = textField(info.batterySerialNumber, sizeof(info.batterySerialNumber));
    if (isLoggingOn(m_logger)) {
        std::wstring text = L"Received static info from the headset: ";
        text += L" headset SN: " + textField(info.headsetSerialNumber, sizeof(info.headsetSerialNumber));
        text += L" battery SN: " + batterySerial;
        text += L" battery part #: " + textField(info.batteryPartNumber, sizeof(info.batteryPartNumber));
        text += L" battery first use time (UTC): " + std::to_wstring(info.batteryFirstUseTime);
        text += L" batt health code: " + std::to_wstring(info.batteryHealthCode);
        text += L" times batt placed in charger: " + std::to_wstring(info.timesBatteryPlacedInCharger);
        text += L" timesBatteryReachedFullChargeInCharger: " +
                std::to_wstring(info.timesBatteryReachedFullChargeInCharger);
        text += L" battHoursInCharger: " + std::to_wstring(info.battHoursInCharger);
        text += L" battHoursInUse: " + std::to_wstring(info.battHoursInUse);
        text += L" averageWarningTimeInMins: " + std::to_wstring(info.averageWarningTimeInMins);
        text += L" ncVadVersion: " + std::to_wstring(static_cast<unsigned>(info.ncVadVersionMajor)) + L"." +
                std::to_wstring(static_cast<unsigned>(info.ncVadVersionMinor));
        text += L" battLowThreshold: " + std::to_wstring(info.battLowThreshold);
        text += L" battCriticalThreshold: " + std::to_wstring(info.battCriticalThreshold);
        text += L" battColdLowThreshold: " + std::to_wstring(info.battColdLowThreshold);
        text += L" battColdCriticalThreshold: " + std::to_wstring(info.battColdCriticalThreshold);
        text += L" battTempColdThreshold: " + std::to_wstring(info.battTempColdThreshold);
        m_logger->info(text);
    }
    m_firstUseDate = info.batteryFirstUseTime;
    const bool cellIsNew = batteryCellIsNew(batterySerial, m_logger);
    m_batteryCellIsNew = cellIsNew;
    applyBatteryCharacteristics(cellIsNew);
    evaluateBatteryAge();
    // This report is the headset information the connection waits for.
    if (getConnectionState() == CONNECTED_AWAITING_HEADSET_INFO_RESPONSE)
        notifyConnected();
}

void OmbraAudioInterface::onLinkStatus(const DRVCOMM_Library::LinkStatusResponsePacket& status) {
    BRONTHEIM_LOG(m_logger, info,
                  std::wstring(L"DRAVO link status |") + L" quality low: " +
                      std::to_wstring(static_cast<unsigned>(status.linkQualityLow)) + L" quality high: " +
                      std::to_wstring(static_cast<unsigned>(status.linkQualityHigh)) + L" quality avg: " +
                      std::to_wstring(static_cast<unsigned>(status.linkQualityAverage)) + L" RSSI low: " +
                      std::to_wstring(static_cast<int>(status.rssiLow)) + L" RSSI high: " +
                      std::to_wstring(static_cast<int>(status.rssiHigh)) + L" RSSI avg: " +
                      std::to_wstring(static_cast<int>(status.rssiAverage)));
}

// ---- Battery status manager and age ----

void OmbraAudioInterface::createBatteryStatusManager() {
    // The session first: the tear-down holds the session mutex while it joins this thread.
    const std::shared_ptr<DRVCOMM> session = lockSession();
    if (!session)
        return;
    Guard guard(m_batteryMutex);
    if (session->getHeadsetVersion() < DRVCOMM::PROTOCOL_VERSION_2_0)
        m_batteryManager = std::make_unique<Dravo1BatteryRuntimeStatusMgr>(m_logger);
    else
        m_batteryManager = std::make_unique<Dravo2DefaultBatteryRuntimeStatusMgr>(m_logger);
}

// The shared helper reads the cell type from the same battery serial number the caller read it
// from, so the argument only documents the order of the steps.
void OmbraAudioInterface::applyBatteryCharacteristics(bool /*batteryCellIsNew*/) {
    const std::shared_ptr<DRVCOMM> session = lockSession();
    if (!session)
        return;
    if (session->getHeadsetVersion() < DRVCOMM::PROTOCOL_VERSION_2_0) {
        m_headsetGeneration = PowerService::GENERATION_1;
        return;
    }
    std::shared_ptr<DRVCOMM_Library::HeadsetStaticInfoQueryResponsePacket> info;
    {
        Guard guard(m_answersMutex);
        info = m_lastStaticInfo;
    }
    Guard guard(m_batteryMutex);
    if (!m_batteryManager || !info) {
        BRONTHEIM_LOG(m_logger, warn, L"No battery status manager present");
        return;
    }
    m_headsetGeneration =
        applyHeadsetBatteryThresholds(*m_batteryManager, m_hardwareVersion.load(), *info, m_logger);
}

void OmbraAudioInterface::evaluateBatteryAge() {
    const std::shared_ptr<DRVCOMM> session = lockSession();
    if (!session || session->getHeadsetVersion() < DRVCOMM::PROTOCOL_VERSION_2_0)
        return;
    const uint32_t now = currentUtcSeconds();
    const int32_t replaceSoonDays = m_replaceSoonDays.load();
    const int32_t replaceNowDays = m_replaceNowDays.load();

    // Written once per connection: a second write would move the battery's first use forward.
    if (!m_firstUseDateSetInThisConnection.load()) {
        const uint32_t proposal =
            proposeFirstUseDate(now, m_firstUseDate.load(), replaceSoonDays, replaceNowDays, false, m_logger);
        if (proposal != FIRST_USE_DATE_UNKNOWN && !m_firstUseDateSetInThisConnection.exchange(true)) {
            session->setFirstUseDate(proposal);
            m_firstUseDate = proposal;
        }
    }

    const uint32_t firstUseDate = m_firstUseDate.load();
    if (firstUseDate == FIRST_USE_DATE_UNKNOWN)
        return;
    const int32_t verdict = batteryAgeVerdict(firstUseDate, now, replaceSoonDays, replaceNowDays, m_logger);
    if (verdict == PowerService::HEALTH_UNKNOWN)
        return;
    m_healthStatus = verdict;
    session->setHeadsetHealthStatus(verdict);
}

std::pair<int32_t, int32_t>
OmbraAudioInterface::feedBatteryManager(const wchar_t* missingText,
                                        const std::function<void(OmbraBatteryRuntimeStatusMgr&)>& feed) {
    Guard guard(m_batteryMutex);
    if (!m_batteryManager) {
        BRONTHEIM_LOG(m_logger, warn, missingText);
        return {PowerService::UNKNOWN, PowerService::UNKNOWN};
    }
    const int32_t before = m_batteryManager->getBatteryState();
    feed(*m_batteryManager);
    return {before, m_batteryManager->getBatteryState()};
}

// ---- Power status listeners ----

void OmbraAudioInterface::notifyPowerStatusListeners(int32_t oldState, int32_t newState) {
    BRONTHEIM_LOG(m_logger, debug,
                  L"Notifying power status listeners of state change from: " + std::to_wstring(oldState) +
                      L" to new state: " + std::to_wstring(newState));
    forEachLiveListener(
        m_powerListeners, m_powerListenerMutex, [&](DidaruzuDovodoro::OmbraPowerMgmtEventHandler& listener) {
            try {
                listener.onStateChange(oldState, newState);
            } catch (...) {
                BRONTHEIM_LOG(m_logger, error,
                              L"notifyPowerStatusListeners: listener threw exception on onStateChange(" +
                                  std::to_wstring(oldState) + L", " + std::to_wstring(newState) + L")");
            }
        });
}

void OmbraAudioInterface::resetBatteryForDisconnect() {
    m_firstUseDateSetInThisConnection = false;
    m_firstUseDate = FIRST_USE_DATE_UNKNOWN;
    m_healthStatus = PowerService::HEALTH_UNKNOWN;
    Guard guard(m_batteryMutex);
    m_batteryManager.reset();
}

void OmbraAudioInterface::notifyPowerListenersOfDisconnect() {
    const int32_t oldState = getBatteryState();
    forEachLiveListener(
        m_powerListeners, m_powerListenerMutex, [&](DidaruzuDovodoro::OmbraPowerMgmtEventHandler& listener) {
            try {
                listener.onStateChange(oldState, PowerService::UNKNOWN);
            } catch (const std::exception& e) {
                BRONTHEIM_LOG(m_logger, error,
                              L"privateRunThreadDisconnect: listener threw exception on onStateChange: " +
                                  DidaruzuDovodoro::OSIL::widen(e.what()));
            } catch (...) {
                BRONTHEIM_LOG(m_logger, error,
                              L"privateRunThreadDisconnect: listener threw unknown exception "
                              L"on onStateChange.");
            }
        });
}

} // namespace OmbraAudio
