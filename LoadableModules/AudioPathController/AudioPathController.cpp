// Audio path controller: interface registration, listeners, forwarding, active-interface
// switching, output rate matching and the supervisor-audio mode.
#include "LoadableModules/AudioPathController/AudioPathController.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/AudioPathController/RecordingFolder.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <stdexcept>

namespace DidaruzuDovodoro::Audio {

namespace {

constexpr uint32_t SUPERVISOR_SOCKET_CUSTOMER = 12;

int entryIndex(int32_t aiType) {
    switch (aiType) {
    case AI_TYPE_WIRED_ANALOG:
        return 0;
    case AI_TYPE_WIRELESS_HEADSET:
        return 1;
    case AI_TYPE_AUDIO_CARD:
        return 2;
    default:
        return -1;
    }
}

// Share of a range in percent; a range of zero width carries 0 %.
float percentOf(double current, double minimum, double maximum) {
    const double width = maximum - minimum;
    if (width == 0.0)
        return 0.0f;
    return static_cast<float>((current - minimum) / width * 100.0);
}

} // namespace

std::shared_ptr<AiEventDispatcher::MyAIStatusListener> AiEventDispatcher::add(AiEventHandler* handler,
                                                                              int32_t aiType) {
    const int index = entryIndex(aiType);
    if (index < 0)
        return nullptr;
    m_listeners[index] = std::make_shared<MyAIStatusListener>(handler, aiType);
    return m_listeners[index];
}

AudioPathController::AudioPathController(std::shared_ptr<Logger> logger,
                                         std::weak_ptr<ServiceDirectoryV1> directory,
                                         std::shared_ptr<ServiceSelectorV1> selector,
                                         std::wstring recordingsDirectory)
    : m_supervisor(logger), m_logger(std::move(logger)), m_directory(std::move(directory)),
      m_selector(std::move(selector)),
      m_recordingsDirectory(recordingsDirectory.empty() ? getRecordingsDirectory()
                                                        : std::move(recordingsDirectory)) {}

AudioPathController::~AudioPathController() {
    try {
        releaseComponents();
    } catch (...) {
    }
}

template <class T> std::shared_ptr<T> AudioPathController::lookup(const wchar_t* name) {
    return lookupService<T>(m_directory.lock(), name);
}

void AudioPathController::logInfo(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, info, text);
}

void AudioPathController::logWarn(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, warn, text);
}

AudioPathController::AiEntry* AudioPathController::findEntry(int32_t aiType) {
    const int index = entryIndex(aiType);
    return index < 0 ? nullptr : &m_aiEntries[index];
}

std::wstring AudioPathController::getAiName(int32_t aiType) {
    OSIL::Guard guard(m_mutex);
    const AiEntry* entry = findEntry(aiType);
    return entry ? entry->name : L"NULL AI";
}

// ---- initialization and shutdown ----

void AudioPathController::initialize() {
    auto self = shared_from_this();
    auto recorder = std::make_shared<Recorder>(m_logger, self, m_recordingsDirectory);
    {
        OSIL::Guard guard(m_mutex);
        m_recorder = recorder;
        m_supervisor.setControlService(self);
        m_shutDown = false;
    }
    if (const auto config = lookup<ConfigParamSvcV1>(ConfigParamSvcV1::REGISTRATION_NAME))
        config->registerListener(self);
    else
        logWarn(L"AudioPathController: couldn't get Config Param Svc to register for events");
}

void AudioPathController::shutdown() {
    if (const auto config = lookup<ConfigParamSvcV1>(ConfigParamSvcV1::REGISTRATION_NAME))
        config->unregisterListener(shared_from_this());
    else
        logWarn(L"AudioPathController: couldn't get Config Param Svc to unregister");
    releaseComponents();
}

void AudioPathController::releaseComponents() {
    std::shared_ptr<Recorder> recorder;
    {
        OSIL::Guard guard(m_mutex);
        recorder.swap(m_recorder);
        m_shutDown = true;
    }
    if (recorder && recorder->isRecording())
        recorder->stopRecording();
    recorder.reset();
    OSIL::Guard guard(m_mutex);
    m_supervisor.configureSupervisorAudio(nullptr, nullptr, nullptr, SUPERVISOR_AUDIO_OFF);
}

