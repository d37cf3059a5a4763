// Stand-ins for the voice-client engine, its utilities and the two audio-path listeners.
#include "LoadableModules/VextrelIPM/standin/VoiceClientStandins.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <utility>

using VextrelApplication::standin::record;

std::shared_ptr<VoiceClientTemplateUtilities> VoiceClientTemplateUtilities::getInstance() {
    record("VoiceClientTemplateUtilities::getInstance");
    return {};
}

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

AudioPathLinkStandin::AudioPathLinkStandin(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                           std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory,
                                           const char* name, const wchar_t* linkFailure,
                                           const wchar_t* unbindFailure)
    : m_logger(std::move(logger)), m_directory(std::move(directory)), m_name(name),
      m_linkFailure(linkFailure), m_unbindFailure(unbindFailure) {}

std::shared_ptr<DidaruzuDovodoro::Audio::AudioPathControlServiceV1>
AudioPathLinkStandin::audioPathControl(const wchar_t* failure) {
    using DidaruzuDovodoro::Audio::AudioPathControlServiceV1;
    auto service = DidaruzuDovodoro::lookupService<AudioPathControlServiceV1>(
        m_directory.lock(), AudioPathControlServiceV1::REGISTRATION_NAME);
    if (!service && DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->error(failure);
    return service;
}

void AudioPathLinkStandin::linkToAudioPathControl() {
    record(std::string(m_name) + "::linkToAudioPathControl");
    if (const auto service = audioPathControl(m_linkFailure))
        service->registerListener(shared_from_this());
}

void AudioPathLinkStandin::unbindAudioPathControl() {
    record(std::string(m_name) + "::unbind");
    if (const auto service = audioPathControl(m_unbindFailure))
        service->unregisterListener(shared_from_this());
}

MgmtSvcHeadsetConnectShim::MgmtSvcHeadsetConnectShim(
    std::shared_ptr<DidaruzuDovodoro::Logger> logger,
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory)
    : AudioPathLinkStandin(std::move(logger), std::move(directory), "MgmtSvcHeadsetConnectShim",
                           L"Cannot link the headset connect and the Mgmt Svc.",
                           L"Cannot link the headset connect and the Mgmt Svc.") {}
