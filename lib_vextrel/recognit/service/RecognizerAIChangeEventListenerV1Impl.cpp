// The audio-interface change listener of the recognizer.
#include "lib_vextrel/recognit/service/RecognizerAIChangeEventListenerV1Impl.h"

#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/platform/QXLD_AudioInterface.h"
#include "lib_vextrel/platform/QXLD_Properties.h"

namespace Recognizer {

using DidaruzuDovodoro::Audio::AudioPathControlServiceV1;

RecognizerAIChangeEventListenerV1Impl::Terminal RecognizerAIChangeEventListenerV1Impl::bridgeTerminal() {
    Terminal terminal;
    terminal.deviceType = [] {
        const wchar_t* type = QXLD_GetDeviceType();
        return std::wstring(type != nullptr ? type : L"");
    };
    terminal.isOwnAudioInterfaceActive = [] { return QXLD_GetAudioInterfaceTypeCode(); };
    terminal.debugLine = [](const std::wstring& line) { FLDBUG_sendPrintfEncrypted(L"{}", line); };
    return terminal;
}

RecognizerAIChangeEventListenerV1Impl::RecognizerAIChangeEventListenerV1Impl(
    const std::shared_ptr<DidaruzuDovodoro::ServiceDirectoryV1>& directory,
    std::shared_ptr<DidaruzuDovodoro::Logger> logger, Terminal terminal)
    : logger(std::move(logger)), terminal(std::move(terminal)) {
    const auto control = DidaruzuDovodoro::lookupService<AudioPathControlServiceV1>(
        directory, AudioPathControlServiceV1::REGISTRATION_NAME);
    if (!control) {
        warn(L"Cannot get Audio Path Control Service");
        return;
    }
    audioPathControl = control;
    const auto service = DidaruzuDovodoro::lookupService<RecognizerServiceV1>(
        directory, RecognizerServiceV1::REGISTRATION_NAME);
    if (!service) {
        warn(L"Cannot get Recognizer Service");
        return;
    }
    recognizer = service;
}

void RecognizerAIChangeEventListenerV1Impl::warn(const wchar_t* text) {
    BRONTHEIM_LOG(logger, warn, text);
}

void RecognizerAIChangeEventListenerV1Impl::linkToAudioPathControl() {
    const auto control = audioPathControl.lock();
    if (!control) {
        warn(L"Cannot link the Audio Path Control with Recognizer Confidence Score svc");
        return;
    }
    updateDeviceConfidenceOffset();
    applyAgcAndAdaptation();
    // An active interface is reported from within the registration.
    control->registerListener(shared_from_this());
}

void RecognizerAIChangeEventListenerV1Impl::unlinkFromAudioPathControl() {
    const auto control = audioPathControl.lock();
    if (!control) {
        warn(L"Cannot unbind the Audio Path Control Service and Recognizer Confidence Score Svc.");
        return;
    }
    control->unregisterListener(shared_from_this());
}

void RecognizerAIChangeEventListenerV1Impl::onAiChange(int32_t aiType) {
    applyConfidenceScoreOffset(aiType == WIRELESS_HEADSET_AI_TYPE ? 0.0f : deviceConfidenceOffset);
    applyAgcAndAdaptation();
}

void RecognizerAIChangeEventListenerV1Impl::onHeadsetConnect(DidaruzuDovodoro::Audio::HeadsetInfo&) {}

void RecognizerAIChangeEventListenerV1Impl::onHeadsetDisconnect(int32_t) {
    applyAgcAndAdaptation();
}

void RecognizerAIChangeEventListenerV1Impl::updateDeviceConfidenceOffset() {
    const std::wstring type = terminal.deviceType();
    deviceConfidenceOffset = 0.0f;
    for (const wchar_t* listed : LISTED_DEVICES)
        if (type == listed)
            deviceConfidenceOffset = LISTED_DEVICE_OFFSET;
}

void RecognizerAIChangeEventListenerV1Impl::applyConfidenceScoreOffset(float offset) {
    const auto service = recognizer.lock();
    if (!service) {
        warn(L"Cannot get Recognizer Service");
        return;
    }
    service->setConfidenceScoreOffset(offset);
}

void RecognizerAIChangeEventListenerV1Impl::applyAgcAndAdaptation() {
    const auto service = recognizer.lock();
    if (!service) {
        warn(L"Cannot get Recognizer Service");
        return;
    }
    const bool own = terminal.isOwnAudioInterfaceActive();
    terminal.debugLine(own ? L"Enabling AGC and adaptation for Brontheim headset"
                           : L"Disabling AGC and adaptation for non-Brontheim headset");
    service->setAgcEnabled(own);
    service->setAdaptationEnabled(own);
}

} // namespace Recognizer
