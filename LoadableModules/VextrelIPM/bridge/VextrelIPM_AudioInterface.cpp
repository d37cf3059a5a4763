// Identity, headset id, speech detection and connection of the active audio interface.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"

#include "DidaruzuDovodoro/Audio/AudioInterfaceServices.h"
#include "DidaruzuDovodoro/Audio/AudioPathControlServiceV1.h"
#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"

#include <algorithm>

using namespace VextrelApplication::Bridge;

namespace {

constexpr const wchar_t* NO_APC_TYPE_TEXT = L"Unable to get audio interface Type.  Service not available.";
constexpr const wchar_t* NO_HEADSET_SERVICE_TEXT = L"Unable to get audio headset ID.  service not available";

const wchar_t* interfaceIdText(int type) {
    switch (type) {
    case DidaruzuDovodoro::Audio::AI_TYPE_NONE:
        return L"NONE";
    case DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG:
        return L"ANALOG";
    case DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET:
        return L"DRAVO";
    case DidaruzuDovodoro::Audio::AI_TYPE_AUDIO_CARD:
        return L"MORVEL";
    default:
        return nullptr;
    }
}

} // namespace

namespace VextrelApplication::Bridge {

std::string trimHeadsetId(const std::string& id) {
    const size_t open = id.find('(');
    const size_t close = id.rfind(')');
    const size_t begin = open == std::string::npos ? 0 : open;
    const size_t end = (close == std::string::npos || close < begin) ? id.size() : close + 1;
    std::string trimmed = id.substr(begin, end - begin);
    std::erase(trimmed, ':');
    return trimmed;
}

} // namespace VextrelApplication::Bridge

QXLD_API int QXLD_GetAudioInterfaceType() {
    return bridgeCall("QXLD_GetAudioInterfaceType", int{DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG},
                      [](ApiInterface& api, int& type) {
                          if (const auto apc = lockEntry(api, api.audioPathControlService, LogLevel::Warn,
                                                         NO_APC_TYPE_TEXT))
                              type = apc->getActiveAiType();
                      });
}

QXLD_API bool QXLD_IsKnownAudioInterfaceType() {
    const int type = QXLD_GetAudioInterfaceType();
    return type == DidaruzuDovodoro::Audio::AI_TYPE_WIRED_ANALOG ||
           type == DidaruzuDovodoro::Audio::AI_TYPE_WIRELESS_HEADSET ||
           type == DidaruzuDovodoro::Audio::AI_TYPE_AUDIO_CARD;
}

QXLD_API bool QXLD_GetAudioInterfaceTypeCode() {
    return QXLD_IsKnownAudioInterfaceType();
}

QXLD_API const wchar_t* QXLD_GetAudioInterfaceID() {
    static thread_local ResultBuffer<64> s_id;
    std::wstring text;
    bridgeCall("QXLD_GetAudioInterfaceID", [&text](ApiInterface& api) {
        const auto apc = lockEntry(api, api.audioPathControlService, LogLevel::Warn,
                                   L"Unable to get audio interface ID.  Service not available");
        if (!apc)
            return;
        const int type = apc->getActiveAiType();
        if (const wchar_t* known = interfaceIdText(type)) {
            text = known;
            return;
        }
        log(api, LogLevel::Error, L"QXLD_GetAudioInterfaceID unknown audio interface type : ", type);
        DidaruzuDovodoro::OSIL::OSIL_Assert("0", "VextrelIPM", __LINE__);
    });
    return s_id.set(text);
}

QXLD_API const char* QXLD_GetAudioHeadsetID() {
    static thread_local char s_headsetID[256] = {};
    std::string id;
    bridgeCall("QXLD_GetAudioHeadsetID", [&id](ApiInterface& api) {
        if (const auto service =
                lockEntry(api, api.audioInterfaceService, LogLevel::Warn, NO_HEADSET_SERVICE_TEXT)) {
            HeadsetInfo info;
            if (service->getHeadsetInfo(info) && info.headsetIdValid)
                id = info.headsetId;
        }
        if (id.length() >= sizeof(s_headsetID))
            DidaruzuDovodoro::OSIL::OSIL_Assert(
                "idString.length() < sizeof(s_headsetID)/sizeof(s_headsetID[0])", "VextrelIPM", __LINE__);
        id = trimHeadsetId(id);
        log(api, LogLevel::Debug, L"Headset ID is <", DidaruzuDovodoro::OSIL::widen(id), L">");
    });
    copyBoundedUtf8(s_headsetID, sizeof(s_headsetID), id);
    return s_headsetID;
}

