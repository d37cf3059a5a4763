// The headset pairing service: the paired headset's identity and its persistence in the
// configuration, the pairing listeners, automatic pairing and the PS keys written into every session.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/interface/LiveListeners.h"
#include "LoadableModules/OmbraAudio/interface/OmbraAudioInterface.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <exception>
#include <sstream>
#include <stdexcept>

namespace OmbraAudio {

using DidaruzuDovodoro::lookupService;
using DidaruzuDovodoro::OSIL::Guard;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;
using Pairing = DidaruzuDovodoro::Audio::OmbraPairingServiceV1;

namespace {

constexpr uint16_t PSKEY_HIGH_POWER_A = 14;
constexpr uint16_t PSKEY_HIGH_POWER_B = 15;
constexpr uint16_t PSKEY_AUTO_PAIR_MODE = 18;
constexpr uint16_t PSKEY_AUTO_PAIR_ON = 19;
constexpr uint16_t PSKEY_AUTO_PAIR_EXTRA = 20;
constexpr uint16_t PSKEY_HIGH_POWER_DELAY = 21;
constexpr int32_t DEFAULT_HIGH_POWER_PAIRING_DELAY = 6;

// A string setting over all sources; false when it is not found.
bool readStringSetting(const wchar_t* name, std::wstring& value) {
    std::wstring found;
    if (getConfigMgr()->getStringParam(name, found) != CONFIG_SUCCESS)
        return false;
    value = std::move(found);
    return true;
}

void writeStringSetting(const wchar_t* name, const std::wstring& value) {
    getConfigMgr()->setParamValue(CONFIG_SOURCE_DIAG_FILE, name, value.c_str());
}

// The export mirrors the store; a file that cannot be written costs the mirror only.
void exportConfiguration(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    try {
        getConfigMgr()->writeConfigFile();
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(logger, warn, L"Could not export the configuration file: " + widen(e.what()));
    }
}

} // namespace

// ---- Construction ----

void OmbraAudioInterface::restorePairing() {
    // The flags start at their member defaults; a constructor that already found Bluetooth off
    // has cleared the enabled flag and logged it.
    if (m_pairingEnabled && !isBluetoothEnabled()) {
        BRONTHEIM_LOG(m_logger, debug, L"Initially disabling Ombra because Bluetooth is disabled");
        m_pairingEnabled = false;
    }

    BtAddress restored;
    int32_t source = Pairing::PAIRING_SOURCE_UNKNOWN;
    std::wstring name;
    std::wstring stored;
    if (readStringSetting(KEY_CONNECT_ON_NEXT_BOOT, stored)) {
        if (!stored.empty()) {
            try {
                restored.assign(stored);
            } catch (const std::invalid_argument& e) {
                // One bad value must not keep the terminal from starting: forget it, start unpaired.
                BRONTHEIM_LOG(m_logger, error,
                              L"Ombra ignored invalid stored BT addr '" + stored + L"': " + widen(e.what()) +
                                  L"; starting unpaired");
                writeStringSetting(KEY_CONNECT_ON_NEXT_BOOT, L"");
                exportConfiguration(m_logger);
                restored.clear();
            }
        }
        BRONTHEIM_LOG(m_logger, info, L"Ombra acquired BT addr from storage: '" + restored.digits() + L"'");
    }
    if (!restored.empty()) {
        int value = 0;
        if (getConfigMgr()->getIntParam(KEY_PAIRING_SOURCE, &value, 0) == CONFIG_SUCCESS) {
            source = value;
            BRONTHEIM_LOG(m_logger, info,
                          L"Ombra retrieved pairing source from storage: '" + std::to_wstring(value) + L"'");
        }
        if (!readStringSetting(KEY_HEADSET_NAME_ON_NEXT_BOOT, name))
            name = L"unknown";
    }
    if (source < Pairing::PAIRING_SOURCE_SERVER || source > Pairing::PAIRING_SOURCE_TAG)
        source = Pairing::PAIRING_SOURCE_UNKNOWN;
    m_pairingSource = source;
    {
        Guard guard(m_identityValueMutex);
        m_headsetAddress.assign(restored);
        m_headsetName = name;
    }
    restoreHeadbandId();

    Guard guard(m_sessionMutex);
    m_psKeys[PSKEY_HIGH_POWER_A] = 250;
    m_psKeys[PSKEY_HIGH_POWER_B] = 2756;
}

void OmbraAudioInterface::restoreHeadbandId() {
    if (copyHeadsetAddress().empty())
        return;
    std::wstring value;
    if (!readStringSetting(KEY_SAVED_HEADBAND_ID, value))
        return;
    {
        Guard guard(m_identityValueMutex);
        m_headbandId = narrow(value);
    }
    BRONTHEIM_LOG(m_logger, info, L"Ombra restored headband ID from storage: '" + value + L"'");
}

// ---- Status and listeners ----

int32_t OmbraAudioInterface::getPairingStatus() {
    if (!m_pairingEnabled || !isBluetoothEnabled())
        return Pairing::PAIRING_STATUS_DISABLED;
    if (m_pairingRequired && copyHeadsetAddress().empty())
        return Pairing::PAIRING_STATUS_UNPAIRED;
    return isHeadsetConnected() ? Pairing::PAIRING_STATUS_CONNECTED : Pairing::PAIRING_STATUS_NOT_CONNECTED;
}

void OmbraAudioInterface::registerPairingListener(
    std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> listener) {
    if (!listener)
        return;
    Guard guard(m_pairingListenerMutex);
    m_pairingListeners.insert(listener);
    listener->onStatusChange(getPairingStatus());
}

void OmbraAudioInterface::unregisterPairingListener(
    std::shared_ptr<DidaruzuDovodoro::Audio::OmbraPairingListenerV1> listener) {
    if (!listener)
        return;
    Guard guard(m_pairingListenerMutex);
    m_pairingListeners.erase(listener);
}

void OmbraAudioInterface::notifyPairingStatusListeners(int32_t status) {
    // Each change of the status reaches the log once, for the site engineer.
    if (m_lastNotifiedPairingStatus.exchange(status) != status)
        BRONTHEIM_LOG(m_logger, info, L"DRAVO pairing status: " + std::to_wstring(status));
    forEachLiveListener(m_pairingListeners, m_pairingListenerMutex,
                        [this, status](DidaruzuDovodoro::Audio::OmbraPairingListenerV1& listener) {
                            std::wstring failure;
                            try {
                                listener.onStatusChange(status);
                            } catch (const std::exception& e) {
                                failure = widen(e.what());
                            } catch (...) {
                                failure = L"(unknown)";
                            }
                            if (!failure.empty())
                                BRONTHEIM_LOG(m_logger, error,
                                              L"notifyPairingStatusListeners: listener threw exception " +
                                                  failure + L" on onStatusChange(" + std::to_wstring(status) +
                                                  L")");
                        });
}

void OmbraAudioInterface::notifyFirmwareInfo() {
    forEachLiveListener(m_pairingListeners, m_pairingListenerMutex,
                        [this](DidaruzuDovodoro::Audio::OmbraPairingListenerV1& listener) {
                            try {
                                listener.onFirmwareInfo();
                            } catch (...) {
                                BRONTHEIM_LOG(
                                    m_logger, error,
                                    L"Exception trying to notify pairing listeners of new firmware info");
                            }
                        });
}

// ---- Flags ----

void OmbraAudioInterface::setPairingEnabled(bool enabled) {
    bool expected = !enabled;
    if (!m_pairingEnabled.compare_exchange_strong(expected, enabled))
        return;
    if (!enabled)
        stopSearch(5);
    notifyPairingStatusListeners(getPairingStatus());
    BRONTHEIM_LOG(m_logger, info, std::wstring(L"DRAVO pairing ") + (enabled ? L"enabled." : L"disabled."));
    if (enabled)
        connectIfPossible();
    else
        disconnectHeadset(true);
}

bool OmbraAudioInterface::isPairingEnabled() {
    return m_pairingEnabled;
}

void OmbraAudioInterface::setPairingRequired(bool required) {
    m_pairingRequired = required;
    BRONTHEIM_LOG(m_logger, info, std::wstring(L"Pairing required flag set to: ") + (required ? L"1" : L"0"));
}

void OmbraAudioInterface::enableManualPairing() {
    m_manualPairingEnabled = true;
}
void OmbraAudioInterface::disableManualPairing() {
    m_manualPairingEnabled = false;
}
bool OmbraAudioInterface::isManualPairingEnabled() {
    return m_manualPairingEnabled;
}

// ---- Identity ----

void OmbraAudioInterface::setPairedHeadset(std::wstring address, int32_t source, std::wstring name) {
    changeIdentity(address, source, true, name);
}

void OmbraAudioInterface::clearPairing() {
    m_pairingSource = Pairing::PAIRING_SOURCE_UNKNOWN;
    clearPairedHeadset(true);
}

void OmbraAudioInterface::onHeadsetUnpairRequest() {
    clearPairedHeadset(false);
}

void OmbraAudioInterface::clearPairedHeadset(bool wait) {
    changeIdentity(L"", Pairing::PAIRING_SOURCE_UNKNOWN, wait, L"");
}

void OmbraAudioInterface::changeIdentity(const std::wstring& address, int32_t source, bool wait,
                                         const std::wstring& name) {
    Guard identityGuard(m_identityMutex);
    bool changed = false;
    const int32_t oldSource = m_pairingSource;
    if (source != oldSource) {
        BRONTHEIM_LOG(m_logger, debug,
                      L"Pairing source changing from: '" + std::to_wstring(oldSource) + L"' to '" +
                          std::to_wstring(source) + L"'");
        m_pairingSource = source;
        changed = true;
    }

    BtAddress newAddress;
    if (!address.empty()) {
        newAddress = BtAddress(address); // throws std::invalid_argument for a malformed address
        Guard guard(m_identityValueMutex);
        m_headsetName = name;
    } else {
        m_pairingSource = Pairing::PAIRING_SOURCE_UNKNOWN;
        Guard guard(m_identityValueMutex);
        m_headsetName = L"unknown";
    }

    const BtAddress oldAddress = copyHeadsetAddress();
    if (newAddress != oldAddress) {
        BRONTHEIM_LOG(m_logger, debug,
                      L"Headset addr changing from: '" + oldAddress.digits() + L"' to '" +
                          newAddress.digits() + L"'");
        {
            Guard guard(m_identityValueMutex);
            m_headbandId.clear();
        }
        BRONTHEIM_LOG(m_logger, debug, L"Cleared headband ID - BT addr changing");
        m_hardwareVersion = 0;
        m_headsetGeneration = 0;
        m_firmwareMajor = 0;
        m_firmwareMinor = 0;
        {
            Guard guard(m_identityValueMutex);
            m_headsetAddress.assign(newAddress);
            if (!newAddress.empty())
                m_headsetName = name;
        }
        disconnectHeadset(wait);
        revokeLastHeadsetLinkKey();
        changed = true;
    }
    if (changed)
        persistIdentity();
    notifyPairingStatusListeners(getPairingStatus());
    connectIfPossible();
}

void OmbraAudioInterface::setHeadbandId(const std::string& utf8Id) {
    BRONTHEIM_LOG(m_logger, debug, L"Setting headband ID to: " + widen(utf8Id));
    {
        Guard guard(m_identityValueMutex);
        m_headbandId = utf8Id;
    }
    persistIdentity();
}

std::string OmbraAudioInterface::getHeadbandId() {
    Guard guard(m_identityValueMutex);
    return m_headbandId;
}

int32_t OmbraAudioInterface::getPairingSource() {
    return m_pairingSource;
}

std::string OmbraAudioInterface::getHeadsetId() {
    return narrow(copyHeadsetAddress().digits());
}

std::string OmbraAudioInterface::getHeadsetBtAddress() {
    return narrow(copyHeadsetAddress().toText());
}

std::string OmbraAudioInterface::getHeadsetModel() {
    const std::wstring name = copyHeadsetName();
    if (name.empty() || name == L"unknown")
        return {};
    std::wistringstream words(name);
    std::vector<std::wstring> parts;
    for (std::wstring word; words >> word;)
        parts.push_back(word);
    std::wstring model;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i != 0)
            model += L' ';
        model += parts[i];
    }
    return narrow(model);
}

