// The Bluetooth discoverability manager's decision, its application and its listeners.
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/BtDiscoverableMgrImpl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/platform/VoiceClientMgmtServiceV1.h"
#include "lib_vextrel/recognit/RecognizerServiceV1.h"

#include <mutex>

using DidaruzuDovodoro::OSIL::Guard;

namespace {

const wchar_t* const DISCOVERABLE_PARAM = L"Bluetooth_IsDiscoverable";
const wchar_t* const WEB_SERVER_KEY = L"WebServer.Available";
const wchar_t* const TRUE_TEXT = L"true";

// The setting seen at the previous configuration notification, shared by every manager; unset
// until the first notification.
std::mutex g_lastSettingLock;
bool g_lastSettingKnown = false;
BtDiscoverableMgrImpl::DiscoverableSetting g_lastSetting = BtDiscoverableMgrImpl::DISCOVERABLE_ABSENT;

std::wstring flag(bool value) {
    return value ? L"1" : L"0";
}

template <class T>
std::shared_ptr<T> lookup(const std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory) {
    return DidaruzuDovodoro::lookupService<T>(directory.lock(), T::REGISTRATION_NAME);
}

} // namespace

std::shared_ptr<BtDiscoverableMgr>
BtDiscoverableMgr::create(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                          std::shared_ptr<DidaruzuDovodoro::Logger> logger) {
    return std::make_shared<BtDiscoverableMgrImpl>(std::move(directory), std::move(logger));
}

