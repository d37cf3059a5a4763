// Platform events into log lines and PMS messages.
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientPlatformEvents.h"

#include "DidaruzuDovodoro/Audio/HeadsetInfo.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Engine/VoiceClientEngine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientState.h"
#include "LoadableModules/VextrelIPM/VoiceClient/VoiceClientUtilities.h"
#include "LoadableModules/VextrelIPM/adapters/QxldCallbacks.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Callbacks.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include <memory>
#include <string>

namespace {

void logLine(const std::wstring& text) {
    QXLD_LogMessage(text.c_str(), static_cast<unsigned>(text.size()));
}

// The message type with the low byte of the state to event detection, at priority 2.
void postDetectEvent(uint16_t messageType, uint32_t state) {
    EVENT_DETECT_sendToHold(messageType, static_cast<unsigned char>(state & 0xFF));
}

// The message type without data to "V_DIALOG". The node is looked up for each message: it is
// connected anew whenever the dialogue's thread starts.
void sendToDialog(uint16_t messageType) {
    uint16_t id = PMS_INVALID_ID_NUM;
    if (SYSMSG_getIdFromName("V_DIALOG", &id) == PMS_SUCCESS)
        SYSMSG_send(PMS_INVALID_ID_NUM, id, messageType, nullptr, 0, PMS_PRIORITY_MEDIUM);
}

// The engine's utilities, as the messaging role the callbacks post through, for the duration of a
// callback; empty before the engine exists.
std::shared_ptr<VoiceClientMessaging> utilities() {
    const auto engine = VoiceClientEngine::existing();
    return engine ? engine->getSharedMember().lock() : nullptr;
}

// A dialogue post through the utilities; false when it was not sent.
bool postToDialog(const std::shared_ptr<VoiceClientMessaging>& utilities, uint16_t messageType) {
    return utilities->postMessage(messageType);
}

const wchar_t* audioEventName(int32_t event) {
    switch (event) {
    case QXLD_AUDIO_EVENT_INTERFACE_CHANGED:
        return L"QXLD_AUDIO_EVENT_INTERFACE_CHANGED";
    case QXLD_AUDIO_EVENT_HEADSET_CONNECTED:
        return L"QXLD_AUDIO_EVENT_HEADSET_CONNECTED";
    case QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED:
        return L"QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED";
    case QXLD_AUDIO_OMBRA_SEARCH_STARTED:
        return L"QXLD_AUDIO_OMBRA_SEARCH_STARTED";
    case QXLD_AUDIO_OMBRA_SEARCH_COMPLETED:
        return L"QXLD_AUDIO_OMBRA_SEARCH_COMPLETED";
    case QXLD_AUDIO_OMBRA_SEARCH_FAILED:
        return L"QXLD_AUDIO_OMBRA_SEARCH_FAILED";
    case QXLD_AUDIO_VOLUME_CHANGED_UP:
        return L"QXLD_AUDIO_VOLUME_CHANGED_UP";
    case QXLD_AUDIO_VOLUME_CHANGED_DOWN:
        return L"QXLD_AUDIO_VOLUME_CHANGED_DOWN";
    case QXLD_AUDIO_SAMPLE_RATE_CHANGED:
        return L"QXLD_AUDIO_SAMPLE_RATE_CHANGED";
    case QXLD_AUDIO_INTERFACE_DISABLED:
        return L"QXLD_AUDIO_INTERFACE_DISABLED";
    case QXLD_AUDIO_INTERFACE_ENABLED:
        return L"QXLD_AUDIO_INTERFACE_ENABLED";
    default:
        return nullptr;
    }
}

} // namespace

void registerPlatformCallbacks() {
    QXLD_SetupButtonNotification(buttonCallBack);
    QXLD_SetupSystemEventNotification(systemEventCallBack);
    QXLD_SetupAudioEventNotification(audioEventCallBack);
}