void OmbraAudioInterface::getAudioCardFirmwareVersion(std::string& version, bool& atLeast2_4) {
    const uint16_t major = m_firmwareMajor;
    const uint16_t minor = m_firmwareMinor;
    version = std::to_string(major) + "." + std::to_string(minor);
    atLeast2_4 = supportsFirmwareVersion(major, minor);
}

bool OmbraAudioInterface::isHeadsetConnected() {
    return getConnectionState() == CONNECTED;
}

OmbraAudioInterface::BtAddress OmbraAudioInterface::copyHeadsetAddress() {
    Guard guard(m_identityValueMutex);
    return m_headsetAddress;
}

std::wstring OmbraAudioInterface::copyHeadsetName() {
    Guard guard(m_identityValueMutex);
    return m_headsetName;
}

// ---- Persistence ----

void OmbraAudioInterface::persistIdentity() {
    BtAddress address;
    std::wstring name;
    std::string headband;
    {
        Guard guard(m_identityValueMutex);
        address = m_headsetAddress;
        name = m_headsetName;
        headband = m_headbandId;
    }
    const int32_t source = m_pairingSource;
    auto config = getConfigMgr();
    if (!address.empty())
        writeStringSetting(KEY_LAST_CONNECTED, address.digits());
    if (!m_persistPairing) {
        BRONTHEIM_LOG(m_logger, debug, L"Headset BT address persistence disabled.  Not Saving");
        return;
    }
    writeStringSetting(KEY_CONNECT_ON_NEXT_BOOT, address.digits());
    config->setIntParam(CONFIG_SOURCE_DIAG_FILE, KEY_PAIRING_SOURCE, source);
    writeStringSetting(KEY_SAVED_HEADBAND_ID, widen(headband));
    writeStringSetting(KEY_HEADSET_NAME_ON_NEXT_BOOT, name);
    exportConfiguration(m_logger);
    BRONTHEIM_LOG(m_logger, info,
                  L"Persisted Headset ID = " + address.digits() + L" pairing src: " +
                      std::to_wstring(source) + L" and headband ID: " + widen(headband));
}

