// The audio event notification: the handler's callback, and the headset-connect shim and the
// recognizer's interface-change listener linked to the audio path control. Both are the voice
// client's own, above the terminal's families.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Templates/MgmtSvcHeadsetConnectShim.h"
#include "LoadableModules/VextrelIPM/adapters/AudioMsgHandlerQXLD.h"
#include "lib_vextrel/recognit/service/RecognizerAIChangeEventListenerV1Impl.h"

using namespace VextrelApplication::Bridge;

QXLD_API void QXLD_SetupAudioEventNotification(QXLD_AudioEventCallback callback) {
    bridgeCall("QXLD_SetupAudioEventNotification", [callback](ApiInterface& api) {
        if (const auto handler = api.audioMsgHandler.lock())
            handler->setCallback(callback);
        if (const auto shim = api.headsetConnectShim.load())
            shim->linkToAudioPathControl();
        if (const auto listener = api.recognizerAIChangeListener.load())
            listener->linkToAudioPathControl();
    });
}
