// Module frame of the audio path controller.
#include "LoadableModules/AudioPathController/AudioPathControllerModule.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"

#include <new>
#include <stdexcept>

namespace DidaruzuDovodoro::Audio {

namespace {
const char* const ALLOCATION_FAILED = "Failed to allocate memory for the Audio Path Controller component";
} // namespace

AudioPathControllerModule::~AudioPathControllerModule() {
    m_controller.reset();
}

void AudioPathControllerModule::configure(const std::map<std::wstring, std::wstring>&) {
    const std::shared_ptr<Logger> logger = getLogger();
    const std::shared_ptr<ServiceDirectoryV1> directory = getServiceDirectory();
    const auto selector = lookupService<ServiceSelectorV1>(directory, ServiceSelectorV1::REGISTRATION_NAME);
    try {
        m_controller = std::make_shared<AudioPathController>(logger, directory, selector);
    } catch (const std::bad_alloc&) {
        m_controller.reset();
    }
    if (!m_controller) {
        BRONTHEIM_LOG(logger, fatal, L"Failed to allocate memory for the Audio Path Controller component");
        throw std::runtime_error(ALLOCATION_FAILED);
    }
}

void AudioPathControllerModule::registerServices() {
    const std::shared_ptr<ServiceDirectoryV1> directory = getServiceDirectory();
    if (!directory || !m_controller)
        return;
    directory->registerService(AudioPathControlServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<AudioPathControlServiceV1>(m_controller));
    directory->registerService(AiRegistrationServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<AiRegistrationServiceV1>(m_controller));
    directory->registerService(SupervisorAudioServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<SupervisorAudioServiceV1>(m_controller));
    directory->registerService(AudioRecordingServiceV1::REGISTRATION_NAME,
                               std::static_pointer_cast<AudioRecordingServiceV1>(m_controller));
}

void AudioPathControllerModule::initialize() {
    m_controller->initialize();
    m_controller->applySupervisorAudioConfig();
}

void AudioPathControllerModule::shutdown() {
    const std::shared_ptr<ServiceDirectoryV1> directory = getServiceDirectory();
    if (directory) {
        directory->deregisterServiceName(AudioPathControlServiceV1::REGISTRATION_NAME);
        directory->deregisterServiceName(AiRegistrationServiceV1::REGISTRATION_NAME);
        directory->deregisterServiceName(SupervisorAudioServiceV1::REGISTRATION_NAME);
        directory->deregisterServiceName(AudioRecordingServiceV1::REGISTRATION_NAME);
    } else {
        const std::shared_ptr<Logger>& logger = getLogger();
        BRONTHEIM_LOG(logger, debug, L"Failed to deregister audio path control service");
        BRONTHEIM_LOG(logger, debug, L"Failed to deregister audio interface registration service");
    }
    if (m_controller) {
        m_controller->shutdown();
        m_controller.reset();
    }
}

} // namespace DidaruzuDovodoro::Audio
