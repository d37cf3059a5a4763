// Stand-ins for the voice-client engine, the factories of its template utilities and headset
// monitor, and the headset-connect audio-path listener that the module creates before the engine is
// ported. They record what the module asks of them.
#pragma once

#include "LoadableModules/AudioPathController/AudioPathControlServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/HekkHeadsetConnectMonitor.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientTemplateUtilities.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace DidaruzuDovodoro {
class EnvironmentConfigServiceV1;
class Logger;
class ServiceDirectoryV1;
} // namespace DidaruzuDovodoro
class VoiceClientUtilities;

class VoiceClientEngine {
public:
    explicit VoiceClientEngine(std::shared_ptr<DidaruzuDovodoro::Logger> logger);

    void setupEnvironment(const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment);
    void configure();
    void createStateMachine(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory);
    void initialize();
    // Always 0.
    unsigned int getNumPendingOperations() const { return 0; }
    // The engine's utilities object; none before the engine exists.
    std::weak_ptr<VoiceClientUtilities> getSharedMember() const { return m_utilities; }

private:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::shared_ptr<VoiceClientUtilities> m_utilities;
};

// An audio-path listener that registers itself with the audio path control service; the stand-in
// ignores the events.
class AudioPathLinkStandin : public DidaruzuDovodoro::Audio::AudioPathEventListenerV1,
                             public std::enable_shared_from_this<AudioPathLinkStandin> {
public:
    AudioPathLinkStandin(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                         std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory, const char* name,
                         const wchar_t* linkFailure, const wchar_t* unbindFailure);
    virtual ~AudioPathLinkStandin() = default;

    // Looks up the audio path control service and registers this object; logs linkFailure when
    // the service is missing.
    void linkToAudioPathControl();
    // Unregisters this object; logs unbindFailure when the service is missing.
    void unbindAudioPathControl();

    void onAiChange(int32_t) override {}
    void onHeadsetConnect(HeadsetInfo&) override {}
    void onHeadsetDisconnect(int32_t) override {}

private:
    std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1>
    audioPathControl(const wchar_t* failure);

    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> m_directory;
    const char* m_name;
    const wchar_t* m_linkFailure;
    const wchar_t* m_unbindFailure;
};

class MgmtSvcHeadsetConnectShim : public AudioPathLinkStandin {
public:
    MgmtSvcHeadsetConnectShim(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                              std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory);
};
