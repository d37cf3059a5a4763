// Stand-ins for the voice-client engine and the headset monitor factory.
#include "LoadableModules/VextrelIPM/standin/VoiceClientStandins.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <utility>

using VextrelApplication::standin::record;

VoiceClientEngine::VoiceClientEngine(std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    record("VoiceClientEngine");
}

void VoiceClientEngine::setupEnvironment(
    const std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>&) {
    record("VoiceClientEngine::setupEnvironment");
}

void VoiceClientEngine::configure() {
    record("VoiceClientEngine::configure");
}

void VoiceClientEngine::createStateMachine(const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>&) {
    record("VoiceClientEngine::createStateMachine");
}

void VoiceClientEngine::initialize() {
    record("VoiceClientEngine::initialize");
}

void HekkHeadsetConnectMonitor::create(const std::shared_ptr<VoiceClientUtilities>&) {
    record("HekkHeadsetConnectMonitor::create");
}
