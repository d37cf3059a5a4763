// Wiring of the supervisor-audio modes.
#include "LoadableModules/AudioPathController/SupervisorAudioComponents.h"
#include "LoadableModules/AudioPathController/include/SupervisorAudioServiceV1.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <atomic>
#include <stdexcept>

namespace DidaruzuDovodoro::Audio {

SupervisorAudioComponents::SupervisorAudioComponents(std::shared_ptr<Logger> logger)
    : m_logger(std::move(logger)) {}

SupervisorAudioComponents::~SupervisorAudioComponents() {
    m_pipe.reset();
    try {
        releaseMixer();
    } catch (...) {
    }
    std::atomic_store(&m_splitter, std::shared_ptr<OutputStreamSplitter>());
    m_nullOutput.reset();
    m_controlService.reset();
    m_logger.reset();
}

void SupervisorAudioComponents::setControlService(std::shared_ptr<AudioPathControlServiceV1> controlService) {
    m_controlService = std::move(controlService);
}

std::shared_ptr<OutputAudioStream> SupervisorAudioComponents::getOutputStream(int32_t format) {
    if (format != STREAM_FORMAT_PCM)
        return {};
    return std::atomic_load(&m_splitter);
}

void SupervisorAudioComponents::releaseMixer() {
    // The controller holds its listeners weakly; unregistering an absent mixer only logs.
    if (const auto control = m_controlService.lock())
        control->unregisterListener(m_mixer);
    m_mixer.reset();
}

void SupervisorAudioComponents::replaceMixer(const std::shared_ptr<OutputAudioStream>& output) {
    auto mixer = std::make_shared<AudioMixer>(output, subLogger(m_logger, L"AudioMixer"));
    m_mixer.swap(mixer);
    const auto control = m_controlService.lock();
    if (mixer && control)
        control->unregisterListener(mixer);
    mixer.reset(); // the old mixer's thread ends here
    if (control)
        control->registerListener(m_mixer);
}

std::shared_ptr<OutputStreamSplitter>
SupervisorAudioComponents::makeSplitter(const std::shared_ptr<OutputAudioStream>& activeStream) {
    return std::make_shared<OutputStreamSplitter>(
        subLogger(m_logger, L"AudioSplitter"), activeStream->getFormat(), activeStream->getSampleRate(),
        activeStream->getBufferSize(), activeStream->getNumBuffers());
}

void SupervisorAudioComponents::buildOff(const std::shared_ptr<OutputServiceV1>& activeOutput,
                                         const std::shared_ptr<OutputServiceV2>& mixedOutput) {
    if (mixedOutput && activeOutput && static_cast<OutputServiceV1*>(mixedOutput.get()) != activeOutput.get())
        mixedOutput->deactivateOutput();
    m_pipe.reset();
    releaseMixer();
    std::atomic_store(&m_splitter, std::shared_ptr<OutputStreamSplitter>());
    if (activeOutput)
        activeOutput->activateOutput();
}

void SupervisorAudioComponents::configureSupervisorAudio(std::shared_ptr<InputServiceV1> input,
                                                         std::shared_ptr<OutputServiceV1> activeOutput,
                                                         std::shared_ptr<OutputServiceV2> mixedOutput,
                                                         int32_t mode) {
    BRONTHEIM_LOG(m_logger, info,
                  fmt::format(L"Attempting to change Supervisor Audio configuration from: {} to: {}",
                              m_effectiveMode.load(), mode));
    if (static_cast<uint32_t>(mode) > SUPERVISOR_AUDIO_LOOPBACK) {
        BRONTHEIM_LOG(m_logger, error, fmt::format(L"Invalid supervisor audio mode provided: {}", mode));
        throw std::invalid_argument("Invalid supervisor audio mode provided");
    }

    std::shared_ptr<OutputAudioStream> activeStream;
    if (mode != SUPERVISOR_AUDIO_OFF) {
        const auto forceOff = [&](bool warn, const wchar_t* text) {
            if (warn)
                BRONTHEIM_LOG(m_logger, warn, text);
            else
                BRONTHEIM_LOG(m_logger, info, text);
            mode = SUPERVISOR_AUDIO_OFF;
        };
        const OutputServiceV1* mixedAsV1 = mixedOutput.get();
        if (mixedAsV1 == activeOutput.get() && mode != SUPERVISOR_AUDIO_LOOPBACK)
            forceOff(false, L"Active output = mixed output... Forcing Supervisor Audio off");
        else if (!activeOutput)
            forceOff(false, L"Active output svc is NULL... Forcing Supervisor Audio off");
        else if (!(activeStream = activeOutput->getOutputStream(STREAM_FORMAT_PCM)))
            forceOff(true, L"Active output stream is NULL... Forcing Supervisor Audio off");
        else if (!input)
            forceOff(true, L"No valid active input svc... Forcing Supervisor Audio off");
        else if (!mixedOutput)
            forceOff(true, L"No valid mixed output svc... Forcing Supervisor Audio off");
        else
            mixedOutput->setSampleRate(activeStream->getSampleRate());
    }

    try {
        switch (mode) {
        case SUPERVISOR_AUDIO_OFF:
            buildOff(activeOutput, mixedOutput);
            break;
        case SUPERVISOR_AUDIO_TTS_AND_MIC: {
            BRONTHEIM_LOG(m_logger, debug, L"Creating new supervisor audio components - TTS + MIC");
            replaceMixer(mixedOutput->getOutputStream(STREAM_FORMAT_PCM));
            m_mixer->setIgnoreResets(true);
            m_pipe = std::make_shared<AudioPipe>(input->getInputStream(STREAM_FORMAT_PCM),
                                                 m_mixer->getMicOutProxy(), m_logger);
            BRONTHEIM_LOG(m_logger, debug,
                          fmt::format(L"setting splitter rate to: {} format: {}",
                                      activeStream->getSampleRate(), activeStream->getFormat()));
            auto splitter = makeSplitter(activeStream);
            std::atomic_store(&m_splitter, splitter);
            splitter->addListener(activeStream);
            splitter->addListener(m_mixer->getTtsOutProxy());
            mixedOutput->activateOutput();
            break;
        }
        case SUPERVISOR_AUDIO_TTS_ONLY: {
            BRONTHEIM_LOG(m_logger, debug, L"Creating new supervisor audio components - TTS Only");
            m_pipe.reset();
            releaseMixer();
            auto splitter = makeSplitter(activeStream);
            std::atomic_store(&m_splitter, splitter);
            splitter->addListener(activeStream);
            splitter->addListener(mixedOutput->getOutputStream(STREAM_FORMAT_PCM));
            mixedOutput->activateOutput();
            break;
        }
        case SUPERVISOR_AUDIO_LOOPBACK: {
            BRONTHEIM_LOG(m_logger, debug, L"Creating new supervisor audio components - Loopback");
            replaceMixer(activeStream);
            m_pipe = std::make_shared<AudioPipe>(input->getInputStream(STREAM_FORMAT_PCM),
                                                 m_mixer->getMicOutProxy(), m_logger);
            BRONTHEIM_LOG(m_logger, debug,
                          fmt::format(L"setting splitter rate to: {} format: {}",
                                      activeStream->getSampleRate(), activeStream->getFormat()));
            auto splitter = makeSplitter(activeStream);
            std::atomic_store(&m_splitter, splitter);
            m_nullOutput = std::make_shared<NullAudioOutput>(subLogger(m_logger, L"NullAudioOutput"),
                                                             activeStream->getSampleRate(), 18, 2048, 0);
            splitter->addListener(m_nullOutput->getOutputStream(STREAM_FORMAT_PCM));
            break;
        }
        }
    } catch (const std::exception& e) {
        BRONTHEIM_LOG(m_logger, warn,
                      L"Unable to start supervisor audio. Exception: " + OSIL::widen(e.what()));
        return;
    }
    m_effectiveMode = mode;
}

} // namespace DidaruzuDovodoro::Audio