// ---- listeners ----

void AudioPathController::registerListener(std::shared_ptr<AudioPathEventListenerV1> listener) {
    logInfo(L"registering listener");
    if (!listener)
        throw std::invalid_argument("listener is null");
    OSIL::Guard guard(m_mutex);
    if (!m_listeners.insert(listener).second)
        throw std::invalid_argument("listener already registered");
    const int32_t active = m_activeAiType;
    if (active != AI_TYPE_NONE)
        listener->onAiChange(active);
}

void AudioPathController::unregisterListener(std::shared_ptr<AudioPathEventListenerV1> listener) {
    logInfo(L"unregistering listener");
    OSIL::Guard guard(m_mutex);
    if (!listener || m_listeners.erase(listener) == 0)
        logWarn(L"listener not registered");
}

template <class Call> void AudioPathController::notifyListeners(Call call) {
    OSIL::Guard guard(m_mutex);
    // A copy: listeners may register or unregister listeners while they are told.
    const ListenerSet listeners = m_listeners;
    std::vector<std::weak_ptr<AudioPathEventListenerV1>> expired;
    for (const auto& entry : listeners) {
        if (const auto listener = entry.lock())
            call(*listener);
        else
            expired.push_back(entry);
    }
    for (const auto& entry : expired)
        m_listeners.erase(entry);
}

// ---- forwarding ----

int32_t AudioPathController::getActiveAiId() {
    const AiEntry* entry = findEntry(m_activeAiType);
    return entry ? entry->aiId : 0;
}

bool AudioPathController::getHeadsetInfo(HeadsetInfo& headsetInfo) {
    OSIL::Guard guard(m_mutex);
    const auto ai = lookup<AudioInterfaceServiceV1>(AudioInterfaceServiceV1::REGISTRATION_NAME);
    if (!ai) {
        logWarn(L"getHeadsetInfo: no active AI");
        throw AudioInterfaceUnavailableException("getHeadsetInfo: no active AI");
    }
    return ai->getHeadsetInfo(headsetInfo);
}

std::shared_ptr<InputAudioStream> AudioPathController::getInputStream(int32_t format) {
    OSIL::Guard guard(m_mutex);
    const auto input = lookup<InputServiceV1>(InputServiceV1::REGISTRATION_NAME);
    if (!input) {
        logWarn(L"getInputStream: no active AI");
        throw AudioInterfaceUnavailableException("getInputStream: no active AI");
    }
    return input->getInputStream(format);
}

std::shared_ptr<OutputAudioStream> AudioPathController::getOutputStream(int32_t format) {
    if (auto splitter = m_supervisor.getOutputStream(format))
        return splitter;
    OSIL::Guard guard(m_mutex);
    const auto output = lookup<OutputServiceV1>(OutputServiceV1::REGISTRATION_NAME);
    if (!output) {
        logWarn(L"getOutputStream: no active AI");
        throw AudioInterfaceUnavailableException("getOutputStream: no active AI");
    }
    return output->getOutputStream(format);
}

int32_t AudioPathController::getSpeechOutDelay() {
    OSIL::Guard guard(m_mutex);
    const auto output = lookup<OutputServiceV1>(OutputServiceV1::REGISTRATION_NAME);
    if (!output) {
        logWarn(L"getSpeechOutDelay: no active AI");
        throw AudioInterfaceUnavailableException("getSpeechOutDelay: no active AI");
    }
    return output->getSpeechOutDelay();
}

bool AudioPathController::restartCurrentAiConnection() {
    std::shared_ptr<AudioInterfaceServiceV1> ai;
    {
        OSIL::Guard guard(m_mutex);
        ai = lookup<AudioInterfaceServiceV1>(AudioInterfaceServiceV1::REGISTRATION_NAME);
        if (!ai) {
            logWarn(L"restartCurrentAiConnection: no active AI");
            return true;
        }
    }
    logInfo(L"APC service - restarting the connection");
    return ai->restartConnection();
}

