// Service "DidaruzuDovodoro::OmbraPairingServiceV1": the one paired wireless headset, its search,
// its enablement and identity.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/OmbraAudio/include/OmbraSearchListenerV1.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class CommChannelV1;

namespace DidaruzuDovodoro::Audio {

// Told of pairing status changes; held weakly, destroyed through its own class. The service calls
// onStatusChange and onFirmwareInfo on its own threads (and onStatusChange once from
// registerPairingListener, under its listener lock). Their defaults pass the call on under the
// older names, which the voice client's listeners implement; a listener overrides one of each.
class OmbraPairingListenerV1 {
public:
    // A pairing status code (OmbraPairingServiceV1::PairingStatus); 101: the headset was unpaired.
    virtual void onStatusChange(int32_t status) { pairingStatusChanged(static_cast<uint32_t>(status)); }
    // The headset's audio-card firmware version is known (after its configuration answer).
    virtual void onFirmwareInfo() { pairingInfoUpdated(); }
    virtual void pairingStatusChanged(uint32_t /*code*/) {}
    virtual void pairingInfoUpdated() {}

protected:
    ~OmbraPairingListenerV1() = default;
};

class OmbraPairingServiceV1 : public Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::OmbraPairingServiceV1";

    enum PairingStatus : int32_t {
        PAIRING_STATUS_DISABLED = 100,
        PAIRING_STATUS_UNPAIRED = 101,
        PAIRING_STATUS_NOT_CONNECTED = 102,
        PAIRING_STATUS_CONNECTING = 103,
        PAIRING_STATUS_CONNECTED = 104,
    };
    enum PairingSource : int32_t {
        PAIRING_SOURCE_SERVER = 0,
        PAIRING_SOURCE_MANUAL = 1,
        PAIRING_SOURCE_CONFIG = 2,
        PAIRING_SOURCE_DISPLAY = 3,
        PAIRING_SOURCE_TAG = 4,
        PAIRING_SOURCE_UNKNOWN = 5,
    };

    virtual int32_t getPairingStatus() = 0;
    // Calls the listener's pairingStatusChanged with the current status at once.
    virtual void registerPairingListener(std::shared_ptr<OmbraPairingListenerV1> listener) = 0;
    virtual void unregisterPairingListener(std::shared_ptr<OmbraPairingListenerV1> listener) = 0;
    virtual void registerSearchListener(std::weak_ptr<OmbraSearchListenerV1> listener) = 0;
    virtual void unregisterSearchListener(std::weak_ptr<OmbraSearchListenerV1> listener) = 0;
    // False when pairing is disabled or a search is underway; otherwise starts the search thread.
    virtual bool startSearch(bool stopAtFirstMatch) = 0;
    // Stops the Bluetooth find (time limit in seconds) and ends the search thread.
    virtual void stopSearch(int seconds) = 0;
    virtual void setPairingEnabled(bool enabled) = 0;
    virtual bool isPairingEnabled() = 0;
    // An empty address clears the pairing.
    virtual void setPairedHeadset(std::wstring address, int32_t source, std::wstring name) = 0;
    virtual void setHeadbandId(const std::string& utf8Id) = 0;
    virtual std::string getHeadbandId() = 0;
    // Forgets the paired headset and waits for it to disconnect.
    virtual void clearPairing() = 0;
    virtual int32_t getPairingSource() = 0;
    virtual void setCommChannel(std::weak_ptr<CommChannelV1> channel) = 0;
    // The address as 12 hexadecimal digits in UTF-8; empty when none.
    virtual std::string getHeadsetId() = 0;
    // The address as six colon-separated pairs in UTF-8; empty when none.
    virtual std::string getHeadsetBtAddress() = 0;
    virtual std::string getHeadsetModel() = 0;
    // "major.minor", and whether it is 2.4 or later.
    virtual void getAudioCardFirmwareVersion(std::string& version, bool& atLeast2_4) = 0;
    virtual bool isHeadsetConnected() = 0;
    virtual bool setHeadsetPsKey(uint16_t key, uint16_t value) = 0;
    virtual void enableManualPairing() = 0;
    virtual void disableManualPairing() = 0;
    virtual bool isManualPairingEnabled() = 0;
    virtual void inhibitPairingPersistence() = 0;
    // isPairingEnabled and isAutoPairConfiguredOn.
    virtual bool isAutoPairActive() = 0;
    virtual bool isAutoPairConfiguredOn() = 0;

    // Names the voice client's bridge uses.
    void setPairing(std::wstring address, int32_t source, std::wstring name) {
        setPairedHeadset(std::move(address), source, std::move(name));
    }
    int32_t getPairingOrigin() { return getPairingSource(); }
    void commChannelChanged(std::weak_ptr<CommChannelV1> channel) { setCommChannel(std::move(channel)); }
    bool isAutoPairAllowed() { return isAutoPairActive(); }
    bool isAutoPairEnabled() { return isAutoPairConfiguredOn(); }
};

} // namespace DidaruzuDovodoro::Audio
