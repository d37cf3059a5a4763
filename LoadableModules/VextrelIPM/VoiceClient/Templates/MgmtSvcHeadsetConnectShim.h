// Publishes the connected headset's type as the environment value "Headset.Type" and passes each
// newly connected headset's record to the management service.
#pragma once

#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro {
class EnvironmentConfigServiceV1;
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro
class VoiceClientMgmtServiceV1;

// Listener operations run on the audio path service's event thread; the shim keeps no state
// besides its service references and takes no lock.
class MgmtSvcHeadsetConnectShim : public DidaruzuDovodoro::Audio::AudioPathEventListenerV1,
                                  public std::enable_shared_from_this<MgmtSvcHeadsetConnectShim> {
public:
    // Looks up the audio path service and, when it exists, the management and environment
    // services.
    MgmtSvcHeadsetConnectShim(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                              std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);
    virtual ~MgmtSvcHeadsetConnectShim() = default;

    // Sets "Headset.Type" to "Unknown", reports the current headset and registers this object.
    // An exception of the audio path service's getHeadsetInfo passes to the caller.
    void linkToAudioPathControl();
    void unbindAudioPathControl();

    void onAiChange(int32_t aiType) override;
    void onHeadsetConnect(HeadsetInfo& headsetInfo) override;
    void onHeadsetDisconnect(int32_t aiType) override;

    // "Wired", "DRAVO", "DRAVO2", "DRAVO-SL" or "Unknown" for the record's headset; an unexpected
    // headset type is logged through the logger when one is given.
    static std::wstring headsetTypeText(const HeadsetInfo& headsetInfo,
                                        const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

private:
    void publishHeadsetType(const HeadsetInfo& headsetInfo);
    void reportHeadsetInfo(const HeadsetInfo& headsetInfo);
    void warn(const wchar_t* text) const;

    // The audio path service, looked up for each use: the shim may outlive the audio path
    // module's library, and a reference kept to its service would then be released into code
    // already unloaded.
    std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1> audioPathControl() const;

    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    std::weak_ptr<VoiceClientMgmtServiceV1> m_mgmtService;
    std::weak_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1> m_environment;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};
