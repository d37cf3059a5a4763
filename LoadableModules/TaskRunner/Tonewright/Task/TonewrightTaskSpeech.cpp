// The task's speech output: prompts, the end-of-speech notification, the help prompt, beeps, the
// text-to-speech overrides, and playing and recording audio files.
#include "LoadableModules/TaskRunner/Tonewright/Task/TonewrightTask.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/AudioPathController/include/AudioRecordingServiceV1.h"
#include "LoadableModules/TaskRunner/Task/ExceptionLog.h"
#include "LoadableModules/TaskRunner/Task/SystemPromptHelper.h"
#include "LoadableModules/TaskRunner/Tonewright/Runtime/VoiceApplication.h"
#include "LoadableModules/TaskRunner/Tonewright/Task/TaskLogText.h"
#include "LoadableModules/VextrelIPM/include/DisplayDialogServiceV1.h"
#include "LoadableModules/VextrelIPM/include/SpeechPerformanceTrackingServiceV1.h"
#include "LoadableModules/VextrelIPM/include/VSpeakServiceV1.h"
#include "Main/LanguageTtsService/TtsServiceV2.h"
#include "lib_vextrel/platform/ConfigParamSvcV1.h"

#include <sstream>
#include <stdexcept>

namespace Tonewright {

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::loggablePeerText;

// Told on the speak service's thread when the speech queued before the request has ended; only
// posts an event to the task. The service holds it weakly, the task strongly.
class SpeakServiceCallbackImpl : public VSpeakServiceCallbackV1 {
public:
    explicit SpeakServiceCallbackImpl(TonewrightTask* task) : m_task(task) {}

    void onEndOfSpeech() override {
        if (m_task != nullptr)
            m_task->postEndOfSpeech(DidaruzuDovodoro::OSIL::getTickCount());
    }

private:
    TonewrightTask* m_task;
};

namespace {

const wchar_t* const NO_SPEAK_SERVICE = L"Unable to access speak service. service not available";

// The "name" of a dialog or node handle; empty for a null or None handle.
template <typename Handle> std::wstring nameOf(const Handle& handle) {
    if (handle.getImpl() == nullptr || handle.isNone())
        return {};
    return handle.getName();
}

} // namespace

void TonewrightTask::speak(const wchar_t* text, uint32_t flags) {
    if (text == nullptr || *text == L'\0')
        return;
    const std::wstring prompt(text);
    if (m_logRecogSpeechDetails)
        BRONTHEIM_LOG(m_logger, debug, L"Speaking: >" + loggablePeerText(prompt) + L"<");
    const bool echo = (flags & SPEAK_FLAG_ECHO) != 0;

    if (const auto tracking = m_speechPerformance.lock()) {
        std::wstring dialogName = L"echo";
        std::wstring nodeName = L"echo";
        if (!echo && m_voiceApplication) {
            const DialogInstance dialog = m_voiceApplication->getCurrentDialog();
            dialogName = nameOf(dialog);
            nodeName = dialog.getImpl() == nullptr || dialog.isNone() ? std::wstring()
                                                                      : nameOf(dialog.getCurrentNode());
        }
        tracking->setPromptContext(dialogName, nodeName, prompt);
    } else {
        log(LOG_LEVEL_WARN, L"Failed to obtain speech performance tracking service");
    }

    if (const auto speakService = m_speak.lock()) {
        DidaruzuDovodoro::Language::TTS_VOICE_PARAMS overrides;
        overrides.volume = m_ttsOverrides.first;
        overrides.speed = m_ttsOverrides.speed;
        overrides.pitch = m_ttsOverrides.pitch;
        speakService->VSpeakTxt(prompt, flags, m_ttsOverridesActive ? &overrides : nullptr);
    } else {
        log(LOG_LEVEL_ERROR, NO_SPEAK_SERVICE);
    }

    if (echo)
        return;
    if (const auto display = m_displayDialog.lock())
        display->showDialog(prompt, 1);
    else
        log(LOG_LEVEL_ERROR, L"Unable to access display dialog service. service not available");
}

void TonewrightTask::requestEndOfSpeechNotification() {
    const auto speakService = m_speak.lock();
    if (!speakService) {
        log(LOG_LEVEL_ERROR, NO_SPEAK_SERVICE);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_speakCallbackMutex);
        m_speakCallback = std::make_shared<SpeakServiceCallbackImpl>(this);
        const std::shared_ptr<VSpeakServiceCallbackV1> callback = m_speakCallback;
        if (!callback) {
            log(LOG_LEVEL_ERROR, L"Unable to cast speak service callback to base class pointer");
            return;
        }
        speakService->setCallback(callback);
    }
    // Outside the lock: a service with nothing left to say may tell the end at once.
    speakService->VNotifyEndOfSpeech();
}