// ---- registration and switching ----

void AudioPathController::registerAi(std::shared_ptr<AudioInterfaceServiceV1> ai, int32_t aiType,
                                     const std::wstring& name, int32_t aiId) {
    std::shared_ptr<AudioInterfaceStatusListener> listener;
    {
        OSIL::Guard guard(m_mutex);
        AiEntry* entry = findEntry(aiType);
        if (!entry)
            return;
        if (!ai)
            throw std::invalid_argument("registerAi: no audio interface given");
        if (!entry->ai.expired()) {
            logWarn(name + L" already registered");
            throw std::runtime_error("AI of this type already registered");
        }
        logInfo(L"registering " + name);
        entry->ai = ai;
        entry->name = name;
        entry->aiId = aiId;
        listener = m_aiEventDispatcher.add(this, aiType);

        const int32_t active = m_activeAiType;
        if (aiType == AI_TYPE_WIRED_ANALOG && active == AI_TYPE_NONE) {
            logInfo(L"we have no AI already so making the wired analog AI the active one");
            switchTo(AI_TYPE_WIRED_ANALOG);
        } else if (aiType == AI_TYPE_AUDIO_CARD &&
                   (active == AI_TYPE_NONE || active == AI_TYPE_WIRED_ANALOG)) {
            logInfo(L"making the Brontheim Audio Card V1 AI the active one");
            switchTo(AI_TYPE_AUDIO_CARD);
        }
    }
    // Outside the lock: the interface calls its listeners, and so this controller, under its own.
    if (listener)
        ai->registerStatusListener(listener);
}

void AudioPathController::switchTo(int32_t aiType) {
    OSIL::Guard guard(m_mutex);
    const int32_t old = m_activeAiType;
    if (aiType != old) {
        const AiAudioSettings settings = captureSettings();
        const std::wstring oldName = getAiName(old);
        const std::wstring newName = getAiName(aiType);
        if (old != AI_TYPE_NONE) {
            BRONTHEIM_LOG(m_logger, debug,
                          L"disabling previously active AI : " + oldName +
                              L" and deregistering its services");
            if (m_selector) {
                try {
                    m_selector->deactivateServiceGroup(oldName);
                } catch (const std::exception& e) {
                    logInfo(L"Failed to deactivated services of the previously active AI <" + oldName +
                            L"> Exception: " + OSIL::widen(e.what()));
                } catch (...) {
                    logInfo(L"Failed to deactivated services of the previously active AI< " + oldName +
                            L"> Unknown Exception");
                }
            }
        }
        m_activeAiType = aiType;
        logInfo(L"Activating services of the newly-active AI: <" + newName + L">");
        if (m_selector)
            m_selector->activateServiceGroup(newName);
        else
            logWarn(L"No service selector: the services of <" + newName + L"> cannot be activated");
        applySettings(settings);
    }
    reapplyActiveAi();
}

void AudioPathController::reapplyActiveAi() {
    OSIL::Guard guard(m_mutex);
    matchOutputSampleRate();
    m_supervisor.configureSupervisorAudio(lookup<InputServiceV1>(InputServiceV1::REGISTRATION_NAME),
                                          lookup<OutputServiceV1>(OutputServiceV1::REGISTRATION_NAME),
                                          lookup<OutputServiceV2>(MIXED_OUTPUT_SERVICE_V1_NAME),
                                          m_supervisorMode);
    const int32_t active = m_activeAiType;
    notifyListeners([active](AudioPathEventListenerV1& listener) { listener.onAiChange(active); });
}

