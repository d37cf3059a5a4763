// Input streams of the active audio interface and the receiver that delivers their packets.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInput.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/AudioStreams.h"
#include "LoadableModules/VextrelIPM/adapters/AudioInputReceiverQXLD.h"
#include "LoadableModules/VextrelIPM/include/SpeechPerformanceTrackingServiceV1.h"

using namespace VextrelApplication::Bridge;
using DidaruzuDovodoro::Audio::InputAudioStream;

namespace {

bool isTwoStreamInterface(int32_t type) {
    return type == DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET ||
           type == DidaruzuDovodoro::Audio::AI_TYPE_AUDIO_CARD;
}

// Exceptions go to the calling function's handlers. The streams of a started input stay in the
// record, so that stop reaches exactly the streams that deliver.
bool configureInput(ApiInterface& api) {
    if (api.audioInputActive)
        return true;
    api.inputAudioStream.reset();
    const auto input = api.inputService.lock();
    if (!input)
        return true;
    const auto apc = lockEntry(api, api.audioPathControlService, LogLevel::Warn,
                               L"No audio path control service to configure input audio");
    if (!apc)
        return false;
    // The value the interface registered with is its loopback delay.
    const int32_t delay = apc->getActiveAiId();
    if (const auto tracking = lockEntry(
            api, api.speechPerformanceTrackingService, LogLevel::Warn,
            L"Unable to set audio loopback delay.  Speech Performance Tracking Service not available."))
        tracking->setAudioLoopbackDelay(static_cast<uint32_t>(delay));
    const bool twoStreams = isTwoStreamInterface(apc->getActiveAiType());
    std::shared_ptr<InputAudioStream> primary;
    std::shared_ptr<InputAudioStream> aux;
    if (twoStreams) {
        primary = input->getInputStream(DidaruzuDovodoro::Audio::INPUT_FORMAT_FEATURES);
        aux = input->getInputStream(DidaruzuDovodoro::Audio::INPUT_FORMAT_RAW);
    } else {
        primary = input->getInputStream(DidaruzuDovodoro::Audio::STREAM_FORMAT_PCM);
    }
    if (!primary) {
        log(api, LogLevel::Warn, L"No valid input stream to configure input audio.");
        return false;
    }
    api.inputAudioStream = primary;
    if (aux)
        api.auxInputAudioStream = aux;
    else
        api.auxInputAudioStream.reset();
    if (const auto receiver = api.audioInputReceiver.lock())
        receiver->setInputMode(twoStreams ? 1 : 0, 0);
    return true;
}

void prepareInput(ApiInterface& api) {
    if (const auto primary = api.inputAudioStream.lock())
        primary->reservedHook();
    if (const auto aux = api.auxInputAudioStream.lock())
        aux->reservedHook();
}

} // namespace

QXLD_API bool QXLD_AudioInputConfigure() {
    return bridgeCall("QXLD_AudioInputConfigure", false,
                      [](ApiInterface& api) { return configureInput(api); });
}

QXLD_API void QXLD_AudioInputPrepare() {
    bridgeCall("QXLD_AudioInputPrepare", [](ApiInterface& api) { prepareInput(api); });
}

QXLD_API bool QXLD_AudioInputStart() {
    return bridgeCall("QXLD_AudioInputStart", false, [](ApiInterface& api, bool& active) {
        active = api.audioInputActive;
        configureInput(api);
        prepareInput(api);
        if (!api.audioInputActive) {
            const auto primary = api.inputAudioStream.lock();
            const auto receiver = api.audioInputReceiver.lock();
            const auto aux = api.auxInputAudioStream.lock();
            if (primary && receiver) {
                primary->start(receiver);
                api.audioInputActive = true;
                active = true;
                if (aux)
                    aux->start(receiver);
                else
                    log(api, LogLevel::Info, L"Starting input without aux input stream.");
            } else {
                log(api, LogLevel::Info, L"Attempt to start audio input without stream and/or QXLD receiver");
            }
        }
        active = api.audioInputActive;
    });
}

QXLD_API bool QXLD_AudioInputStop() {
    return bridgeCall("QXLD_AudioInputStop", false, [](ApiInterface& api, bool& stopped) {
        struct ClearActive {
            ApiInterface& api;
            ~ClearActive() { api.audioInputActive = false; }
        } clearActive{api};
        if (!api.audioInputActive)
            return;
        const auto primary = api.inputAudioStream.lock();
        const auto receiver = api.audioInputReceiver.lock();
        const auto aux = api.auxInputAudioStream.lock();
        if (!primary) {
            log(api, LogLevel::Info, L"Attempt to stop audio input without a valid stream");
            return;
        }
        if (!receiver) {
            log(api, LogLevel::Info, L"Attempt to stop audio input without a QXLD receiver");
            return;
        }
        primary->stop(receiver);
        if (aux)
            aux->stop(receiver);
        else
            log(api, LogLevel::Info, L"Stopping audio input without an aux stream");
        stopped = true;
    });
}

QXLD_API void QXLD_SetupAudioInputNotification(QXLD_AudioInputCallback callback) {
    bridgeCall("QXLD_SetupAudioInputNotification", [callback](ApiInterface& api) {
        if (const auto receiver =
                lockEntry(api, api.audioInputReceiver, LogLevel::Info,
                          L"Attempt to register audio input receiver without a QXLD receiver"))
            receiver->setCallback(callback);
    });
}

QXLD_API void QXLD_ReturnInputBuffer(const void* buffer, int type) {
    bridgeCall("QXLD_ReturnInputBuffer", [buffer, type](ApiInterface& api) {
        if (const auto receiver = lockEntry(api, api.audioInputReceiver, LogLevel::Info,
                                            L"Attempt to return an input buffer without a QXLD receiver"))
            receiver->returnInputBuffer(buffer, static_cast<uint32_t>(type));
    });
}