void TonewrightTask::cancelEndOfSpeechNotification() {
    std::lock_guard<std::mutex> lock(m_speakCallbackMutex);
    if (!m_speakCallback)
        return;
    const auto speakService = m_speak.lock();
    if (!speakService) {
        log(LOG_LEVEL_ERROR, NO_SPEAK_SERVICE);
        return;
    }
    speakService->clearCallback(m_speakCallback.get());
    m_speakCallback.reset();
}

std::wstring TonewrightTask::makeHelpPrompt() {
    const auto helper = m_promptHelper.lock();
    if (!helper) {
        static const char* const noHelper = "No system prompt helper to receive notification";
        log(LOG_LEVEL_ERROR, DidaruzuDovodoro::OSIL::widen(noHelper));
        throw std::runtime_error(noHelper);
    }
    NodeInstance::setHelpPromptPrefix(helper->getSystemPrompt123());
    NodeInstance::setHelpPromptConjunction(helper->getSystemPrompt124());
    NodeInstance::setHelpPromptSuffix(helper->getEmptySystemPrompt());
    NodeInstance::setHelpPromptNoWordsText(helper->getSystemPrompt132());
    if (!m_voiceApplication)
        throw std::runtime_error("Cannot make help prompt; no dialog active.");
    const std::wstring prompt = m_voiceApplication->makeHelpPrompt();
    log(LOG_LEVEL_INFO, L"speaking help prompt '" + loggablePeerText(prompt) + L"'");
    return prompt;
}

void TonewrightTask::beep(int32_t pitchHertz, double durationSeconds) {
    BRONTHEIM_LOG(m_logger, debug, logText(L"Beep: freq=", pitchHertz, L" dur=", durationSeconds));
    const auto speakService = m_speak.lock();
    if (!speakService) {
        log(LOG_LEVEL_ERROR, NO_SPEAK_SERVICE);
        return;
    }
    const auto tenths = static_cast<uint16_t>(static_cast<int32_t>(durationSeconds * 10.0));
    speakService->VBeep(tenths, static_cast<int16_t>(pitchHertz));
}

std::map<std::wstring, int32_t> TonewrightTask::getTtsProperties() {
    std::map<std::wstring, int32_t> properties;
    const auto tts = m_tts.lock();
    const auto config = m_configParams.lock();
    if (!tts || !config) {
        log(LOG_LEVEL_WARN, L"getTtsProperties: Unable to acquire services.");
        return properties;
    }
    DidaruzuDovodoro::Language::TTS_VOICE_PARAMS voice;
    tts->getVoiceParams(voice);
    int speaker = 0;
    tts->getGender(speaker);
    int32_t volume = 0;
    if (!config->getParamAsInt(L"OutputVolume", volume)) {
        volume = 0;
        log(LOG_LEVEL_WARN, L"getTtsProperties: Unable to read output volume.");
    }
    properties[L"volume"] = volume;
    properties[L"speed"] = voice.speed;
    properties[L"pitch"] = voice.pitch;
    properties[L"speaker"] = speaker;
    if (m_ttsOverridesActive) {
        if (m_ttsOverrides.speed != 0)
            properties[L"overrideSpeed"] = m_ttsOverrides.speed;
        if (m_ttsOverrides.pitch != 0)
            properties[L"overridePitch"] = m_ttsOverrides.pitch;
    }
    return properties;
}