void OmbraAudioInterface::inhibitPairingPersistence() {
    m_persistPairing = false;
    BRONTHEIM_LOG(m_logger, info, L"Inhibiting DRAVO pairing persistance");
    writeStringSetting(KEY_CONNECT_ON_NEXT_BOOT, L"");
    writeStringSetting(KEY_HEADSET_NAME_ON_NEXT_BOOT, L"");
    exportConfiguration(m_logger);
}

std::wstring OmbraAudioInterface::readLastConnectedHeadsetId() {
    std::wstring id;
    if (!readStringSetting(KEY_LAST_CONNECTED, id))
        return {};
    return id;
}

// ---- Bluetooth ----

std::shared_ptr<BluetoothMgmtServiceV1> OmbraAudioInterface::lookupBluetoothService() {
    return lookupService<BluetoothMgmtServiceV1>(m_directory.lock(),
                                                 BluetoothMgmtServiceV1::REGISTRATION_NAME);
}

bool OmbraAudioInterface::isBluetoothEnabled() {
    const auto service = lookupBluetoothService();
    return service && service->isEnabled();
}

void OmbraAudioInterface::revokeLastHeadsetLinkKey() {
    const std::wstring id = readLastConnectedHeadsetId();
    const auto service = lookupBluetoothService();
    if (!service) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"No BT Mgmt Service.  Can't revoke last headset link key for headset: " + id);
        return;
    }
    bool revoked = false;
    try {
        revoked = service->revokeLinkKey(id);
    } catch (const std::exception& e) {
        // A stack that refuses the id must not stop a search or a re-pairing.
        BRONTHEIM_LOG(m_logger, warn,
                      L"Revoking the link key of headset " + id + L" failed: " + widen(e.what()));
    }
    if (revoked)
        writeStringSetting(KEY_LAST_CONNECTED, L"");
}