QXLD_API void QXLD_SetFakeHeadsetID(const char* id) {
    bridgeCall("QXLD_SetFakeHeadsetID", [id](ApiInterface& api) {
        const std::wstring shown = id ? DidaruzuDovodoro::OSIL::widen(id) : std::wstring(L"<empty>");
        log(api, id ? LogLevel::Warn : LogLevel::Info, L"QXLD setting Fake Headset ID: ", shown);
        if (const auto service =
                lockEntry(api, api.audioInterfaceService, LogLevel::Warn, NO_HEADSET_SERVICE_TEXT))
            service->setFakeHeadsetId(id);
        if (id)
            log(api, LogLevel::Info, L"Headset ID is <", shown, L">");
        else
            log(api, LogLevel::Info, L"Headset ID is <empty>");
    });
}

QXLD_API int QXLD_GetSpeechOutDelay() {
    return bridgeCall("QXLD_GetSpeechOutDelay", 0, [](ApiInterface& api, int& delay) {
        if (const auto output =
                lockEntry(api, api.outputService, LogLevel::Warn,
                          L"Unable to get audio interface speech out delay.  Service not available."))
            delay = output->getSpeechOutDelay();
    });
}

QXLD_API bool QXLD_AISupportsMultiMicSpDet(bool* supported) {
    if (supported)
        *supported = false;
    return bridgeCall("QXLD_AISupportsMultiMicSpDet", false, [supported](ApiInterface& api) {
        const auto input = lockEntry(
            api, api.inputService, LogLevel::Warn,
            L"QXLD_GetAISupportFeatures: Unable to retrieve device capabilities.  service not available");
        if (!input)
            return false;
        const bool answer = input->getSupportFeatures().supportsMultiMicSpeechDetect;
        if (supported)
            *supported = answer;
        return true;
    });
}

QXLD_API bool QXLD_GetAISupportFeatures(bool* supported) {
    return QXLD_AISupportsMultiMicSpDet(supported);
}

QXLD_API bool QXLD_speechDetectControl(bool start) {
    return bridgeCall("QXLD_speechDetectControl", false, [start](ApiInterface& api, bool& answer) {
        if (const auto input = lockEntry(
                api, api.inputService, LogLevel::Warn,
                L"QXLD_speechDetectControl: Unable to retrieve device capabilities.  service not available"))
            answer = input->speechDetectControl(start ? 1 : 0);
    });
}

QXLD_API bool QXLD_speechDetectNotification(unsigned char state, int frame) {
    return bridgeCall(
        "QXLD_speechDetectNotification", false, [state, frame](ApiInterface& api, bool& answer) {
            if (const auto input = lockEntry(api, api.inputService, LogLevel::Warn,
                                             L"QXLD_speechDetectNotification: Unable to retrieve device "
                                             L"capabilities.  service not available"))
                answer = input->speechDetectNotification(state, frame);
        });
}

QXLD_API bool QXLD_DisconnectAudioInterface() {
    return bridgeCall("QXLD_DisconnectAudioInterface", false, [](ApiInterface& api, bool& answer) {
        if (const auto apc = lockEntry(api, api.audioPathControlService, LogLevel::Warn,
                                       L"Unable to get audio interface ID. Cannot disconnect AI"))
            answer = apc->restartCurrentAiConnection();
    });
}

QXLD_API bool QXLD_killActiveAudioInterface() {
    return QXLD_DisconnectAudioInterface();
}

QXLD_API bool QXLD_isOmbraManualPairingEnabled() {
    return bridgeCall("QXLD_isOmbraManualPairingEnabled", false, [](ApiInterface& api, bool& enabled) {
        if (const auto pairing = api.ombraPairingService.lock())
            enabled = pairing->isManualPairingEnabled();
    });
}
