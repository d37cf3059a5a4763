// Stand-ins for the voice-client engine and the factory of its headset monitor that the module
// creates before the engine is ported. They record what the module asks of them.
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