AiAudioSettings AudioPathController::captureSettings() {
    AiAudioSettings settings;
    const auto gain = lookup<InputGainServiceV2>(InputGainServiceV2::REGISTRATION_NAME);
    const auto volume = lookup<VolumeServiceV2>(VolumeServiceV2::REGISTRATION_NAME);
    const auto sidetone = lookup<SidetoneServiceV2>(SidetoneServiceV2::REGISTRATION_NAME);
    settings.captured = lookup<InputServiceV1>(InputServiceV1::REGISTRATION_NAME) ||
                        lookup<OutputServiceV1>(OutputServiceV1::REGISTRATION_NAME) ||
                        lookup<AudioInterfaceServiceV1>(AudioInterfaceServiceV1::REGISTRATION_NAME) || gain ||
                        volume || sidetone;
    // A device that fails to answer must not stop the switch.
    try {
        if (gain)
            settings.inputGainDb = gain->getInputGain();
        if (volume)
            settings.volumePercent = percentOf(volume->getOutputVolume(), volume->getMinUsableVolume(),
                                               volume->getMaxUsableVolume());
        if (sidetone) {
            settings.sidetoneEnabled = sidetone->isSidetoneEnabled();
            settings.sidetonePercent = settings.sidetoneEnabled ? percentOf(sidetone->getSidetoneGain(),
                                                                            sidetone->getMinSidetoneGain(),
                                                                            sidetone->getMaxSidetoneGain())
                                                                : 0.0f;
        }
    } catch (const std::exception& e) {
        logWarn(L"Could not read the audio settings of the previous AI: " + OSIL::widen(e.what()));
    }
    return settings;
}

void AudioPathController::applySettings(const AiAudioSettings& settings) {
    if (!settings.captured)
        return;
    try {
        if (const auto gain = lookup<InputGainServiceV2>(InputGainServiceV2::REGISTRATION_NAME))
            gain->setInputGainInDb(settings.inputGainDb);
        if (const auto volume = lookup<VolumeServiceV2>(VolumeServiceV2::REGISTRATION_NAME)) {
            const double minimum = volume->getMinUsableVolume();
            const double maximum = volume->getMaxUsableVolume();
            volume->setOutputVolume(
                static_cast<int32_t>(settings.volumePercent / 100.0 * (maximum - minimum) + minimum + 0.5));
        }
        if (const auto sidetone = lookup<SidetoneServiceV2>(SidetoneServiceV2::REGISTRATION_NAME)) {
            if (settings.sidetoneEnabled) {
                const float minimum = sidetone->getMinSidetoneGain();
                const float maximum = sidetone->getMaxSidetoneGain();
                const float level = minimum + (maximum - minimum) * settings.sidetonePercent / 100.0f;
                sidetone->enableSidetone();
                sidetone->setSidetoneGain(level);
            } else {
                sidetone->disableSidetone();
            }
        }
    } catch (const std::exception& e) {
        logWarn(L"Could not carry the audio settings over to the new AI: " + OSIL::widen(e.what()));
    }
}

int32_t AudioPathController::setFirstAcceptedRate(const std::shared_ptr<OutputServiceV2>& output,
                                                  const std::vector<int32_t>& rates) {
    if (!output) {
        logWarn(L"No output service V2 to set the sampling rate to");
        return 0;
    }
    for (const int32_t rate : rates) {
        if (output->setSampleRate(rate))
            return rate;
    }
    logWarn(L"Failed to find a valid output sample rate, none set");
    return 0;
}

