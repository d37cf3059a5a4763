// The headset-connect monitor: the current headset's record and its comparison with the stored
// headset address and headband id.
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/HekkHeadsetConnectMonitorImpl.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientUtilitiesImpl.h"

#include <utility>

namespace {

// The terminal's own settings.
constexpr int TERMINAL_SOURCE = 2;
// Longest stored value read back, in characters (with the terminator).
constexpr size_t STORED_VALUE_CHARS = 514;

std::wstring storedValue(const wchar_t* name) {
    wchar_t buffer[STORED_VALUE_CHARS] = {};
    getConfigMgr()->getStringParam(name, buffer, L"", sizeof(buffer));
    return buffer;
}

void storeValue(const wchar_t* name, const std::string& utf8) {
    getConfigMgr()->setParamValue(TERMINAL_SOURCE, name, DidaruzuDovodoro::OSIL::widen(utf8).c_str());
}

} // namespace

// The module calls it while it initialises; the monitor is kept by the utilities, which unbind it
// when they go. A bind that throws (no active audio interface) leaves it stored but unregistered.
void HekkHeadsetConnectMonitor::create(const std::shared_ptr<VoiceClientUtilities>& utilities) {
    auto* owner = dynamic_cast<VoiceClientUtilitiesImpl*>(utilities.get());
    if (owner == nullptr)
        return;
    const auto& parent = owner->getLogger();
    auto monitor = std::make_shared<HekkHeadsetConnectMonitorImpl>(
        utilities->getServiceDirectory(), parent ? parent->getSubLogger(L"HekkHeadsetConnMonitor") : nullptr);
    owner->setHeadsetConnectMonitor(monitor);
    monitor->bind();
}

HekkHeadsetConnectMonitorImpl::HekkHeadsetConnectMonitorImpl(
    const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_directory(directory), m_logger(std::move(logger)) {}

std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1>
HekkHeadsetConnectMonitorImpl::audioPathControl() const {
    using DidaruzuDovodoro::Audio::AudioPathControlServiceV1;
    return DidaruzuDovodoro::lookupService<AudioPathControlServiceV1>(
        m_directory.lock(), AudioPathControlServiceV1::REGISTRATION_NAME);
}

void HekkHeadsetConnectMonitorImpl::warn(const wchar_t* text) const {
    BRONTHEIM_LOG(m_logger, warn, text);
}

void HekkHeadsetConnectMonitorImpl::bind() {
    if (const auto service = audioPathControl()) {
        refreshHeadsetInfo();
        service->registerListener(shared_from_this());
    } else {
        warn(L"Cannot bind the headset connect for the connection monitor - no audio path service");
    }
}

void HekkHeadsetConnectMonitorImpl::unbind() {
    if (const auto service = audioPathControl())
        service->unregisterListener(shared_from_this());
    else
        warn(L"Cannot unbind the headset connect for the connection monitor.");
}

void HekkHeadsetConnectMonitorImpl::refreshHeadsetInfo() {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    if (const auto service = audioPathControl())
        service->getHeadsetInfo(m_headsetInfo);
    else
        warn(L"Cannot send current headset info to mgmt svc - no APC service");
}

void HekkHeadsetConnectMonitorImpl::onAiChange(int32_t) {}

void HekkHeadsetConnectMonitorImpl::onHeadsetConnect(HeadsetInfo& headsetInfo) {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    m_headsetInfo = headsetInfo;
}

void HekkHeadsetConnectMonitorImpl::onHeadsetDisconnect(int32_t) {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    HeadsetInfo& h = m_headsetInfo;
    for (bool* flag :
         {&h.aiTypeValid, &h.headsetKindValid, &h.headsetIdValid, &h.serialNumberValid,
          &h.softwareVersionValid, &h.bluetoothAddressValid, &h.ncSoftwareVersionMajorValid,
          &h.ncSoftwareVersionMinorValid, &h.batterySerialNumberValid, &h.batteryHealthCodeValid,
          &h.timesBatteryPlacedInChargerValid, &h.battHoursInChargerValid, &h.battHoursInUseValid,
          &h.averageWarningTimeInMinutesValid, &h.battFirstUseDateUtcValid, &h.headbandIdValid})
        *flag = false;
}

std::string HekkHeadsetConnectMonitorImpl::currentAddress() {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    return m_headsetInfo.headsetIdValid ? m_headsetInfo.headsetId : std::string();
}

std::string HekkHeadsetConnectMonitorImpl::currentHeadband() {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    return m_headsetInfo.headbandIdValid ? m_headsetInfo.headbandId : std::string();
}

std::string HekkHeadsetConnectMonitorImpl::getHeadsetAddress() {
    return currentAddress();
}

bool HekkHeadsetConnectMonitorImpl::hasStoredHeadsetInfo() {
    return !getHeadsetAddress().empty();
}

void HekkHeadsetConnectMonitorImpl::storeHeadsetInfo() {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    storeHeadsetId(currentAddress());
    storeHeadbandId(currentHeadband());
    BRONTHEIM_LOG(m_logger, info, L"Stored headset info");
}

bool HekkHeadsetConnectMonitorImpl::hasHeadsetChanged() {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    const std::wstring storedAddress = storedValue(HEADSET_ID_PARAM);
    const std::wstring storedHeadband = storedValue(HEADBAND_ID_PARAM);
    const std::wstring address = DidaruzuDovodoro::OSIL::widen(currentAddress());
    const std::wstring headband = DidaruzuDovodoro::OSIL::widen(currentHeadband());
    const bool addressChanged = storedAddress != address;
    const bool headbandChanged = storedHeadband != headband;
    if (DidaruzuDovodoro::isLoggingOn(m_logger)) {
        if (addressChanged && headbandChanged)
            m_logger->info(L"Headset ID has changed since last task run, from : " + storedAddress + L" to: " +
                           address + L" and headband ID changed from: " + storedHeadband + L" to: " +
                           headband);
        else if (addressChanged)
            m_logger->info(L"Headset ID has changed since last task run, from : " + storedAddress + L" to: " +
                           address);
        else if (headbandChanged)
            m_logger->info(L"Headband ID has changed from: " + storedHeadband + L" to: " + headband);
        else
            m_logger->info(L"Headset parameters haven't changed. Addr: " + address + L" headband ID: " +
                           headband);
    }
    return addressChanged || headbandChanged;
}

void HekkHeadsetConnectMonitorImpl::copyHeadsetInfo(HeadsetInfo& out) {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    out = m_headsetInfo;
}

void HekkHeadsetConnectMonitorImpl::replaceHeadsetInfo(const HeadsetInfo& headsetInfo) {
    DidaruzuDovodoro::OSIL::Guard guard(m_lock);
    m_headsetInfo = headsetInfo;
}

void HekkHeadsetConnectMonitorImpl::storeHeadsetId(const std::string& headsetId) {
    storeValue(HEADSET_ID_PARAM, headsetId);
}

void HekkHeadsetConnectMonitorImpl::storeHeadbandId(const std::string& headbandId) {
    storeValue(HEADBAND_ID_PARAM, headbandId);
}