// ---- Automatic pairing ----

bool OmbraAudioInterface::isAutoPairConfiguredOn() {
    try {
        const auto directory = m_directory.lock();
        const auto environment = lookupService<DidaruzuDovodoro::EnvironmentServiceV1>(
            directory, DidaruzuDovodoro::EnvironmentServiceV1::REGISTRATION_NAME);
        if (!environment)
            return false;
        std::wstring supported;
        if (!environment->getValue(KEY_SUPPORTS_AUTO_PAIR, supported) || supported != L"true")
            return false;
        const auto params = lookupService<ConfigParamSvcV1>(directory, ConfigParamSvcV1::REGISTRATION_NAME);
        if (!params)
            return false;
        std::wstring text;
        if (!params->getParam(KEY_AUTO_PAIR_ENABLE, text))
            return false;
        return text != L"0";
    } catch (const std::invalid_argument&) {
        BRONTHEIM_LOG(m_logger, info, L"isAutoPairConfiguredOn - Caught exception");
        return false;
    }
}

bool OmbraAudioInterface::isAutoPairActive() {
    return isPairingEnabled() && isAutoPairConfiguredOn();
}

int32_t OmbraAudioInterface::getHighPowerPairingDelaySeconds() {
    int32_t delay = DEFAULT_HIGH_POWER_PAIRING_DELAY;
    const auto params =
        lookupService<ConfigParamSvcV1>(m_directory.lock(), ConfigParamSvcV1::REGISTRATION_NAME);
    if (params)
        params->getParamAsInt(KEY_HIGH_POWER_PAIRING_DELAY, delay);
    return delay;
}