BtDiscoverableMgrImpl::BtDiscoverableMgrImpl(std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                             std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_serviceDirectory(std::move(directory)), m_logger(std::move(logger)) {
    if (const auto maintenance = lookup<DidaruzuDovodoro::MaintenanceModeServiceV1>(m_serviceDirectory)) {
        m_maintModeListener =
            std::make_shared<DidaruzuDovodoro::MaintModeListenerShim<BtDiscoverableMgrImpl>>(this);
        maintenance->registerListener(m_maintModeListener);
    }
    if (const auto config = lookup<ConfigParamSvcV1>(m_serviceDirectory)) {
        m_configListener = std::make_shared<ConfigParamListenerShim<BtDiscoverableMgrImpl>>(this);
        config->registerListener(m_configListener);
    }
}

BtDiscoverableMgrImpl::~BtDiscoverableMgrImpl() {
    if (m_maintModeListener) {
        if (const auto maintenance = lookup<DidaruzuDovodoro::MaintenanceModeServiceV1>(m_serviceDirectory))
            maintenance->unregisterListener(m_maintModeListener);
    }
    if (m_configListener) {
        if (const auto config = lookup<ConfigParamSvcV1>(m_serviceDirectory))
            config->unregisterListener(m_configListener);
    }
}

void BtDiscoverableMgrImpl::resetLastDiscoverableSetting() {
    std::lock_guard<std::mutex> lock(g_lastSettingLock);
    g_lastSettingKnown = false;
    g_lastSetting = DISCOVERABLE_ABSENT;
}

BtDiscoverableMgrImpl::DiscoverableSetting BtDiscoverableMgrImpl::readDiscoverableSetting() {
    const auto config = lookup<ConfigParamSvcV1>(m_serviceDirectory);
    if (!config) {
        BRONTHEIM_LOG(m_logger, warn, L"No config param service, cannot fetch discoverable config param");
        return DISCOVERABLE_ABSENT;
    }
    std::wstring value;
    if (!config->getParam(DISCOVERABLE_PARAM, value))
        return DISCOVERABLE_ABSENT;
    return DidaruzuDovodoro::OSIL::equalsNoCase(value, TRUE_TEXT) ? DISCOVERABLE_TRUE : DISCOVERABLE_FALSE;
}

bool BtDiscoverableMgrImpl::isWebServerAvailable() {
    const auto environment = lookup<DidaruzuDovodoro::EnvironmentServiceV1>(m_serviceDirectory);
    std::wstring value;
    if (!environment || !environment->getValue(WEB_SERVER_KEY, value))
        return false;
    return DidaruzuDovodoro::OSIL::equalsNoCase(value, TRUE_TEXT);
}

bool BtDiscoverableMgrImpl::isTrainingRequired() {
    const auto recognizer = lookup<RecognizerServiceV1>(m_serviceDirectory);
    return recognizer && recognizer->hasUntrainedWords();
}

bool BtDiscoverableMgrImpl::isAutoDiscoverable() {
    if (!isWebServerAvailable()) {
        BRONTHEIM_LOG(m_logger, debug, L"Web server not enabled, not auto setting BT discoverable");
        return false;
    }
    return isTrainingRequired();
}

void BtDiscoverableMgrImpl::setDiscoverable(bool discoverable) {
    const auto bluetooth = lookup<BluetoothMgmtServiceV1>(m_serviceDirectory);
    if (!bluetooth) {
        BRONTHEIM_LOG(m_logger, warn, L"No Bluetooth mgmt service, cannot update discoverable state");
        return;
    }
    if (discoverable)
        bluetooth->enableDiscovery();
    else
        bluetooth->disableDiscovery();
}

void BtDiscoverableMgrImpl::updateDiscoverable() {
    {
        Guard guard(m_lock);
        m_evaluationRequested = false;
        evaluate();
    }
    evaluateRequested();
}

void BtDiscoverableMgrImpl::requestEvaluation() {
    m_evaluationRequested = true;
    evaluateRequested();
}

void BtDiscoverableMgrImpl::evaluateRequested() {
    // Whoever holds the lock looks again after releasing it, so a request made meanwhile is never
    // lost, and nobody here waits for the lock.
    while (m_evaluationRequested) {
        if (!m_lock.try_lock())
            return;
        if (m_evaluationRequested.exchange(false))
            evaluate();
        m_lock.unlock();
    }
}

void BtDiscoverableMgrImpl::evaluate() {
    const DiscoverableSetting setting = readDiscoverableSetting();
    bool discoverable = false;
    if (m_maintenanceModeActive) {
        discoverable = false;
    } else if (setting != DISCOVERABLE_ABSENT) {
        discoverable = setting == DISCOVERABLE_TRUE;
        BRONTHEIM_LOG(m_logger, info,
                      L"User explicitly setting BT discoverable state to: " + flag(discoverable));
    } else {
        discoverable = isAutoDiscoverable();
        BRONTHEIM_LOG(m_logger, info, L"Auto setting BT discoverable state to: " + flag(discoverable));
    }

    const auto bluetooth = lookup<BluetoothMgmtServiceV1>(m_serviceDirectory);
    const bool before = bluetooth && bluetooth->isDiscoverable();
    setDiscoverable(discoverable);
    if (!bluetooth || bluetooth->isDiscoverable() == before)
        return;
    if (const auto management = lookup<VoiceClientMgmtServiceV1>(m_serviceDirectory)) {
        management->notifyBluetoothChange();
    } else
        BRONTHEIM_LOG(m_logger, warn,
                      L"Unable to send Bluetooth properties to Harborstaple.  No VCMS available.");
}

void BtDiscoverableMgrImpl::onMaintenanceModeEntered() {
    m_maintenanceModeActive = true;
    BRONTHEIM_LOG(m_logger, info, L"Checking BT Discoverable state due to entering maintenance mode");
    updateDiscoverable();
}

void BtDiscoverableMgrImpl::onMaintenanceModeExited() {
    m_maintenanceModeActive = false;
    BRONTHEIM_LOG(m_logger, info, L"Checking BT Discoverable state due to exiting maintenance mode");
    updateDiscoverable();
}

void BtDiscoverableMgrImpl::onConfigParamsChanged() {
    const DiscoverableSetting current = readDiscoverableSetting();
    DiscoverableSetting last;
    {
        // Two notifications at once see each other's reading in turn, so a change is told once.
        std::lock_guard<std::mutex> lock(g_lastSettingLock);
        last = g_lastSettingKnown ? g_lastSetting : current;
        g_lastSettingKnown = true;
        g_lastSetting = current;
    }
    const wchar_t* reason = nullptr;
    if (current == DISCOVERABLE_TRUE && last != DISCOVERABLE_TRUE)
        reason = L"Checking BT Discoverable state since the BT Discoverable config param is now true";
    else if (current == DISCOVERABLE_FALSE && last != DISCOVERABLE_FALSE)
        reason = L"Checking BT Discoverable state since the BT Discoverable config param is now false";
    else if (current == DISCOVERABLE_ABSENT && last != DISCOVERABLE_ABSENT)
        reason = L"Checking BT Discoverable state since the BT Discoverable config param is now absent";
    if (!reason)
        return;
    BRONTHEIM_LOG(m_logger, info, reason);
    requestEvaluation();
}