int32_t AudioPathController::matchOutputSampleRate() {
    OSIL::Guard guard(m_mutex);
    const int32_t mode = m_supervisorMode;
    int32_t reference = 0;
    if (mode == SUPERVISOR_AUDIO_TTS_AND_MIC) {
        if (const auto input = lookup<InputServiceV1>(InputServiceV1::REGISTRATION_NAME)) {
            if (const auto stream = input->getInputStream(STREAM_FORMAT_PCM))
                reference = stream->getSampleRate();
            else
                logWarn(L"No input audio stream to match output sampling rate to");
        } else {
            logWarn(L"No input audio service to match output sampling rate to");
        }
    } else if (const auto tts = lookup<Language::TtsServiceV1>(Language::TtsServiceV2::REGISTRATION_NAME)) {
        reference = tts->getSamplingFrequency();
    } else {
        logWarn(L"No TTS service to match output sampling rate to");
    }

    std::vector<int32_t> candidates;
    if (reference != 0)
        candidates.push_back(reference);
    if (reference != 8000)
        candidates.push_back(22050);
    candidates.push_back(11025);

    const int32_t chosen =
        setFirstAcceptedRate(lookup<OutputServiceV2>(OutputServiceV2::REGISTRATION_NAME), candidates);
    if (chosen != 0 && mode != SUPERVISOR_AUDIO_OFF)
        setFirstAcceptedRate(lookup<OutputServiceV2>(MIXED_OUTPUT_SERVICE_V1_NAME), {chosen});
    if (chosen != 0 && mode == SUPERVISOR_AUDIO_TTS_ONLY) {
        std::shared_ptr<OutputAudioStream> stream;
        try {
            stream = getOutputStream(STREAM_FORMAT_PCM);
        } catch (const AudioInterfaceUnavailableException&) {
        }
        if (stream && stream->getSampleRate() != chosen && stream->setSampleRate(chosen))
            stream->reset();
    }
    return 0;
}

// ---- interface events ----

void AudioPathController::onAvailable(int32_t aiType) {
    if (aiType == m_activeAiType)
        reapplyActiveAi();
}

void AudioPathController::onUnavailable(int32_t aiType) {
    if (aiType == AI_TYPE_WIRELESS_HEADSET && m_activeAiType == AI_TYPE_WIRELESS_HEADSET) {
        logInfo(L"DRAVO V1 became unavailable, so switching to " + getAiName(AI_TYPE_WIRED_ANALOG));
        switchTo(AI_TYPE_WIRED_ANALOG);
    }
}

void AudioPathController::onHeadsetConnect(const HeadsetInfo& headsetInfo) {
    const int32_t connected = headsetInfo.aiType;
    const int32_t active = m_activeAiType;
    const int32_t mode = m_supervisorMode;
    if (connected != active && mode != SUPERVISOR_AUDIO_OFF) {
        if (active == AI_TYPE_WIRELESS_HEADSET && connected == AI_TYPE_WIRED_ANALOG) {
            logInfo(L"Ignoring wired headset attachment - using for supervisor audio");
            return;
        }
    } else if (connected != active && active == AI_TYPE_WIRED_ANALOG) {
        std::shared_ptr<AudioInterfaceServiceV1> wired;
        {
            OSIL::Guard guard(m_mutex);
            wired = m_aiEntries[0].ai.lock();
        }
        HeadsetInfo wiredInfo;
        if (wired && wired->getHeadsetInfo(wiredInfo) && wiredInfo.headsetIdValid &&
            !wiredInfo.headsetId.empty()) {
            logInfo(L"ignoring other headset connect because wired headset is still connected");
            return;
        }
    }
    logInfo(L"Switching AI from <" + getAiName(active) + L"> to: <" + getAiName(connected) +
            L"> because of a headset connect");
    switchTo(connected);
    logInfo(L"notifying users the active AI got a headset connect");
    HeadsetInfo info = headsetInfo;
    notifyListeners([&info](AudioPathEventListenerV1& listener) { listener.onHeadsetConnect(info); });
}

void AudioPathController::onHeadsetDisconnect(int32_t aiType) {
    if (aiType != m_activeAiType)
        return;
    logInfo(L"notifying users the active AI got a headset disconnect");
    OSIL::Guard guard(m_mutex);
    notifyListeners([aiType](AudioPathEventListenerV1& listener) { listener.onHeadsetDisconnect(aiType); });
    if (aiType == AI_TYPE_WIRED_ANALOG) {
        const std::shared_ptr<AudioInterfaceServiceV1> headset = m_aiEntries[1].ai.lock();
        if (!headset) {
            logInfo(L"Wired headset disconnected, but DRAVO is unavailable so can't switch");
        } else if (headset->isAvailable()) {
            logInfo(L"Wired headset disconnected, so switching to DRAVO since it is available");
            switchTo(AI_TYPE_WIRELESS_HEADSET);
        }
    } else if (aiType == AI_TYPE_WIRELESS_HEADSET) {
        logInfo(L"DRAVO V1 headset disconnected, so switching to " + getAiName(AI_TYPE_WIRED_ANALOG));
        switchTo(AI_TYPE_WIRED_ANALOG);
    }
}