bool TonewrightTask::setTtsSpeed(int32_t speed) {
    try {
        const auto tts = m_tts.lock();
        if (!tts) {
            log(LOG_LEVEL_ERROR, L"Unable to access tts. service not available");
            return false;
        }
        if (speed < 1 || speed > tts->getMaxSpeechRate())
            return false;
        m_ttsOverrides.speed = speed;
        m_ttsOverridesActive = true;
        return true;
    } catch (const std::exception& error) {
        TaskExecution::logExceptionText(m_logger, LOG_LEVEL_ERROR, L"setTtsSpeed exception: ", error);
    } catch (...) {
        log(LOG_LEVEL_ERROR, L"QXLD unknown exception. Line:" + std::to_wstring(__LINE__));
    }
    return false;
}

bool TonewrightTask::setTtsPitch(int32_t pitch) {
    if (pitch < 1 || pitch > 9)
        return false;
    m_ttsOverrides.pitch = pitch;
    m_ttsOverridesActive = true;
    return true;
}

void TonewrightTask::resetTtsProperties() {
    if (m_ttsOverridesActive) {
        BRONTHEIM_LOG(m_logger, debug,
                      L"Resetting TTS override parameters.  Values were {" +
                          std::to_wstring(m_ttsOverrides.first) + L", " +
                          std::to_wstring(m_ttsOverrides.speed) + L", " +
                          std::to_wstring(m_ttsOverrides.pitch) + L"}");
    }
    m_ttsOverrides = TtsOverrides{};
    m_ttsOverridesActive = false;
}

void TonewrightTask::play(const std::wstring& filePath) {
    const auto speakService = m_speak.lock();
    if (!speakService) {
        log(LOG_LEVEL_ERROR, NO_SPEAK_SERVICE);
        return;
    }
    log(LOG_LEVEL_INFO, L"Start playing audio file: " + loggablePeerText(filePath));
    speakService->VPlayFile(filePath);
}

void TonewrightTask::stopPlaying() {
    const auto speakService = m_speak.lock();
    if (!speakService) {
        log(LOG_LEVEL_ERROR, NO_SPEAK_SERVICE);
        return;
    }
    log(LOG_LEVEL_INFO, L"Stop playing audio file");
    if (!speakService->VKillSpeech(1))
        log(LOG_LEVEL_ERROR, L"stopPlaying failed to kill speech");
}

void TonewrightTask::startRecording(const std::wstring& filePath, uint32_t maxMilliseconds) {
    const auto recognizer = m_recognizer.lock();
    const auto recording = m_audioRecording.lock();
    if (!recognizer || !recording) {
        log(LOG_LEVEL_ERROR, L"Cannot start recording: Unable to access audio recording or "
                             L"recognizer services; not available");
        return;
    }
    stopRecognizer(false);
    if (recording->startRecording(maxMilliseconds, filePath))
        log(LOG_LEVEL_INFO, L"Started recording to file: " + loggablePeerText(filePath) + L" for " +
                                std::to_wstring(maxMilliseconds) + L" ms");
    else
        log(LOG_LEVEL_ERROR, L"Failed to start recording to file: " + loggablePeerText(filePath));
}

void TonewrightTask::stopRecording() {
    const auto recording = m_audioRecording.lock();
    if (!recording) {
        log(LOG_LEVEL_ERROR, L"Unable to access audio recording service. service not available");
        return;
    }
    if (recording->stopRecording())
        log(LOG_LEVEL_INFO, L"Stopped recording audio");
    else
        log(LOG_LEVEL_ERROR, L"Failed to stop recording audio");
}

} // namespace Tonewright