// ---- PS keys ----

bool OmbraAudioInterface::setHeadsetPsKey(uint16_t key, uint16_t value) {
    storePsKey(key, value);
    return sendPskeyToDrvcomm(key, value);
}

void OmbraAudioInterface::storePsKey(uint16_t key, uint16_t value) {
    Guard guard(m_sessionMutex);
    m_psKeys[key] = value;
}

bool OmbraAudioInterface::sendPskeyToDrvcomm(uint16_t key, uint16_t value) {
    Guard guard(m_sessionMutex);
    if (!m_session) {
        BRONTHEIM_LOG(m_logger, warn, L"No DRVCOMM to send the PS Key to");
        return false;
    }
    if (m_session->writeProgramStore(key, value) == DRVCOMM::RESULT_QUEUED)
        return true;
    BRONTHEIM_LOG(m_logger, warn,
                  L"sendPskeyToDrvcomm - attempt to set PS key: " + std::to_wstring(key) + L" to: " +
                      std::to_wstring(value) + L" failed. Stopping");
    return false;
}

void OmbraAudioInterface::fetchHeadsetPsKey(uint16_t key) {
    BRONTHEIM_LOG(m_logger, debug, L"fetching headset key. key id: " + std::to_wstring(key));
    Guard guard(m_sessionMutex);
    if (!m_session) {
        BRONTHEIM_LOG(m_logger, warn, L"fetchHeadsetPsKey - No DRVCOMM to get key from...");
        return;
    }
    const int32_t result = m_session->readProgramStore(key);
    if (result != DRVCOMM::RESULT_QUEUED)
        BRONTHEIM_LOG(m_logger, error,
                      L"fetchHeadsetPsKey error - readProgramStore failed: " + std::to_wstring(result));
}

void OmbraAudioInterface::writeConnectionPsKeys() {
    Guard guard(m_sessionMutex);
    if (isAutoPairConfiguredOn()) {
        storePsKey(PSKEY_AUTO_PAIR_MODE, 0);
        storePsKey(PSKEY_AUTO_PAIR_ON, 1);
        BRONTHEIM_LOG(m_logger, info, L"Turning headset auto pair on");
    } else {
        storePsKey(PSKEY_AUTO_PAIR_MODE, 3);
        storePsKey(PSKEY_AUTO_PAIR_ON, 0);
        BRONTHEIM_LOG(m_logger, info, L"Turning headset auto pair off");
    }
    storePsKey(PSKEY_AUTO_PAIR_EXTRA, 0);
    storePsKey(PSKEY_HIGH_POWER_DELAY, static_cast<uint16_t>(getHighPowerPairingDelaySeconds() & 0xFFFF));
    resendStoredPsKeys();
}

bool OmbraAudioInterface::resendStoredPsKeys() {
    Guard guard(m_sessionMutex);
    bool allWritten = true;
    for (const auto& [key, value] : m_psKeys) {
        if (!sendPskeyToDrvcomm(key, value))
            allWritten = false;
    }
    return allWritten;
}

} // namespace OmbraAudio