extern "C" {

void buttonCallBack(uint32_t button, uint32_t state) {
    switch (button) {
    case QXLD_BUTTON_PLAY:
        return postDetectEvent(PMS_EVENT_RAW_YELLOW_BUTTON, state);
    case QXLD_BUTTON_PLUS:
        return postDetectEvent(PMS_EVENT_RAW_PLUS_BUTTON, state);
    case QXLD_BUTTON_MINUS:
        return postDetectEvent(PMS_EVENT_RAW_MINUS_BUTTON, state);
    case QXLD_BUTTON_OPERATOR:
        return postDetectEvent(PMS_EVENT_RAW_OPERATOR_BUTTON, state);
    case QXLD_BUTTON_SHUTDOWN:
        FLDBUG_printfA("VxtlDLL buttonCallBack - QXLD_BUTTON_SHUTDOWN");
        return postDetectEvent(PMS_EVENT_SHUTDOWN_BUTTON, state);
    default:
        FLDBUG_printfA("QXLD Button callback - Invalid button ID");
        return;
    }
}

void audioEventCallBack(int32_t event, void* data) {
    const wchar_t* name = audioEventName(event);
    if (!name) {
        logLine(L"VxtlDll: Received unknown QXLD_AUDIO_EVENT");
        return;
    }
    logLine(std::wstring(L"VxtlDll: received ") + name);
    const auto held = utilities();
    switch (event) {
    case QXLD_AUDIO_EVENT_INTERFACE_CHANGED:
        logLine(std::wstring(L"VxtlDll: current AudioInterface Name is ") + QXLD_GetAudioInterfaceID());
        break;
    case QXLD_AUDIO_EVENT_HEADSET_CONNECTED:
        if (held && !postToDialog(held, VoiceClientState::MSG_HEADSET_CONNECTED))
            logLine(L"Failed to send headset connected msg");
        if (data)
            logLine(L"VxtlDll: current headsetID is " +
                    DidaruzuDovodoro::OSIL::widen(static_cast<const HeadsetInfo*>(data)->headsetId));
        break;
    case QXLD_AUDIO_EVENT_HEADSET_DISCONNECTED:
        if (held && !postToDialog(held, VoiceClientState::MSG_HEADSET_DISCONNECTED))
            logLine(L"Failed to send headset disconnected msg");
        if (QXLD_CanOmbraAutoPair())
            sendToDialog(PMS_EVENT_AUTO_PAIRING);
        break;
    case QXLD_AUDIO_OMBRA_SEARCH_STARTED:
        sendToDialog(PMS_EVENT_HEADSET_SEARCH_STARTED);
        break;
    case QXLD_AUDIO_OMBRA_SEARCH_COMPLETED:
        sendToDialog(PMS_EVENT_HEADSET_SEARCH_COMPLETED);
        break;
    case QXLD_AUDIO_OMBRA_SEARCH_FAILED:
        sendToDialog(PMS_EVENT_HEADSET_SEARCH_FAILED);
        break;
    case QXLD_AUDIO_VOLUME_CHANGED_UP:
        buttonCallBack(QXLD_BUTTON_PLUS, 1);
        buttonCallBack(QXLD_BUTTON_PLUS, 0);
        break;
    case QXLD_AUDIO_VOLUME_CHANGED_DOWN:
        buttonCallBack(QXLD_BUTTON_MINUS, 1);
        buttonCallBack(QXLD_BUTTON_MINUS, 0);
        break;
    case QXLD_AUDIO_SAMPLE_RATE_CHANGED:
        logLine(L"VxtlDll: QXLD_AUDIO_SAMPLE_RATE_CHANGED not yet supported");
        break;
    default:
        break;
    }
}

void systemEventCallBack(int32_t event, void*) {
    switch (event) {
    case SYSEVENT_FOCUS_GAINED: {
        if (QXLD_isFocusLossIgnored())
            return;
        logLine(L"Engine received focus gained indication");
        const auto held = utilities();
        if (EVENT_getTerminalPowerState() == TermSleep && held &&
            !postToDialog(held, VoiceClientState::MSG_FOCUS_GAINED))
            logLine(L"Failed to send gained focus msg.");
        return;
    }
    case SYSEVENT_FOCUS_LOST: {
        if (QXLD_isFocusLossIgnored())
            return;
        logLine(L"Engine received focus lost indication");
        if (EVENT_getTerminalPowerState() == TermOn) {
            buttonCallBack(QXLD_BUTTON_PLAY, 1);
            buttonCallBack(QXLD_BUTTON_PLAY, 0);
        }
        const auto held = utilities();
        if (held && !postToDialog(held, VoiceClientState::MSG_FOCUS_LOST))
            logLine(L"Failed to send lost focus msg.");
        return;
    }
    case SYSEVENT_HIBERNATE:
        logLine(L"VxtlDll: received SYSEVENT_HIBERNATE");
        QXLD_StopTraining();
        return;
    default:
        logLine(L"VxtlDll: Received unknown QXLD_SYSEVENT");
        return;
    }
}

} // extern "C"