// ---- supervisor audio ----

void AudioPathController::sendToSupervisorSocket(const std::wstring& text) {
    const auto socket = lookup<SocketSendServiceV1>(SocketSendServiceV1::REGISTRATION_NAME);
    if (!socket)
        return;
    try {
        socket->sendString(SUPERVISOR_SOCKET_CUSTOMER, text + L"\n");
    } catch (const std::exception& e) {
        // The mode change itself goes on.
        logWarn(L"Could not send the supervisor audio mode to customer 12: " + OSIL::widen(e.what()));
    }
}

void AudioPathController::setSupervisorAudioMode(int32_t mode) {
    OSIL::Guard guard(m_mutex);
    // Refused before it is stored, so every later re-application still succeeds.
    if (static_cast<uint32_t>(mode) > SUPERVISOR_AUDIO_LOOPBACK) {
        BRONTHEIM_LOG(m_logger, error, fmt::format(L"Invalid supervisor audio mode provided: {}", mode));
        throw std::invalid_argument("Invalid supervisor audio mode provided");
    }
    const int32_t old = m_supervisorMode;
    if (mode != old) {
        const std::wstring text = fmt::format(L"Changing supervisor audio mode from: {} to: {}", old, mode);
        logInfo(text);
        m_supervisorMode = mode;
        sendToSupervisorSocket(text);
        reapplyActiveAi();
    } else {
        const std::wstring text = L"No change in supervisor audio mode";
        logInfo(text);
        sendToSupervisorSocket(text);
    }
}

void AudioPathController::applySupervisorAudioConfig() {
    const auto environment = lookup<EnvironmentServiceV1>(EnvironmentServiceV1::REGISTRATION_NAME);
    if (!environment)
        return;
    std::wstring wiredHeadset = L"0";
    environment->getValue(L"EnableWiredHeadset", wiredHeadset);
    if (wiredHeadset != L"0")
        return;
    int32_t mode = SUPERVISOR_AUDIO_OFF;
    if (const auto config = lookup<ConfigParamSvcV1>(ConfigParamSvcV1::REGISTRATION_NAME)) {
        std::wstring value;
        if (config->getParam(L"DravoSupervisorAudioEnable", value)) {
            BRONTHEIM_LOG(m_logger, debug, L"Read supervisor audio config parameter: " + value);
            if (value == L"1")
                mode = SUPERVISOR_AUDIO_TTS_AND_MIC;
            else if (value == L"2")
                mode = SUPERVISOR_AUDIO_TTS_ONLY;
            else if (value == L"3")
                mode = SUPERVISOR_AUDIO_LOOPBACK;
        }
    } else {
        logInfo(L"No config param svc to check supervisor config param");
    }
    setSupervisorAudioMode(mode);
}

void AudioPathController::onConfigParamsChanged() {
    logInfo(L"AudioPathController: Config param event detected");
    applySupervisorAudioConfig();
}

// ---- recording ----

bool AudioPathController::startRecording(uint32_t maxLengthMs, const std::wstring& path) {
    std::shared_ptr<Recorder> recorder;
    {
        OSIL::Guard guard(m_mutex);
        recorder = m_recorder;
    }
    if (!recorder) {
        logWarn(L"startRecording: the recorder is not running");
        return false;
    }
    return recorder->startRecording(maxLengthMs, path);
}

bool AudioPathController::stopRecording() {
    std::shared_ptr<Recorder> recorder;
    {
        OSIL::Guard guard(m_mutex);
        recorder = m_recorder;
    }
    return recorder ? recorder->stopRecording() : false;
}

bool AudioPathController::isRecording() {
    std::shared_ptr<Recorder> recorder;
    {
        OSIL::Guard guard(m_mutex);
        recorder = m_recorder;
    }
    return recorder && recorder->isRecording();
}

} // namespace DidaruzuDovodoro::Audio
